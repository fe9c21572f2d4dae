// The work of one run, counted in a build of the kernels that counts the
// candidates each pass evaluates: C(k, t) passes over all C(n, k) candidate
// tickets, which is what the throughput divides by the time.
#include "kernels.h"
#include "measure.h"
#include "tests/scripted_clock.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

extern uint64_t candidates_evaluated;
extern uint64_t runs_by_placement[PLACEMENTS];

namespace {

TEST(CoverageKernels, ARunEvaluatesEachCandidateOncePerPass) {
    for (int32_t k = 3; k <= 10; ++k) {
        for (int32_t t = 2; t <= 3; ++t) {
            for (int placement = 0; placement < PLACEMENTS; ++placement) {
                SCOPED_TRACE(testing::Message()
                             << "k = " << k << ", t = " << t << ", placement " << placement);
                candidates_evaluated = 0;
                (t == 2 ? pair_kernels : triple_kernels)[placement](k, BENCH_POOL);
                EXPECT_EQ(static_cast<double>(candidates_evaluated),
                          binomial(k, t) * binomial(BENCH_POOL, k));
            }
        }
    }
    // Another pool: the work follows it.
    candidates_evaluated = 0;
    cover_pairs(4, 20);
    EXPECT_EQ(candidates_evaluated, 6u * 4845u);
}

// A measurement gives each copy of the kernel an eighth of its 30 s, in
// turn: a run starts in the copy whose share the clock has reached.
TEST(MeasureThroughput, SpreadsItsRunsEvenlyOverThePlacements) {
    const struct {
        const char *name;
        std::vector<uint32_t> readings;
        std::vector<uint64_t> runs;
    } cases[] = {
        {"three runs a share",
         {0,    125,  250,  375,  500,  625,  750,  875,  1000, 1125, 1250, 1375, 1500,
          1625, 1750, 1875, 2000, 2125, 2250, 2375, 2500, 2625, 2750, 2875, 3000},
         {3, 3, 3, 3, 3, 3, 3, 3}},
        {"runs longer than a share", {0, 1000, 2000, 3000}, {1, 0, 1, 0, 0, 1, 0, 0}},
        {"one run of 30 s", {0, 3000}, {1, 0, 0, 0, 0, 0, 0, 0}},
        {"the last share runs on", {0, 2999, 3001}, {1, 0, 0, 0, 0, 0, 0, 1}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        for (int32_t t = 2; t <= 3; ++t) {
            memset(runs_by_placement, 0, sizeof runs_by_placement);
            script_clock_readings(c.readings.data(), static_cast<int>(c.readings.size()));
            measure_throughput(3, t);
            EXPECT_EQ(std::vector<uint64_t>(runs_by_placement, runs_by_placement + PLACEMENTS),
                      c.runs)
                << "t = " << t;
        }
    }
}

} // namespace
