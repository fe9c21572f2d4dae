#include "replace.h"

#include "rewrite.h"

Plan choose_plan(const FileFacts &facts) {
    if (facts.error != 0)
        return {ROAD_REFUSED, facts.error};
    if (!facts.exists)
        return {ROAD_NEW_FILE, 0};
    if (facts.stream)
        return {ROAD_STREAM, 0};
    // Its old bytes could not all be kept to put back.
    if (facts.size > MAX_IN_PLACE_SIZE)
        return {ROAD_REFUSED, FILE_TOO_LARGE};
    return {ROAD_IN_PLACE, 0};
}
