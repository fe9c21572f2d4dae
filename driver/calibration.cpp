#include "calibration.h"

#include "bench/measure.h"
#include "platform/replace.h"

#include <cstdio>
#include <cstdlib>

namespace {

const char *const group_names[8] = {"terzina", "quartina", "cinquina",  "sestina",
                                    "settina", "ottina",   "nonina(?)", "decina"};

const char TABLE_NAME[] = "frim.cpu";

[[noreturn]] void fail_table() {
    perror(TABLE_NAME);
    exit(1);
}

} // namespace

void print_usage() {
    printf("KRUV (Frim! (tm) Instructions per second)\n");
    printf("Usare: KRUV [FRIM]\n");
    printf("    L'opzione FRIM inizializza le tabelle usate da Frim!\n");
}

void write_calibration_table() {
    FILE *table = replacement_begin(TABLE_NAME);
    if (table == nullptr)
        fail_table();

    for (int32_t k = 3; k <= 10; ++k) {
        for (int32_t t = 2; t <= 3; ++t) {
            printf("Sto testando %s in %s ...", t == 2 ? "l'ambo" : "il terno", group_names[k - 3]);
            fflush(stdout);
            double throughput = measure_throughput(k, t);
            printf("%6.0f\n", throughput);
            // FRIM reads DOS line ends whatever system wrote the table.
            fprintf(table, "%6.0f\r\n", throughput);
        }
    }

    if (replacement_commit(table) != 0)
        fail_table();
}
