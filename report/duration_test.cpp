/*
 * Checks the printed text of report_duration by capturing standard output. A table of durations
 * compares the end of the output, where the counts stand, and tells from its length whether a
 * banner came before. A second test takes the banner alone apart, first by its frame and then
 * against the full drawing.
 */
#include "duration.h"

#include <gtest/gtest.h>

#include <string>

namespace {

std::string reported(float seconds) {
    testing::internal::CaptureStdout();
    report_duration(seconds);
    fflush(stdout);
    return testing::internal::GetCapturedStdout();
}

const std::string line = "\n\nFRIM!  v.1.2  impiega meno di: ";
const std::string instant = "\nLa soluzione per questa elaborazione \x8a ISTANTANEA !!";

// The seconds are a double so that a case can hold a value that float cannot; the test narrows it
// as a caller would.
struct DurationCase {
    double seconds;
    bool banner;
    const char *counts; // what follows the line; empty for the instantaneous message
};

// Values on a unit's limit stay in the smaller unit, hence 3600 as 60 minutes, and one second more
// moves up. The last case, 1e17, arrives as 99999998430674944; taking off 3215020525 years leaves
// 21074944 seconds, which are the months, days, hours, minutes and seconds expected.
const DurationCase duration_cases[] = {
    {0, false, ""},
    {0.5, false, ""},
    {1, false, ""},
    {-3, false, ""},
    {1.5, false, "1 secondo "},
    {60, false, "60 secondi "},
    {60.5, false, "1 minuto "},
    {90, false, "1 minuto 30 secondi "},
    {90.9, false, "1 minuto 30 secondi "},
    {119.99, false, "1 minuto 59 secondi "},
    {3600, false, "60 minuti "},
    {3601, false, "1 ora 1 secondo "},
    {86400, false, "24 ore "},
    {2592000, false, "30 giorni "},
    {2592001, false, "1 mese 1 secondo "},
    {31104000, false, "12 mesi "},
    // Not a float: arrives as exactly one year.
    {31104001, false, "12 mesi "},
    {31104002, true, "1 anno 2 secondi "},
    {2 * 31104000.0 + 3 * 86400 + 8, true, "2 anni 3 giorni 8 secondi "},
    // 100 years and 5 days arrive as 128 s more; 100 years of seconds do not
    // fit 32 bits.
    {100 * 31104000.0 + 5 * 86400, true, "100 anni 5 giorni 2 minuti 8 secondi "},
    // More years than a 32-bit count holds.
    {1e17, true, "3215020525 anni 8 mesi 3 giorni 22 ore 9 minuti 4 secondi "},
};

TEST(ReportDuration, PrintsTheLargestUnitsFirstAndDropsFractions) {
    for (const auto &c : duration_cases) {
        SCOPED_TRACE(testing::Message() << c.seconds << " s");
        std::string out = reported(static_cast<float>(c.seconds));
        std::string expected_tail = line + (*c.counts ? c.counts : instant) + "\n";
        // Stops the case here, since the subtraction below would wrap round on a shorter output.
        ASSERT_GE(out.size(), expected_tail.size());
        EXPECT_EQ(out.substr(out.size() - expected_tail.size()), expected_tail);
        EXPECT_EQ(out.size() > expected_tail.size(), c.banner);
    }
}

TEST(ReportDuration, BannerDrawsTheWordFrimInItsFrame) {
    // The smallest float above one year, so the banner is printed.
    std::string out = reported(31104002.0f);
    std::string banner = out.substr(0, out.find(line));
    ASSERT_EQ(banner.substr(0, 2), "\n\n");
    ASSERT_EQ(banner.substr(banner.size() - 2), "\n\a");
    std::vector<std::string> rows;
    // The bounds leave out the two leading line ends and the closing blank line with its bell;
    // each row still has its own line end, so find succeeds.
    for (size_t at = 2; at < banner.size() - 2;) {
        size_t end = banner.find('\n', at);
        rows.push_back(banner.substr(at, end - at));
        at = end + 1;
    }
    ASSERT_EQ(rows.size(), 7u);
    const char mark[] = "***** *";
    for (int r = 0; r < 7; ++r) {
        SCOPED_TRACE(testing::Message() << "row " << r + 1);
        const std::string &row = rows[r];
        // Four blanks, four letters of five with three gaps of two, three blanks and the mark make
        // 34 columns; the tail adds six in the first row and one in the others.
        ASSERT_EQ(row.size(), r == 0 ? 40u : 35u);
        EXPECT_EQ(row.substr(0, 4), "    ");
        for (int letter = 0; letter < 4; ++letter) {
            size_t left = 4 + 7 * letter;
            EXPECT_EQ(row.substr(left, 5).find_first_not_of("* "), std::string::npos)
                << "letter " << letter;
            if (letter < 3) {
                EXPECT_EQ(row.substr(left + 5, 2), "  ");
            }
        }
        EXPECT_EQ(row.substr(30, 3), "   ");
        EXPECT_EQ(row[33], mark[r]);
        EXPECT_EQ(row.substr(34), r == 0 ? "  (TM)" : " ");
    }
    // The word itself, F R I M in block capitals.
    const std::vector<std::string> word = {
        "    *****  ****   *****  *   *   *  (TM)", "    *      *   *    *    ** **   * ",
        "    *      *   *    *    * * *   * ",      "    ****   ****     *    *   *   * ",
        "    *      * *      *    *   *   * ",      "    *      *  *     *    *   *     ",
        "    *      *   *  *****  *   *   * ",
    };
    EXPECT_EQ(rows, word);
}

} // namespace
