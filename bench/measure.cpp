#include "measure.h"

#include "kernels.h"
#include "platform/clock.h"
#include "platform/signals.h"

#include <cfloat>

static_assert(FLT_EVAL_METHOD == 0,
              "this compiler evaluates double arithmetic in a wider precision "
              "(FLT_EVAL_METHOD is not 0): frim.cpu would differ in its last digits");

// For 0 <= n < k the factors pass through 0, so the result equals 0.
double binomial(int32_t n, int32_t k) {
    int32_t low = n - k + 1;
    double product = 1;
    int32_t factor = n;
    do {
        product *= factor;
        --factor;
    } while (factor >= low);
    int32_t divisor = k;
    do {
        product /= divisor;
        --divisor;
    } while (divisor > 1);
    return product;
}

// Each placement of the kernel's code gets an even share of the time, in
// turn: runs long enough in one copy that it runs warm, and the throughput
// an average over where the code lies.
constexpr uint32_t TICKS_PER_PLACEMENT =
    static_cast<uint32_t>(MIN_SECONDS / SECONDS_PER_TICK + 0.5) / PLACEMENTS;

double measure_throughput(int32_t k, int32_t t) {
    const Kernel *kernels = t == 2 ? pair_kernels : triple_kernels;

    uint32_t start, continued;
    int32_t runs;
    double elapsed;
    // A stop during the runs counts as time without work: measure again, as
    // soon as the program is seen to have been continued.
    do {
        continued = process_continuations();
        start = process_clock();
        runs = 0;
        uint32_t ticks = 0;
        do {
            uint32_t placement = ticks / TICKS_PER_PLACEMENT;
            kernels[placement < PLACEMENTS ? placement : PLACEMENTS - 1](k, BENCH_POOL);
            ticks = process_clock() - start;
            elapsed = ticks * SECONDS_PER_TICK;
            ++runs;
        } while (elapsed < MIN_SECONDS && process_continuations() == continued);
    } while (process_continuations() != continued);

    float seconds = static_cast<float>(elapsed);
    float work = static_cast<float>(binomial(BENCH_POOL, k) * runs);
    return binomial(k, t) * static_cast<double>(work) / static_cast<double>(seconds);
}
