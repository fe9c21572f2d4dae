#include "calibration.h"

#include "bench/measure.h"
#include "platform/clock.h"
#include "platform/console.h"
#include "platform/table_file.h"
#include "platform/title.h"

#include <cstdio>

namespace {

const char *const group_names[8] = {"terzina", "quartina", "cinquina",  "sestina",
                                    "settina", "ottina",   "nonina(?)", "decina"};

const char TABLE_NAME[] = "frim.cpu";
constexpr int TABLE_LINES = 16;
// Room for a line of any value a double can hold.
constexpr int LINE_ROOM = 320;
// What a table of today's values takes, checked before measuring.
constexpr size_t EXPECTED_SIZE = TABLE_LINES * 16;
// A table another program holds (FRIM, started meanwhile) is tried again
// every second, five minutes long.
constexpr int HELD_RETRIES = 300;

// The table is kept until all sixteen cases are measured, and only then
// written to frim.cpu.
char table[TABLE_LINES * LINE_ROOM];

// Which case of the sixteen is measured, and the minutes that it and the
// cases after it take at least.
void show_progress(int case_number) {
    int seconds_left = (TABLE_LINES - case_number + 1) * MIN_SECONDS;
    int minutes = (seconds_left + 59) / 60;
    char title[64];
    snprintf(title, sizeof title, "KRUV: taratura %d di %d, mancano circa %d %s", case_number, TABLE_LINES,
             minutes, minutes == 1 ? "minuto" : "minuti");
    show_title(title);
}

int fail_table(int error) {
    print_system_error(TABLE_NAME, error);
    return 1;
}

TableFile file;
size_t used;

// At the start the table is looked at and a pipe opened; at the end it is
// written.
int open_or_write(bool at_end) {
    return at_end ? write_table_file(&file, table, used)
                  : open_table_file(TABLE_NAME, EXPECTED_SIZE, &file);
}

// A table another program holds is never waited for in silence, and the
// end of the wait is said too.
int retry_while_held(bool at_end) {
    int error = open_or_write(at_end);
    if (!table_file_held(error))
        return error;
    printf("%s%s e' aperto in un altro programma: chiudi quel programma e la tabella verra' "
           "scritta.\nRiprovo ogni secondo per 5 minuti (Ctrl-C per rinunciare) ...\n",
           at_end ? "\n" : "", TABLE_NAME);
    flush_console();
    for (int tries = 0; table_file_held(error) && tries < HELD_RETRIES; ++tries) {
        wait_a_second();
        error = open_or_write(at_end);
    }
    if (table_file_held(error))
        printf("Tabella non scritta: %s e' ancora aperto in un altro programma.\n"
               "Resta la tabella di prima. Chiudi quel programma (FRIM, per esempio) e riprova.\n",
               TABLE_NAME);
    else if (error == 0 && at_end)
        printf("La tabella e' stata scritta in %s.\n", TABLE_NAME);
    flush_console();
    return error;
}

} // namespace

int write_calibration_table() {
    used = 0;
    if (int error = retry_while_held(false); error != 0)
        return fail_table(error);

    int case_number = 0;
    for (int32_t k = 3; k <= 10; ++k) {
        for (int32_t t = 2; t <= 3; ++t) {
            printf("Sto testando %s in %s ...", t == 2 ? "l'ambo" : "il terno", group_names[k - 3]);
            flush_console();
            show_progress(++case_number);
            double throughput = measure_throughput(k, t);
            printf("%6.0f\n", throughput);
            // FRIM reads DOS line ends whatever system wrote the table.
            used += static_cast<size_t>(
                snprintf(table + used, sizeof table - used, "%6.0f\r\n", throughput));
        }
    }

    // Out before the table, should frim.cpu lead where standard output goes.
    flush_console();
    restore_title();
    int error = retry_while_held(true);
    return error != 0 ? fail_table(error) : 0;
}
