// The work of one run, counted in a build of the kernels that counts the
// candidates each pass evaluates: C(k, t) passes over all C(n, k) candidate
// tickets, which is what the throughput divides by the time.
#include "kernels.h"
#include "measure.h"

#include <gtest/gtest.h>

extern uint64_t candidates_evaluated;

namespace {

TEST(CoverageKernels, ARunEvaluatesEachCandidateOncePerPass) {
    for (int32_t k = 3; k <= 10; ++k) {
        for (int32_t t = 2; t <= 3; ++t) {
            SCOPED_TRACE(testing::Message() << "k = " << k << ", t = " << t);
            candidates_evaluated = 0;
            (t == 2 ? cover_pairs : cover_triples)(k, BENCH_POOL);
            EXPECT_EQ(static_cast<double>(candidates_evaluated),
                      binomial(k, t) * binomial(BENCH_POOL, k));
        }
    }
    // Another pool: the work follows it.
    candidates_evaluated = 0;
    cover_pairs(4, 20);
    EXPECT_EQ(candidates_evaluated, 6u * 4845u);
}

} // namespace
