/*
 * Checks the pager and its line reader on files made in temporary folders, then on the shipped
 * documentation. page() runs show_documentation inside such a folder with standard output
 * captured, and hands back the result, the text and the key waits. paging() builds the text to
 * compare with, from the pages a case lists. The last test reuses page() to show that the shipped
 * file comes out whole.
 */
#include "pager.h"

#include "tests/counted_key.h"
#include "tests/temp_dir.h"

#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>

namespace {

const std::string page_prompt = "\nPremi un tasto per continuare ...\n";
const std::string end_prompt = "\nFine delle spiegazioni, premi un tasto per continuare ...\n";

// "riga first\n" ... "riga last\n"
std::string lines(int first, int last, const char *end = "\n") {
    std::string text;
    for (int i = first; i <= last; ++i)
        text += "riga " + std::to_string(i) + end;
    return text;
}

// What a complete paging shows, given the text of each page.
std::string paging(const std::vector<std::string> &pages) {
    std::string shown;
    // Pages beyond those given are expected empty, but with their prompt and mark: with two pages
    // given, pages 3 to 7 are the prompt alone.
    for (int p = 0; p < DOC_PAGES; ++p)
        shown += (p < static_cast<int>(pages.size()) ? pages[p] : "") + page_prompt + KEY_MARK;
    return shown + end_prompt + KEY_MARK;
}

struct Paged {
    int result;
    std::string shown;
    int waits;
};

// doc: the file's content; nullptr for no KRUV.DOC, or a folder of that
// name when `folder` is set.
Paged page(const std::string *doc, bool folder = false) {
    TempDir dir;
    if (doc != nullptr)
        write_file(dir.file("KRUV.DOC"), *doc);
    else if (folder)
        std::filesystem::create_directory(dir.file("KRUV.DOC"));
    // Declared after dir, so destroyed before it, while the TempDir object still exists.
    InFolder here(dir.path);
    reset_key_waits();
    testing::internal::CaptureStdout();
    int result = show_documentation();
    // Text left in stdio's buffer has to reach the capture before it is collected.
    fflush(stdout);
    return {result, testing::internal::GetCapturedStdout(), key_waits()};
}

TEST(Pager, MissingOrUnreadableFileIsReportedAndWaitsForOneKey) {
    // Two ways to fail: with no file fopen gives null, while on Linux a folder opens for reading
    // and fails at the first getc.
    for (bool folder : {false, true}) {
        SCOPED_TRACE(folder ? "a folder named KRUV.DOC" : "no KRUV.DOC");
        Paged p = page(nullptr, folder);
        EXPECT_EQ(p.result, 1);
        EXPECT_EQ(p.shown,
                  std::string("\n\nFile di documentazione [KRUV.DOC] non presente ...") + KEY_MARK);
        EXPECT_EQ(p.waits, 1);
    }
}

// The descriptor that the directory iterator itself uses is counted too, but in each call alike,
// so it cancels out when two counts are compared.
int open_descriptors() {
    int count = 0;
    for (const auto &entry : std::filesystem::directory_iterator("/proc/self/fd")) {
        (void)entry;
        ++count;
    }
    return count;
}

// Asked for again and again, a KRUV.DOC that cannot be read keeps no
// descriptor open.
TEST(Pager, AnUnreadableFileIsClosedEachTime) {
#ifdef _WIN32
    // There fopen refuses a folder, so nothing is opened to be kept; and
    // under Wine the descriptors counted are Wine's, which come and go.
    GTEST_SKIP() << "a folder named KRUV.DOC does not open on Windows";
#endif
    if (!std::filesystem::exists("/proc/self/fd"))
        GTEST_SKIP() << "no /proc/self/fd to count descriptors";
    TempDir dir;
    std::filesystem::create_directory(dir.file("KRUV.DOC"));
    InFolder here(dir.path);
    testing::internal::CaptureStdout();
    // Counted once the capture has started, so that whatever the capture holds open is in both
    // counts.
    int before = open_descriptors();
    // One descriptor kept per call would make the second count 50 higher, too much to be taken for
    // chance.
    for (int i = 0; i < 50; ++i)
        show_documentation();
    int after = open_descriptors();
    fflush(stdout);
    testing::internal::GetCapturedStdout();
    EXPECT_EQ(after, before);
}

// pages lists only the leading pages that have text; paging() supplies the empty ones up to
// DOC_PAGES.
struct PagerCase {
    const char *name;
    std::string doc;
    std::vector<std::string> pages;
};

TEST(Pager, ShowsSevenPagesOf22LineSlots) {
    // Read as 179 characters, then 21 with the line feed: two of the 22 slots, which leaves 20 for
    // numbered lines on the first page.
    const std::string long_line(200, 'x');
    // Fills a read exactly, so its line feed is left to take the next slot alone.
    const std::string line_179(179, 'y');
    const PagerCase cases[] = {
        {"empty", "", {}},
        {"30 lines", lines(1, 30), {lines(1, 22), lines(23, 30)}},
        {"154 lines",
         lines(1, 154),
         {lines(1, 22), lines(23, 44), lines(45, 66), lines(67, 88), lines(89, 110),
          lines(111, 132), lines(133, 154)}},
        {"155 lines",
         lines(1, 155),
         {lines(1, 22), lines(23, 44), lines(45, 66), lines(67, 88), lines(89, 110),
          lines(111, 132), lines(133, 154)}},
        {"a 200-character line takes two slots",
         long_line + "\n" + lines(1, 30),
         {long_line + "\n" + lines(1, 20), lines(21, 30)}},
        {"a 179-character line takes two slots",
         line_179 + "\n" + lines(1, 30),
         {line_179 + "\n" + lines(1, 20), lines(21, 30)}},
        {"CR LF shows as LF", lines(1, 30, "\r\n"), {lines(1, 22), lines(23, 30)}},
        {"a trailing Ctrl-Z is not shown", lines(1, 3) + "\x1a", {lines(1, 3)}},
        {"a Ctrl-Z ends a read, the next goes on after it",
         "riga 0\x1a\n" + lines(1, 30),
         {"riga 0\n" + lines(1, 20), lines(21, 30)}},
        {"a last line without a line feed", lines(1, 2) + "fine", {lines(1, 2) + "fine"}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        Paged p = page(&c.doc);
        EXPECT_EQ(p.result, 0);
        EXPECT_EQ(p.shown, paging(c.pages));
        // Seven page prompts and the end prompt, however short the file is.
        EXPECT_EQ(p.waits, 8);
    }
}

TEST(DocReader, TakesAtMost179CharactersAndKeepsTheLineFeed) {
    // The 178 letters and their line feed make 179 and fit one read. The 179 letters fill the
    // next, so the one after drops the carriage return and gives the line feed alone. The last
    // letter ends at the end of the file.
    const std::string text = std::string(178, 'a') + "\n" + std::string(179, 'b') + "\r\n" + "c";
    TempDir dir;
    write_file(dir.file("lines"), text);
    FILE *file = fopen(dir.file("lines").c_str(), "rb");
    ASSERT_NE(file, nullptr);
    char buffer[DOC_LINE_SIZE];
    const std::string reads[] = {std::string(178, 'a') + "\n", std::string(179, 'b'), "\n", "c"};
    for (const auto &expected : reads) {
        ASSERT_TRUE(read_doc_line(buffer, DOC_LINE_SIZE, file));
        EXPECT_EQ(buffer, expected);
    }
    // With nothing left to read the buffer is still terminated, so it does not keep the previous
    // line.
    EXPECT_FALSE(read_doc_line(buffer, DOC_LINE_SIZE, file));
    EXPECT_STREQ(buffer, "");
    fclose(file);
}

} // namespace

namespace {

// Every page, heading included, stays on an 80x24 terminal with the prompt
// below it: 22 lines, the first blank, none wider than 76 columns.
TEST(Documentation, ShippedFileFillsSevenPagesOfAnEightyByTwentyFourTerminal) {
    const std::string doc = read_file(KRUV_DOC_PATH);
    ASSERT_FALSE(doc.empty());
    int lines = 0;
    size_t start = 0;
    // Counts only lines that end in a line feed; text after the last one leaves start short of the
    // file's size, which the check after the loop reports.
    for (size_t end; (end = doc.find('\n', start)) != std::string::npos; start = end + 1) {
        const std::string line = doc.substr(start, end - start);
        if (lines % DOC_PAGE_LINES == 0) {
            EXPECT_EQ(line, "") << "page " << lines / DOC_PAGE_LINES + 1 << " begins with text";
        }
        ++lines;
        EXPECT_LE(line.size(), 76u) << "line " << lines;
        for (unsigned char c : line)
            EXPECT_TRUE(c >= ' ' && c < 0x7f) << "line " << lines << " has byte " << int{c};
    }
    EXPECT_EQ(start, doc.size()) << "the last line has no line feed";
    EXPECT_EQ(lines, DOC_PAGES * DOC_PAGE_LINES);

    // Shown whole: every line of the file is on the console in order.
    Paged p = page(&doc);
    std::string text;
    // Joins what stands before each page prompt, skipping the prompt and its key mark; the end
    // prompt follows the last match and so is left out.
    for (size_t from = 0, at; (at = p.shown.find(page_prompt, from)) != std::string::npos;
         from = at + page_prompt.size() + strlen(KEY_MARK))
        text += p.shown.substr(from, at - from);
    EXPECT_EQ(text, doc);
}

} // namespace
