#include "in_place.h"

namespace {

char old_bytes[MAX_IN_PLACE_SIZE];

int read_old_bytes(FileRef file, size_t *size) {
    size_t have = 0;
    for (;;) {
        size_t got = 0;
        char beyond;
        bool full = have == sizeof old_bytes;
        int error = full ? read_at(file, &beyond, 1, have, &got)
                         : read_at(file, old_bytes + have, sizeof old_bytes - have, have, &got);
        if (error != 0)
            return error;
        if (got == 0)
            break;
        if (full)
            return FILE_TOO_LARGE;
        have += got;
    }
    *size = have;
    return 0;
}

} // namespace

int rewrite_in_place(FileRef file, bool keep_old, const char *content, size_t size) {
    size_t old_size = 0;
    if (keep_old) {
        int error = read_old_bytes(file, &old_size);
        if (error != 0)
            return error;
    }
    size_t written = 0;
    int error = write_at(file, content, size, 0, &written);
    // Cut at once, so that a reader meets the new content with the old tail
    // only for the time between two calls; the sync comes after both.
    bool cut = false;
    if (error == 0) {
        error = truncate_to(file, size);
        cut = error == 0;
    }
    if (error == 0)
        error = sync_file(file);
    if (error == 0 || !keep_old)
        return error;

    // Only what changed is put back: less to write where a limit or a full
    // disk made the new content fail.
    bool length_changed = cut || written > old_size;
    size_t put_back = 0;
    write_at(file, old_bytes, length_changed ? old_size : written, 0, &put_back);
    if (length_changed)
        truncate_to(file, old_size);
    sync_file(file);
    return error;
}
