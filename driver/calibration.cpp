#include "calibration.h"

#include "bench/measure.h"
#include "platform/console_output.h"
#include "platform/replace.h"

#include <cstdio>

namespace {

const char *const group_names[8] = {"terzina", "quartina", "cinquina",  "sestina",
                                    "settina", "ottina",   "nonina(?)", "decina"};

const char TABLE_NAME[] = "frim.cpu";
constexpr int TABLE_LINES = 16;
// Room for a line of any value a double can hold.
constexpr int LINE_ROOM = 320;

// The table is kept until all sixteen cases are measured, and only then
// written to frim.cpu.
char table[TABLE_LINES * LINE_ROOM];

int fail_table() {
    report_replacement_error(TABLE_NAME);
    return 1;
}

} // namespace

int write_calibration_table() {
    Replacement replacement;
    if (replacement_begin(TABLE_NAME, &replacement) != 0)
        return fail_table();

    size_t used = 0;
    for (int32_t k = 3; k <= 10; ++k) {
        for (int32_t t = 2; t <= 3; ++t) {
            printf("Sto testando %s in %s ...", t == 2 ? "l'ambo" : "il terno", group_names[k - 3]);
            flush_console();
            double throughput = measure_throughput(k, t);
            printf("%6.0f\n", throughput);
            // FRIM reads DOS line ends whatever system wrote the table.
            used += static_cast<size_t>(
                snprintf(table + used, sizeof table - used, "%6.0f\r\n", throughput));
        }
    }

    // A frim.cpu that leads to standard output gets the table after the text.
    flush_console();
    if (replacement_commit(&replacement, table, used) != 0)
        return fail_table();
    return 0;
}
