/*
 * Checks the double-precision binomial against exact integers, and measure_throughput against a
 * scripted clock. A clock script lists the readings in the order they are taken: one at the start
 * of an attempt, then one after each run. The expected throughput follows from those readings, and
 * the number of readings taken shows where the loop stopped. Results are compared for exact
 * equality, so a changed order of operations or a dropped rounding can fail a test.
 */
#include "measure.h"

#include "kernels.h"
#include "tests/scripted_clock.h"

#include <gtest/gtest.h>

#include <cfloat>
#include <cmath>
#include <cstring>

namespace {

// After step i the value is C(n - k + i, i), so each division is exact: for C(5, 3) it goes 1, 3,
// 6, 10.
uint64_t exact_binomial(int n, int k) {
    // Keeps n - k + i at 1 or more; a negative factor would turn into a huge unsigned one.
    if (k > n)
        return 0;
    uint64_t value = 1;
    for (int i = 1; i <= k; ++i)
        value = value * (n - k + i) / i;
    return value;
}

TEST(Binomial, ExactForEveryPoolAndTicketButFourCases) {
    struct Inexact {
        int n, k;
        bool above;
    };
    // The product of ten factors can outgrow the 53 bits of a double and be rounded before the
    // divisions. In these four cases the error survives them; in the others the result comes out
    // exact.
    const Inexact inexact[] = {{74, 10, true}, {84, 10, true}, {85, 10, false}, {89, 10, false}};
    for (int n = 0; n <= 90; ++n)
        for (int k = 1; k <= 10; ++k) {
            SCOPED_TRACE(testing::Message() << "binomial(" << n << ", " << k << ")");
            // The largest value, C(90, 10), is below 2^53, so the conversion loses nothing.
            const double exact = static_cast<double>(exact_binomial(n, k));
            const double got = binomial(n, k);
            const Inexact *off = nullptr;
            for (const auto &i : inexact)
                if (i.n == n && i.k == k)
                    off = &i;
            if (off == nullptr) {
                EXPECT_EQ(got, exact);
                continue;
            }
            const double ulp = std::nextafter(exact, INFINITY) - exact;
            EXPECT_EQ(got > exact, off->above);
            EXPECT_NE(got, exact);
            EXPECT_LE(std::fabs(got - exact), 8 * ulp);
        }
    EXPECT_EQ(binomial(13, 3), 286);
    EXPECT_EQ(binomial(13, 10), 286);
    EXPECT_EQ(binomial(5, 5), 1);
    // The falling product from 3 passes through the factor 0, which makes the result zero without
    // a special case.
    EXPECT_EQ(binomial(3, 10), 0);
}

// The arithmetic is double precision on every target: x87's 80 bits, as a
// 32-bit build computes without SSE2, give other last bits in these cases.
TEST(Arithmetic, TheLastBitsAreDoublePrecisionOnEveryTarget) {
    EXPECT_EQ(FLT_EVAL_METHOD, 0);
    const ScriptedMeasurement plan[] = {{117325, 3001}};
    // Must come before the array below, whose last entry already calls measure_throughput while it
    // is initialized.
    script_measurements(plan, 1, 0);
    // The exact binomials are integers whose last hexadecimal digits here are zeros, so an ending
    // of 2001 is one unit in the last place above, and one of dfff is one below.
    const struct {
        const char *name;
        double got, wanted;
    } cases[] = {
        {"binomial(74, 10)", binomial(74, 10), 0x1.4e88c87df2001p+39},
        {"binomial(84, 10)", binomial(84, 10), 0x1.416cfbcec2001p+41},
        {"binomial(85, 10)", binomial(85, 10), 0x1.6c485094fdfffp+41},
        {"binomial(89, 10)", binomial(89, 10), 0x1.27fcad0bedfffp+42},
        {"a throughput of 117325 runs in 30.01 s", measure_throughput(3, 3), 1118125.6829084086},
    };
    for (const auto &c : cases)
        EXPECT_EQ(c.got, c.wanted) << c.name;
}

struct ClockCase {
    const char *name;
    std::vector<uint32_t> readings;
    int32_t k, t;
    int runs;
    double throughput;
};

TEST(MeasureThroughput, CountsRunsUntilThirtySecondsOfTheClock) {
    // In the wrap cases the clock passes 2^32 = 4294967296: from 4294967000 to 2704 the unsigned
    // difference is 296 + 2704 = 3000 ticks, exactly 30 s, while 2703 gives 2999 and asks for
    // another run.
    const ClockCase cases[] = {
        // 15 passes of 1716 candidates, six runs in 30 s: three times C(13, 6).
        {"500 ticks a run", {0, 500, 1000, 1500, 2000, 2500, 3000}, 6, 2, 6, 3 * 1716},
        {"one long run", {0, 4000}, 3, 2, 1, 858 / 40.0},
        {"2999 ticks go on", {0, 2999, 3000}, 3, 3, 2, 2 * 286 / 30.0},
        {"3000 ticks stop", {0, 3000}, 3, 3, 1, 286 / 30.0},
        {"the clock wraps", {4294967000u, 2704}, 3, 3, 1, 286 / 30.0},
        {"just short before the wrap", {4294967000u, 2703, 2704}, 3, 3, 2, 2 * 286 / 30.0},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        script_clock_readings(c.readings.data(), static_cast<int>(c.readings.size()));
        EXPECT_EQ(measure_throughput(c.k, c.t), c.throughput);
        EXPECT_EQ(clock_readings_taken(), c.runs + 1);
    }
}

TEST(MeasureThroughput, AStopDuringTheRunsMeansMeasuringAgain) {
    // Only the second attempt, one run in 30 s, counts. A continuation seen
    // after a run that leaves time to go ends the attempt at once; one seen
    // after the last run still makes it count for nothing.
    const struct {
        const char *name;
        std::vector<uint32_t> readings;
        // Counted in clock readings, the start's included: 2 falls after the first run of the
        // first attempt.
        int continued_after;
    } cases[] = {
        {"continued after the first of several runs", {0, 1000, 2000, 5000}, 2},
        {"continued during the last run", {0, 1000, 3000, 5000, 8000}, 3},
    };
    // In the first case 0 and 1000 belong to the abandoned attempt, and 2000 to 5000 is the one
    // that counts. In the second, 3000 ends the first attempt by time, and the outer loop's check
    // is what discards it before 5000 starts the next.
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        script_clock_readings(c.readings.data(), static_cast<int>(c.readings.size()));
        script_continuation_after(c.continued_after);
        EXPECT_EQ(measure_throughput(3, 3), 286 / 30.0);
        EXPECT_EQ(clock_readings_taken(), static_cast<int>(c.readings.size()));
    }
}

