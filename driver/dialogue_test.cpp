/*
 * Plays whole dialogues from scripted input and compares everything printed with an expected
 * transcript. The strings and helpers below are the pieces of those transcripts, put together in
 * the order the questions should appear. The input script and the clock script must both be set
 * before run_dialogue starts, since it reads and measures as it goes. Typed answers are not echoed
 * into the captured output, so one question runs straight into the next.
 */
#include "dialogue.h"

#include "tests/counted_key.h"
#include "tests/scripted_clock.h"
#include "tests/scripted_stdin.h"
#include "tests/temp_dir.h"

#include <gtest/gtest.h>

namespace {

const std::string title = "KRUV - FRIM! (tm) Instructions Per Second\n\n";
const std::string doc_question = "Vuoi leggere [KRUV.DOC], le 7 pagine di spiegazioni? (S/N) ";
// The title is printed again on each turn of the documentation loop, so the two always repeat
// together.
const std::string start = title + doc_question;
const std::string size_question = "\n\nQuanti numeri vuoi in bolletta? (3/10) ";
const std::string guarantee_question = "\nStima per avere la garanzia di Ambo o Terno? (A/T) ";
const std::string measuring =
    "\n\nATTENDI un minutino, sto determinando la velocita' del tuo computer ...\n";
const std::string pool_question = "\n\nQuanti numeri (<90) vuoi mettere in gioco (0 per uscire)? ";

// Eight key prompts are expected however short the text is: seven after the text and one after the
// closing line.
std::string doc_pages(const std::string &text) {
    std::string shown = text;
    for (int p = 0; p < 7; ++p)
        shown += std::string("\nPremi un tasto per continuare ...\n") + KEY_MARK;
    return shown + "\nFine delle spiegazioni, premi un tasto per continuare ...\n" + KEY_MARK;
}

// Measuring, and the report of the throughput for k and the guarantee.
std::string measured(const char *throughput, int k, bool ambo) {
    return guarantee_question + measuring + "\nQuesto computer e' in grado di elaborare [" +
           throughput + "] bollette di [" + std::to_string(k) + "] numeri" +
           "\nal secondo con la garanzia del" + (ambo ? "l'ambo" : " terno") + ":\n";
}

std::string times(const std::string &text, int n) {
    std::string all;
    while (n-- > 0)
        all += text;
    return all;
}

struct DialogueCase {
    const char *name;
    const char *doc; // nullptr: no KRUV.DOC
    // Most inputs end with 0 to leave the pool question; the others run out, to test the end of
    // input.
    std::string input;
    std::string output;
};

// With the unscripted clock a measurement is one run in 30 s: C(k, t) x C(13, k) / 30
// tickets a second, so 5 with ambo gives 429, 6 with terno 1144 and 7 with ambo 1201.
TEST(Dialogue, FollowsTheAnswersAsTheyAreTyped) {
    // Several cases turn on what a question leaves unread. In "5a" the number stops before the a,
    // which then answers the guarantee; in "at" the t is left for the pool question, which is
    // therefore asked twice. After "sei 6" the whole line is dropped, its 6 included. The sizes 2,
    // 11, 0 and -3 are refused, so with +7 the question appears five times. 4294967302 is 2^32 + 6
    // and would pass as 6 if it were cut to 32 bits.
    const DialogueCase cases[] = {
        {"s shows the pages, then title and question again", "Pagina uno.\n", "s\nn\n5\na\n0\n",
         start + doc_pages("Pagina uno.\n") + start + size_question + measured("429", 5, true) +
             pool_question},
        {"missing documentation", nullptr, "S\nN\n5\nA\n0\n",
         start + "\n\nFile di documentazione [KRUV.DOC] non presente ..." + KEY_MARK + start +
             size_question + measured("429", 5, true) + pool_question},
        {"letters before the answer are skipped", "", "xyz n\n6\nT\n0\n",
         start + size_question + measured("1144", 6, false) + pool_question},
        {"5a answers the guarantee at once", "", "n\n5a\n0\n",
         start + size_question + measured("429", 5, true) + pool_question},
        {"sizes out of range, then +7", "", "n\n2\n11\n0\n-3\n+7\n a\n0\n",
         start + times(size_question, 5) + measured("1201", 7, true) + pool_question},
        {"a form feed and a vertical tab before the size are skipped", "", "n\n\f\v7\na\n0\n",
         start + size_question + measured("1201", 7, true) + pool_question},
        {"10, the largest size", "", "n\n10\na\n0\n",
         start + size_question + measured("429", 10, true) + pool_question},
        {"3, the smallest size", "", "n\n3\nt\n0\n",
         start + size_question + measured("10", 3, false) + pool_question},
        {"leading blanks, then 7.5 leaves .5 to the letter filter", "", "n\n   7.5\nt\n0\n",
         start + size_question + measured("2002", 7, false) + pool_question},
        {"at leaves t for the pool question", "", "n\n6\nat\n0\n",
         start + size_question + measured("858", 6, true) + times(pool_question, 2)},
        {"Enter alone asks nothing new", "", "\n\nn\n\n\n6\n\n\na\n\n0\n",
         start + size_question + measured("858", 6, true) + pool_question},
        {"no number, its line is dropped", "", "n\nsei 6\n6\na\n0\n",
         start + times(size_question, 2) + measured("858", 6, true) + pool_question},
        {"beyond 32 bits is out of range", "", "n\n4294967302\n6\na\n0\n",
         start + times(size_question, 2) + measured("858", 6, true) + pool_question},
        {"end of input at the documentation question", "", "x", start},
        {"end of input at the size question", "", "n\n", start + size_question},
        {"end of input after a rejected size", "", "n\n1\n", start + times(size_question, 2)},
        {"end of input at the guarantee question", "", "n\n6\n",
         start + size_question + guarantee_question},
        {"end of input at the pool question", "", "n\n6\na\n",
         start + size_question + measured("858", 6, true) + pool_question},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        TempDir dir;
        // An empty doc still creates the file, with nothing in it; only nullptr leaves KRUV.DOC
        // out of the folder.
        if (c.doc != nullptr)
            write_file(dir.file("KRUV.DOC"), c.doc);
        InFolder here(dir.path);
        script_stdin(c.input);
        // An empty script brings back the unscripted clock, whose speeds the cases expect.
        script_clock_readings(nullptr, 0);
        testing::internal::CaptureStdout();
        run_dialogue();
        // Text may still wait in the buffer of stdout; it has to be flushed before the captured
        // output is collected.
        fflush(stdout);
        EXPECT_EQ(testing::internal::GetCapturedStdout(), c.output);
    }
}

TEST(Dialogue, EstimatesWithTheThroughputRoundedToAFloat) {
    // One run in 30.55 s: 858 / 30.55 tickets a second, which as a float
    // makes 56 numbers take 49 min 20 s (as a double, 49 min 21 s).
    const uint32_t readings[] = {0, 3055};
    // 858 / 30.55 is about 28.08, so the report shows 28, while the estimate uses the unrounded
    // float.
    script_clock_readings(readings, 2);
    // The n skips the documentation, so this test needs no folder of its own.
    script_stdin("n\n3\na\n56\n0\n");
    testing::internal::CaptureStdout();
    run_dialogue();
    fflush(stdout);
    EXPECT_EQ(testing::internal::GetCapturedStdout(),
              start + size_question + measured("28", 3, true) + pool_question +
                  "\n\nFRIM!  v.1.2  impiega meno di: 49 minuti 20 secondi \n" + pool_question);
}

} // namespace
