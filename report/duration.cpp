/*
 * Splits a time in seconds into calendar units and prints them in Italian, largest first, leaving
 * out units whose count is zero. The largest unit is chosen first; each whole count is then taken
 * off the duration and the rest passed to the next smaller unit. A duration above one year also
 * draws the banner, before the counts are worked out.
 */
#include "duration.h"

#include "platform/console.h"

#include <cmath>
#include <cstdint>
#include <cstdio>

namespace {

const int32_t unit_seconds[6] = {1, 60, 3600, 86400, 2592000, 31104000};
const char *const unit_names[6][2] = {
    {"secondo", "secondi"}, {"minuto", "minuti"}, {"ora", "ore"},
    {"giorno", "giorni"},   {"mese", "mesi"},     {"anno", "anni"},
};

constexpr int UNITS = 6;
constexpr int YEAR = 5;

// Block capitals on a grid five wide and seven high.
const char *const banner_letters[4][7] = {
    {"*****", "*    ", "*    ", "**** ", "*    ", "*    ", "*    "},
    {"**** ", "*   *", "*   *", "**** ", "* *  ", "*  * ", "*   *"},
    {"*****", "  *  ", "  *  ", "  *  ", "  *  ", "  *  ", "*****"},
    {"*   *", "** **", "* * *", "*   *", "*   *", "*   *", "*   *"},
};
// One character for each banner row; the blank sixth parts the stroke of the exclamation mark from
// its dot.
const char banner_mark[7] = {'*', '*', '*', '*', '*', ' ', '*'};

void print_banner() {
    printf("\n\n");
    for (int row = 0; row < 6; ++row)
        printf("    %s  %s  %s  %s   %c%s", banner_letters[0][row], banner_letters[1][row],
               banner_letters[2][row], banner_letters[3][row], banner_mark[row],
               row == 0 ? "  (TM)\n" : " \n");
    printf("    %s  %s  %s  %s   %c \n\n%c", banner_letters[0][6], banner_letters[1][6],
           banner_letters[2][6], banner_letters[3][6], banner_mark[6], 7);
}

const char *unit_name(int unit, double count) {
    return unit_names[unit][count == 1 ? 0 : 1];
}

} // namespace

void report_duration(float seconds) {
    float duration = seconds;
    int top = 0;
    // Strictly less: a duration equal to a unit is told in the smaller one, so 60 gives 60 seconds
    // but 61 gives 1 minute 1 second. One second or less leaves top at 0, and no unit is counted.
    while (top < UNITS && static_cast<double>(unit_seconds[top]) < static_cast<double>(duration))
        ++top;
    if (top == UNITS)
        print_banner();

    // The years are kept whole in a double: a count beyond 32 bits is
    // still printed in full.
    double years = 0;
    int32_t counts[UNITS] = {};
    for (int j = top - 1; j >= 0; --j) {
        double whole = std::trunc(static_cast<double>(duration) / unit_seconds[j]);
        if (j == YEAR)
            years = whole;
        else
            counts[j] = static_cast<int32_t>(whole);
        duration = static_cast<float>(static_cast<double>(duration) - unit_seconds[j] * whole);
    }

    printf("\n\nFRIM!  v.1.2  impiega meno di: ");
    int printed = 0;
    if (years != 0) {
        // long has 32 bits on Windows, so a larger count is printed from the double.
        if (years <= INT32_MAX)
            printf("%ld %s ", static_cast<long>(years), unit_name(YEAR, years));
        else
            printf("%.0f %s ", years, unit_name(YEAR, years));
        ++printed;
    }
    for (int j = YEAR - 1; j >= 0; --j) {
        if (counts[j] != 0) {
            printf("%ld %s ", static_cast<long>(counts[j]), unit_name(j, counts[j]));
            ++printed;
        }
    }
    if (printed == 0)
        print_dos_text("\nLa soluzione per questa elaborazione \x8a ISTANTANEA !!");
    printf("\n");
}
