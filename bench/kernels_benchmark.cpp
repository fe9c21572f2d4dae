// Candidate tickets per second of each kernel on the bench pool, the unit
// the program reports.
#include "kernels.h"
#include "measure.h"

#include <benchmark/benchmark.h>

namespace {

// The work is counted by formula, so t must match the kernel passed: k = 3 with t = 2 gives 3
// passes over 286 candidates, 858 tickets a run.
void run_kernel(benchmark::State &state, void (*kernel)(int32_t, int32_t), int32_t t) {
    const auto k = static_cast<int32_t>(state.range(0));
    for (auto _ : state) {
        kernel(k, BENCH_POOL);
        // The kernels return nothing and write to global tables; the clobber makes the compiler
        // treat that memory as read, so the stores are kept.
        benchmark::ClobberMemory();
    }
    const double tickets_per_run = binomial(k, t) * binomial(BENCH_POOL, k);
    state.counters["tickets/s"] = benchmark::Counter(
        tickets_per_run * static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
}

void BM_cover_pairs(benchmark::State &state) {
    run_kernel(state, cover_pairs, 2);
}
void BM_cover_triples(benchmark::State &state) {
    run_kernel(state, cover_triples, 3);
}

BENCHMARK(BM_cover_pairs)->DenseRange(3, 10);
BENCHMARK(BM_cover_triples)->DenseRange(3, 10);

} // namespace

BENCHMARK_MAIN();
