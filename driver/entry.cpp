#include "entry.h"

#include "calibration.h"
#include "dialogue.h"
#include "platform/console.h"
#include "platform/descriptors.h"
#include "platform/signals.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

void print_usage() {
    printf("KRUV (Frim! (tm) Instructions per second)\n");
    printf("Usare: KRUV [FRIM]\n");
    printf("    L'opzione FRIM inizializza le tabelle usate da Frim!\n");
}

// Ends the program with status, or with 1 after saying so on standard error
// when what it printed could not all be written to standard output.
[[noreturn]] void end_program(int status) {
    int error = close_console();
    if (error != 0) {
        print_system_error("kruv", error);
        status = 1;
    }
    exit(status);
}

} // namespace

void kruv_main(int argc, char **argv) {
    open_standard_descriptors();
    install_signal_handlers();
    if (argc > 2) {
        print_usage();
        end_program(1);
    }
    if (argc == 2) {
        if (strcmp(argv[1], "FRIM") != 0) {
            print_usage();
            end_program(1);
        }
        end_program(write_calibration_table());
    }
    run_dialogue();
    end_program(0);
}
