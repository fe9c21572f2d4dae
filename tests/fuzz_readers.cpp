// libFuzzer target for the readers of outside input: the number and letter
// answers and the documentation reader. Each call must consume input, so
// none may loop without end; a documentation line must respect its limits.
#include "driver/pager.h"
#include "report/answer.h"

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    if (size == 0)
        return 0;
    FILE *input = fmemopen(const_cast<uint8_t *>(data), size, "rb");
    if (input == nullptr)
        return 0;
    FILE *saved_stdin = stdin;
    stdin = input;

    size_t calls = 0;
    int32_t number;
    while (read_number(&number) != EOF)
        if (++calls > size)
            abort();

    rewind(input);
    calls = 0;
    while (read_choice("SsNn") != EOF)
        if (++calls > size)
            abort();

    rewind(input);
    calls = 0;
    char line[DOC_LINE_SIZE];
    while (read_doc_line(line, DOC_LINE_SIZE, input)) {
        if (++calls > size || strlen(line) > DOC_LINE_SIZE - 1 || strchr(line, '\r') != nullptr ||
            strchr(line, 0x1a) != nullptr)
            abort();
    }

    stdin = saved_stdin;
    fclose(input);
    return 0;
}
