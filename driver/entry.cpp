#include "entry.h"

#include "calibration.h"
#include "dialogue.h"
#include "platform/console.h"
#include "platform/descriptors.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

void end_program(int status) {
    int error = close_console();
    if (error != 0) {
        fprintf(stderr, "kruv: %s\n", strerror(error));
        status = 1;
    }
    exit(status);
}

int kruv_main(int argc, char **argv) {
    open_standard_descriptors();
    if (argc > 2) {
        print_usage();
        end_program(1);
    }
    if (argc == 2) {
        if (strcmp(argv[1], "FRIM") != 0) {
            print_usage();
            end_program(1);
        }
        write_calibration_table();
        end_program(0);
    }
    run_dialogue();
    end_program(0);
}
