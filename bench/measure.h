// The throughput of a coverage kernel: candidate tickets evaluated per second.
#pragma once

#include <cstdint>

constexpr int32_t BENCH_POOL = 13;
constexpr int32_t MIN_SECONDS = 30;
constexpr double SECONDS_PER_TICK = 0.01;

// C(n, k) as a falling product divided by k, k - 1, ..., 2, in that order;
// the order fixes the last bits of the result. Requires k >= 1.
double binomial(int32_t n, int32_t k);

// Runs cover_pairs (t == 2) or cover_triples on the bench pool for at least
// MIN_SECONDS of the process clock. The program stopped and continued
// during the runs (the continuation count changed) means measuring again
// from the start: time spent stopped is no work of the computer's.
double measure_throughput(int32_t k, int32_t t);
