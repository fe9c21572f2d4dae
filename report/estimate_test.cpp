/*
 * Runs estimate_loop on scripted input and compares everything it prints, so that a prompt too
 * many or too few fails as surely as a wrong duration. The cases reach through to read_number and
 * report_duration, covering how answers are parsed, which pool sizes are refused and how the time
 * is rounded.
 */
#include "estimate.h"

#include "tests/scripted_stdin.h"

#include <gtest/gtest.h>

#include <string>

namespace {

const std::string prompt = "\n\nQuanti numeri (<90) vuoi mettere in gioco (0 per uscire)? ";
const std::string line = "\n\nFRIM!  v.1.2  impiega meno di: ";
const std::string instant = "\nLa soluzione per questa elaborazione \x8a ISTANTANEA !!";

// A prompt comes before every read, so a refused answer shows only as one more prompt: five
// answers ending in 0 give five.
std::string repeat(const std::string &text, int times) {
    std::string all;
    for (int i = 0; i < times; ++i)
        all += text;
    return all;
}

struct EstimateCase {
    const char *name;
    std::string input;
    float throughput;
    int32_t k, t;
    std::string output;
};

TEST(EstimateLoop, AnswersEachPoolSizeUntilZeroOrTheEndOfInput) {
    // With n = k = 6 and t = 2 there are 15 * 1 steps: throughput 10 gives 1.5 seconds, printed as
    // 1, while 15 gives exactly 1, which counts as instantaneous. For 90 numbers at 61040656 the
    // quotient is just under 153 seconds, so the fraction is dropped to 152. The two long answers
    // are 2^32 + 6 and -2^32, which cut to 32 bits would pass as 6 and 0.
    const EstimateCase cases[] = {
        {"0 at once", "0\n", 100, 6, 2, prompt},
        {"end of input at once", "", 100, 6, 2, prompt},
        {"end of input after an answer", "5", 100, 6, 2, prompt + line + instant + "\n" + prompt},
        {"out of range", "1\n2\n91\n-4\n0\n", 100, 6, 2, repeat(prompt, 5)},
        {"no number, then its line is dropped", "abc 7\n-\n+x\n0\n", 100, 6, 2, repeat(prompt, 4)},
        {"beyond 32 bits does not wrap to 6", "4294967302\n-4294967296\n0\n", 10, 6, 2,
         repeat(prompt, 3)},
        {"3, the smallest pool", "3\n0\n", 1, 3, 2, prompt + line + "3 secondi \n" + prompt},
        {"a form feed and a vertical tab before the pool are skipped", "\f\v3\n0\n", 1, 3, 2,
         prompt + line + "3 secondi \n" + prompt},
        {"fewer numbers than the ticket", "5\n0\n", 100, 6, 2,
         prompt + line + instant + "\n" + prompt},
        {"n = k, throughput 10", "6\n0\n", 10, 6, 2, prompt + line + "1 secondo \n" + prompt},
        {"n = k, throughput 15", "6\n0\n", 15, 6, 2, prompt + line + instant + "\n" + prompt},
        {"90 accepted, leading blanks and a sign", "  +90\n0\n", 61040656.0f, 6, 2,
         prompt + line + "2 minuti 32 secondi \n" + prompt},
        {"two answers on one line", "6 6 0", 10, 6, 2,
         repeat(prompt + line + "1 secondo \n", 2) + prompt},
        // C(90, 6) is rounded to a float before the product: the exact
        // coefficient would give 36 seconds.
        {"candidates rounded to a float", "90\n0\n", 6188.86083984375f, 6, 2,
         prompt + line + "17 giorni 11 ore 10 minuti 37 secondi \n" + prompt},
        // The product and the quotient are in double: in float they give 59.
        {"double arithmetic", "90\n0\n", 11131371.0f, 6, 2,
         prompt + line + "13 minuti 58 secondi \n" + prompt},
        {"terno", "13\n0\n", 1.0f, 10, 3, prompt + line + "9 ore 32 minuti \n" + prompt},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        script_stdin(c.input);
        testing::internal::CaptureStdout();
        estimate_loop(c.throughput, c.k, c.t);
        fflush(stdout);
        // The whole text is compared, prompts included.
        EXPECT_EQ(testing::internal::GetCapturedStdout(), c.output);
    }
}

} // namespace
