/*
 * Turns each accepted pool size into a running time, C(k, t) * C(n, k) / throughput, and hands it
 * to report_duration.
 */
#include "estimate.h"

#include "answer.h"
#include "bench/measure.h"
#include "duration.h"
#include "platform/console.h"

#include <cstdio>

void estimate_loop(float throughput, int32_t k, int32_t t) {
    for (;;) {
        printf("\n\nQuanti numeri (<90) vuoi mettere in gioco (0 per uscire)? ");
        flush_console();
        int32_t n;
        int answer = read_number(&n);
        // The answer is tested before n, which read_number leaves unset when it finds no number or
        // the input ends.
        if (answer == EOF || (answer == 1 && n == 0))
            return;
        if (answer == 0 || n < 3 || n > 90)
            continue;
        float candidates = static_cast<float>(binomial(n, k));
        float seconds = static_cast<float>(binomial(k, t) * static_cast<double>(candidates) /
                                           static_cast<double>(throughput));
        report_duration(seconds);
    }
}
