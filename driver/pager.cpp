/*
 * Shows a DOS text file page by page. show_documentation tries the current folder, then the
 * installed copy, testing each with a one-byte read, and fills fixed pages of line slots through
 * read_doc_line.
 */
#include "pager.h"

#include "platform/console.h"
#include "platform/documentation.h"
#include "platform/key.h"

namespace {

constexpr int CTRL_Z = 0x1a;

void wait_for_key_after(const char *message) {
    printf("%s", message);
    // The prompt has no line end in some cases and may sit in stdio's buffer, so it is written out
    // before the wait.
    flush_console();
    wait_key();
}

// A KRUV.DOC that opens but cannot be read (a folder of that name, say) is
// as good as missing.
FILE *readable(FILE *doc) {
    if (doc == nullptr)
        return nullptr;
    int first = getc(doc);
    if (first == EOF && ferror(doc)) {
        fclose(doc);
        return nullptr;
    }
    // The tested byte goes back for the first line; for an empty file, putting back EOF changes
    // nothing.
    ungetc(first, doc);
    return doc;
}

} // namespace

bool read_doc_line(char *buffer, int size, FILE *file) {
    int length = 0;
    // Keeps a place for the zero: with size 180, a 200-character line gives 179, then 21 and its
    // line feed.
    while (length < size - 1) {
        int c = getc(file);
        if (c == EOF || c == CTRL_Z)
            break;
        if (c == '\r')
            continue;
        buffer[length++] = static_cast<char>(c);
        if (c == '\n')
            break;
    }
    buffer[length] = '\0';
    return length > 0;
}

int show_documentation() {
    FILE *doc = readable(fopen(DOCUMENTATION_NAME, "rb"));
    if (doc == nullptr)
        doc = readable(open_installed_documentation());
    if (doc == nullptr) {
        wait_for_key_after("\n\nFile di documentazione [KRUV.DOC] non presente ...");
        return 1;
    }
    char line[DOC_LINE_SIZE];
    for (int page = 0; page < DOC_PAGES; ++page) {
        // A slot past the end prints nothing, but its page still waits for a key.
        for (int slot = 0; slot < DOC_PAGE_LINES; ++slot)
            if (read_doc_line(line, DOC_LINE_SIZE, doc))
                printf("%s", line);
        wait_for_key_after("\nPremi un tasto per continuare ...\n");
    }
    wait_for_key_after("\nFine delle spiegazioni, premi un tasto per continuare ...\n");
    fclose(doc);
    return 0;
}
