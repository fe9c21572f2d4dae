/*
 * Passes the command line to kruv_main, which does not return.
 */
#include "entry.h"

int main(int argc, char **argv) {
    kruv_main(argc, argv);
}