TEST(MeasureThroughput, RoundsElapsedTimeAndWorkToSinglePrecision) {
    // 286 x 117325 lies above 2^25 and 30.01 s is not a float: the result
    // differs from every computation that skips one of the two roundings.
    const ScriptedMeasurement plan[] = {{117325, 3001}};
    script_measurements(plan, 1, 0);
    // The work, 33554950, lies halfway between two floats, which are 4 apart at this size, and
    // rounds to 33554952.
    EXPECT_EQ(measure_throughput(3, 3), 1118125.6829084086);
}

TEST(MeasureThroughput, GuaranteeOtherThanAmboRunsTheTripleKernel) {
    for (int32_t t : {3, 4}) {
        // Earlier tests leave their counts in these tables, so the zero expected of pair_matrix
        // below needs a clean start.
        memset(pair_matrix, 0, sizeof pair_matrix);
        memset(triple_cube, 0, sizeof triple_cube);
        const uint32_t readings[] = {0, 3000};
        script_clock_readings(readings, 2);
        measure_throughput(4, t);
        // The first ticket chosen is {1, 2, 3, 4}, so this triple is covered by any run of the
        // triple kernel.
        EXPECT_GE(triple_cube[3][2][1], 1) << "t = " << t;
        EXPECT_EQ(pair_matrix[2][1], 0) << "t = " << t;
    }
    const uint32_t readings[] = {0, 3000};
    script_clock_readings(readings, 2);
    measure_throughput(4, 2);
    EXPECT_GE(pair_matrix[2][1], 1);
}

} // namespace
