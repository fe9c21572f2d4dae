#include "entry.h"

#include "calibration.h"
#include "dialogue.h"

#include <cstdlib>
#include <cstring>

int kruv_main(int argc, char **argv) {
    if (argc > 2) {
        print_usage();
        exit(1);
    }
    if (argc == 2) {
        if (strcmp(argv[1], "FRIM") != 0) {
            print_usage();
            exit(1);
        }
        write_calibration_table();
        exit(0);
    }
    run_dialogue();
    return 0;
}
