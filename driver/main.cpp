#include "entry.h"

int main(int argc, char **argv) {
    return kruv_main(argc, argv);
}
