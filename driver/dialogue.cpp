/*
 * Runs the interactive estimate from the first question to the figures: the offer of the
 * documentation repeats until refused, then ticket size and guarantee choose the case that is
 * timed, and the measured speed goes to estimate_loop. End of input at a question asked here
 * returns at once, before any measurement.
 */
#include "dialogue.h"

#include "bench/measure.h"
#include "pager.h"
#include "platform/console.h"
#include "report/answer.h"
#include "report/estimate.h"

#include <cstdio>

namespace {

// Asks until the answer is a ticket size from 3 to 10; EOF at the end of input.
int32_t read_ticket_size() {
    for (;;) {
        printf("\n\nQuanti numeri vuoi in bolletta? (3/10) ");
        flush_console();
        int32_t k;
        int answer = read_number(&k);
        if (answer == EOF)
            return EOF;
        // k is uninitialised until a number is read, so the answer is tested first; 2 or 11 asks
        // again.
        if (answer == 1 && k >= 3 && k <= 10)
            return k;
    }
}

} // namespace

void run_dialogue() {
    for (;;) {
        printf("KRUV - FRIM! (tm) Instructions Per Second\n\n");
        printf("Vuoi leggere [KRUV.DOC], le 7 pagine di spiegazioni? (S/N) ");
        flush_console();
        int c = read_choice("SsNn");
        if (c == EOF)
            return;
        if (c == 'N' || c == 'n')
            break;
        show_documentation();
    }

    int32_t k = read_ticket_size();
    if (k == EOF)
        return;

    printf("\nStima per avere la garanzia di Ambo o Terno? (A/T) ");
    flush_console();
    int c = read_choice("AaTt");
    if (c == EOF)
        return;
    int32_t t = c == 'A' || c == 'a' ? 2 : 3;

    printf("\n\nATTENDI un minutino, sto determinando la velocita' del tuo computer ...\n");
    flush_console();
    float throughput = static_cast<float>(measure_throughput(k, t));

    printf("\nQuesto computer e' in grado di elaborare [%.0f] bollette di [%d] numeri",
           static_cast<double>(throughput), k);
    // The split article fits both words: "del" becomes "dell'ambo" or "del terno".
    printf("\nal secondo con la garanzia del%s:\n", t == 2 ? "l'ambo" : " terno");
    estimate_loop(throughput, k, t);
}
