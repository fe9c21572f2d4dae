/*
 * Runs the coverage kernels on small pools and checks the counters they leave behind. A kernel
 * returns nothing, so a test calls it and then reads pair_matrix or triple_cube before another run
 * of the same kind clears the pool again. One test checks totals and coverage; another rebuilds
 * the whole table from a list of tickets and compares it cell by cell. Others look at where the
 * copies start, at runs over tables filled beforehand, and at the integer binomial that gives the
 * triple kernel its first target.
 */
#include "kernels.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

namespace {

using Ticket = std::vector<int>;

// Pascal's triangle, built by additions alone, so it shares no arithmetic with binomial_int.
// Middle entries exceed 64 bits from row 68 on; column 3, the one read here, ends at 117480 for n
// = 90.
uint64_t exact_binomial(int n, int k) {
    static uint64_t pascal[91][91];
    // pascal[0][0] is 0 until the first call fills the table and 1 from then on. Row 0 runs no
    // inner loop, so no row before it is read.
    if (pascal[0][0] == 0)
        for (int i = 0; i <= 90; ++i) {
            pascal[i][0] = 1;
            for (int j = 1; j <= i; ++j)
                pascal[i][j] = pascal[i - 1][j - 1] + (j < i ? pascal[i - 1][j] : 0);
        }
    return k > n ? 0 : pascal[n][k];
}

// Every pair (triple) of 1..n, largest number first, as the kernels index them.
template <typename Visit> void for_each_pair(int n, Visit visit) {
    for (int y = 2; y <= n; ++y)
        for (int x = 1; x < y; ++x)
            visit(y, x);
}
template <typename Visit> void for_each_triple(int n, Visit visit) {
    for (int z = 3; z <= n; ++z)
        for (int y = 2; y < z; ++y)
            for (int x = 1; x < y; ++x)
                visit(z, y, x);
}

// A chosen ticket adds one to each of its k(k - 1)/2 counters, so the sum gives the number of
// tickets: for k = 4 on 13 numbers, 78 / 6 = 13.
int sum_pair_counters(int n) {
    int sum = 0;
    for_each_pair(n, [&](int y, int x) { sum += pair_matrix[y][x]; });
    return sum;
}
int sum_triple_counters(int n) {
    int sum = 0;
    for_each_triple(n, [&](int z, int y, int x) { sum += triple_cube[z][y][x]; });
    return sum;
}

TEST(BinomialInt, SmallCasesAndEveryTripleCountUpTo90) {
    EXPECT_EQ(binomial_int(13, 3), 286u);
    EXPECT_EQ(binomial_int(10, 3), 120u);
    EXPECT_EQ(binomial_int(3, 3), 1u);
    // With b = 1 the product is a single factor, and the division loop, which tests its condition
    // at the end, divides by 1 once.
    for (int a = 1; a <= 90; ++a)
        EXPECT_EQ(binomial_int(a, 1), static_cast<uint32_t>(a));
    // The product is taken whole before any division; at a = 90 it is 90 * 89 * 88 = 704880, well
    // inside 32 bits.
    for (int a = 3; a <= 90; ++a)
        EXPECT_EQ(binomial_int(a, 3), exact_binomial(a, 3)) << "a = " << a;
}

// Tickets chosen in one run on the pool of 13 (from which: passes = C(k, t)).
struct PoolOf13Case {
    int k;
    int pair_tickets;
    int triple_tickets;
};
// With k = 3 a ticket is a single triple, so all C(13, 3) = 286 are chosen. With k = 4, 13 tickets
// hold 13 * 6 = 78 pairs, exactly C(13, 2), so no pair is covered twice.
const PoolOf13Case pool_of_13_cases[] = {
    {3, 28, 286}, {4, 13, 91}, {5, 10, 36}, {6, 7, 24},
    {7, 6, 16},   {8, 5, 10},  {9, 3, 7},   {10, 3, 4},
};

TEST(CoverageKernels, PoolOf13ChoosesTheKnownNumberOfTicketsAndCoversEverything) {
    for (const auto &c : pool_of_13_cases) {
        for (int placement = 0; placement < PLACEMENTS; ++placement) {
            SCOPED_TRACE(testing::Message() << "k = " << c.k << ", placement " << placement);
            const int pairs_per_ticket = c.k * (c.k - 1) / 2;
            const int triples_per_ticket = static_cast<int>(binomial_int(c.k, 3));

            pair_kernels[placement](c.k, 13);
            EXPECT_EQ(sum_pair_counters(13), c.pair_tickets * pairs_per_ticket);
            int largest = 0;
            for_each_pair(13, [&](int y, int x) {
                EXPECT_GE(pair_matrix[y][x], 1) << "pair " << x << "," << y;
                largest = std::max(largest, pair_matrix[y][x]);
            });
            // The total and the coverage alone would allow a few counters to run high; this bounds
            // how many tickets may share one pair.
            EXPECT_LE(largest, 4);

            triple_kernels[placement](c.k, 13);
            EXPECT_EQ(sum_triple_counters(13), c.triple_tickets * triples_per_ticket);
            largest = 0;
            for_each_triple(13, [&](int z, int y, int x) {
                EXPECT_GE(triple_cube[z][y][x], 1) << "triple " << x << "," << y << "," << z;
                // std::max needs both arguments of one type, and the counter is a uint8_t.
                largest = std::max(largest, int{triple_cube[z][y][x]});
            });
            EXPECT_LE(largest, 5);
        }
    }
}

// The tickets chosen, in the order the passes choose them; the table a run
// leaves must be exactly the one these tickets make.
struct ChosenCase {
    const char *name;
    bool triples;
    int k;
    int n;
    // Numbers must ascend within a ticket, because the later one is taken as the larger index. The
    // order of the tickets themselves does not change the table that is compared.
    std::vector<Ticket> chosen;
};

// In the first case, four tickets with three uncovered pairs each cover 12 of the 15 pairs. The
// pairs 1-6, 2-5 and 3-4 remain; they share no number, so the pass for two uncovered pairs chooses
// nothing and the last pass takes one ticket for each.
const ChosenCase chosen_cases[] = {
    {"pairs k3 n6",
     false,
     3,
     6,
     {{1, 2, 3}, {1, 4, 5}, {2, 4, 6}, {3, 5, 6}, {1, 2, 5}, {1, 2, 6}, {1, 3, 4}}},
    {"pairs k4 n7",
     false,
     4,
     7,
     {{1, 2, 3, 4}, {1, 5, 6, 7}, {2, 3, 5, 6}, {2, 3, 4, 7}, {1, 4, 5, 6}}},
    {"triples k4 n7",
     true,
     4,
     7,
     {{1, 2, 3, 4},
      {1, 2, 5, 6},
      {1, 3, 5, 7},
      {1, 4, 6, 7},
      {2, 3, 6, 7},
      {2, 4, 5, 7},
      {3, 4, 5, 6},
      {1, 2, 3, 5},
      {1, 2, 3, 6},
      {1, 2, 3, 7},
      {1, 2, 4, 5},
      {1, 2, 4, 6},
      {1, 3, 4, 7},
      {1, 5, 6, 7}}},
    {"pairs k4 n13",
     false,
     4,
     13,
     {{1, 2, 3, 4},
      {1, 5, 6, 7},
      {1, 8, 9, 10},
      {1, 11, 12, 13},
      {2, 5, 8, 11},
      {2, 6, 9, 12},
      {2, 7, 10, 13},
      {3, 5, 9, 13},
      {3, 6, 10, 11},
      {3, 7, 8, 12},
      {4, 5, 10, 12},
      {4, 6, 8, 13},
      {4, 7, 9, 11}}},
    {"pairs k10 n13",
     false,
     10,
     13,
     {{1, 2, 3, 4, 5, 6, 7, 8, 9, 10},
      {1, 2, 3, 4, 5, 6, 7, 11, 12, 13},
      {1, 2, 3, 4, 8, 9, 10, 11, 12, 13}}},
    {"triples k10 n13",
     true,
     10,
     13,
     {{1, 2, 3, 4, 5, 6, 7, 8, 9, 10},
      {1, 2, 3, 4, 5, 6, 7, 11, 12, 13},
      {1, 2, 3, 4, 8, 9, 10, 11, 12, 13},
      {1, 5, 6, 7, 8, 9, 10, 11, 12, 13}}},
    {"pairs k=n", false, 5, 5, {{1, 2, 3, 4, 5}}},
    {"triples k=n", true, 6, 6, {{1, 2, 3, 4, 5, 6}}},
};

// Both expected tables are filled whichever kernel ran, so ticket numbers must stay below 30 even
// in a pairs case.
void expect_table_made_by(const ChosenCase &c) {
    int expected_pairs[91][91] = {};
    int expected_triples[30][30][30] = {};
    for (const Ticket &t : c.chosen)
        for (size_t a = 0; a < t.size(); ++a)
            for (size_t b = a + 1; b < t.size(); ++b) {
                // The ticket {1, 2, 3} counts at [2][1], [3][1] and [3][2], and its one triple at
                // [3][2][1].
                ++expected_pairs[t[b]][t[a]];
                for (size_t d = b + 1; d < t.size(); ++d)
                    ++expected_triples[t[d]][t[b]][t[a]];
            }
    // Index 0, the diagonal and the cells with the smaller number first are compared too: they
    // must be zero, which shows that the run cleared them and counted nothing there.
    for (int i = 0; i <= c.n; ++i)
        for (int j = 0; j <= c.n; ++j) {
            if (!c.triples) {
                // A failed ASSERT leaves this function at the first wrong cell, but the calling
                // test goes on with its next placement or case.
                ASSERT_EQ(pair_matrix[i][j], expected_pairs[i][j]) << "[" << i << "][" << j << "]";
                continue;
            }
            for (int l = 0; l <= c.n; ++l)
                ASSERT_EQ(triple_cube[i][j][l], expected_triples[i][j][l])
                    << "[" << i << "][" << j << "][" << l << "]";
        }
}

void run(const ChosenCase &c, int placement = 0) {
    (c.triples ? triple_kernels : pair_kernels)[placement](c.k, c.n);
}

// Every copy of a kernel makes the same choices.
TEST(CoverageKernels, ChooseTheKnownTickets) {
    for (const auto &c : chosen_cases) {
        for (int placement = 0; placement < PLACEMENTS; ++placement) {
            SCOPED_TRACE(testing::Message() << c.name << ", placement " << placement);
            memset(pair_matrix, 0, sizeof pair_matrix);
            memset(triple_cube, 0, sizeof triple_cube);
            run(c, placement);
            expect_table_made_by(c);
        }
    }
}

// The first copies are the kernels themselves, and each copy starts on a
// page of its own, as the toolchain was asked: where a system's linker
// would not align them so, their placements would be the linker's again.
TEST(CoverageKernels, EachCopyStartsOnAPageOfItsOwn) {
    for (const Kernel *kernels : {pair_kernels, triple_kernels})
        for (int placement = 0; placement < PLACEMENTS; ++placement) {
            SCOPED_TRACE(testing::Message() << "placement " << placement);
            // The pad lies inside the function, so the address is the page's start for every
            // placement, while the loops of placement 3, say, lie 3 * 528 = 1584 bytes further on.
            EXPECT_EQ(reinterpret_cast<uintptr_t>(kernels[placement]) % 4096, 0u);
        }
    EXPECT_EQ(reinterpret_cast<uintptr_t>(pair_matrix) % 4096, 0u);
    EXPECT_EQ(reinterpret_cast<uintptr_t>(triple_cube) % 4096, 0u);
}

TEST(CoverageKernels, AFilledTableGivesTheSameRunAndKeepsWhatLiesBeyondThePool) {
    for (const auto &c : chosen_cases) {
        SCOPED_TRACE(c.name);
        // Every counter starts nonzero, so one that the run failed to clear would pass for covered
        // and change the tickets chosen.
        memset(pair_matrix, 0x5a, sizeof pair_matrix);
        memset(triple_cube, 0xa5, sizeof triple_cube);
        run(c);
        expect_table_made_by(c);
        run(c); // a second run repeats the first
        expect_table_made_by(c);
        if (c.triples) {
            // The first cells past the pool must still hold the fill. Reading them needs n + 1 to
            // be a valid index, so n is at most 28 here and 89 for pairs.
            EXPECT_EQ(triple_cube[c.n + 1][1][0], 0xa5);
            EXPECT_EQ(triple_cube[1][1][c.n + 1], 0xa5);
        } else {
            EXPECT_EQ(pair_matrix[c.n + 1][1], 0x5a5a5a5a);
            EXPECT_EQ(pair_matrix[1][c.n + 1], 0x5a5a5a5a);
        }
    }
}

// For k = 3 the target starts at C(3, 3) = 1, so there is one pass, and each candidate is a triple
// no earlier candidate has covered.
TEST(CoverageKernels, SmallestTicketForTriplesChoosesEveryCandidateOnce) {
    cover_triples(3, 13);
    for_each_triple(13, [](int z, int y, int x) { EXPECT_EQ(triple_cube[z][y][x], 1); });
}

} // namespace
