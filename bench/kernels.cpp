#include "kernels.h"

// A test build counts the candidates the passes evaluate, and the runs of
// each copy; the program's
// own build has nothing here, and measures the kernels as they are.
#ifdef KRUV_COUNT_CANDIDATES
uint64_t candidates_evaluated;
uint64_t runs_by_placement[PLACEMENTS];
#define COUNT_CANDIDATE() ++candidates_evaluated
#define COUNT_RUN(placement) ++runs_by_placement[placement]
#else
#define COUNT_CANDIDATE()
#define COUNT_RUN(placement)
#endif

// On pages of their own, as the kernels' code is: where they lie is the
// same in every build.
alignas(4096) int32_t pair_matrix[91][91];
alignas(4096) uint8_t triple_cube[30][30][30];

uint32_t binomial_int(int32_t a, int32_t b) {
    uint32_t product = 1;
    int32_t low = a - b + 1;
    int32_t factor = a;
    do {
        product *= static_cast<uint32_t>(factor);
        --factor;
    } while (factor >= low);
    int32_t divisor = b;
    do {
        product /= static_cast<uint32_t>(divisor);
        --divisor;
    } while (divisor > 1);
    return product;
}

namespace {

constexpr int LEVELS = 10;

// The levels, and the indices that walk them, count at the width of an
// address: they index the tables, and a 32-bit index would be widened at
// every read on a 64-bit target. A 32-bit target makes the same code as
// with 32-bit counters.
using Level = intptr_t;

// Level i (1..10) runs to n - i + 1 when it holds a number of the ticket;
// the levels above k make a single iteration.
void fix_level_bounds(Level bound[LEVELS + 1], int32_t k, int32_t n) {
    for (int32_t i = 1; i <= LEVELS; ++i)
        bound[i] = i <= k ? n - i + 1 : 1;
}

// Each copy starts on a page and jumps over a pad of its placement's bytes
// (a jump of fixed size, whatever the pad) into the loops, which lie as far
// into the page as the pad is long. Inside, the layout is fixed by the
// measured code's own options (CMakeLists.txt), so that the copies differ
// in where they lie and nothing else.
#define PLACED_KERNEL __attribute__((aligned(4096), noinline))
template <int Placement> __attribute__((always_inline)) inline void skip_placement_pad() {
    asm volatile(".byte 0xe9\n\t.long %c0\n\t.if %c0\n\t.skip %c0, 0xcc\n\t.endif"
                 :
                 : "i"(Placement * PLACEMENT_STEP)
                 : "memory");
}

} // namespace

// The ten levels are nested whatever k is: c[k] holds the smallest number of
// the candidate, c[1] the largest, and each level inside level k starts one
// above the level outside it. Level 10 never lies inside level k.
#define FOR_EACH_CANDIDATE(c, bound, k)                                                            \
    for (c[10] = 1; c[10] <= bound[10]; ++c[10])                                                   \
        for (c[9] = 9 < k ? c[10] + 1 : 1; c[9] <= bound[9]; ++c[9])                               \
            for (c[8] = 8 < k ? c[9] + 1 : 1; c[8] <= bound[8]; ++c[8])                            \
                for (c[7] = 7 < k ? c[8] + 1 : 1; c[7] <= bound[7]; ++c[7])                        \
                    for (c[6] = 6 < k ? c[7] + 1 : 1; c[6] <= bound[6]; ++c[6])                    \
                        for (c[5] = 5 < k ? c[6] + 1 : 1; c[5] <= bound[5]; ++c[5])                \
                            for (c[4] = 4 < k ? c[5] + 1 : 1; c[4] <= bound[4]; ++c[4])            \
                                for (c[3] = 3 < k ? c[4] + 1 : 1; c[3] <= bound[3]; ++c[3])        \
                                    for (c[2] = 2 < k ? c[3] + 1 : 1; c[2] <= bound[2]; ++c[2])    \
                                        for (c[1] = c[2] + 1; c[1] <= bound[1]; ++c[1])

// Each run starts from a table cleared over the pool; what lies beyond is
// left as it was. A candidate's counters are read and incremented in the
// order of its numbers' levels, p before q before r.
template <int Placement> PLACED_KERNEL void cover_pairs_placed(int32_t k, int32_t n) {
    skip_placement_pad<Placement>();
    COUNT_RUN(Placement);
    for (int32_t i = 0; i <= n; ++i)
        for (int32_t j = 0; j <= n; ++j)
            pair_matrix[i][j] = 0;

    int32_t target = k * (k - 1) / 2;
    Level c[LEVELS + 1];
    Level bound[LEVELS + 1];
    fix_level_bounds(bound, k, n);
    const Level levels = k;

    for (; target >= 1; --target) {
        FOR_EACH_CANDIDATE(c, bound, k) {
            COUNT_CANDIDATE();
            int32_t uncovered = 0;
            for (Level p = 1; p < levels; ++p)
                for (Level q = p + 1; q <= levels; ++q)
                    if (pair_matrix[c[p]][c[q]] == 0)
                        ++uncovered;
            if (uncovered == target)
                for (Level p = 1; p < levels; ++p)
                    for (Level q = p + 1; q <= levels; ++q)
                        ++pair_matrix[c[p]][c[q]];
        }
    }
}

template <int Placement> PLACED_KERNEL void cover_triples_placed(int32_t k, int32_t n) {
    skip_placement_pad<Placement>();
    COUNT_RUN(Placement);
    for (int32_t i = 0; i <= n; ++i)
        for (int32_t j = 0; j <= n; ++j)
            for (int32_t l = 0; l <= n; ++l)
                triple_cube[i][j][l] = 0;

    int32_t target = static_cast<int32_t>(binomial_int(k, 3));
    Level c[LEVELS + 1];
    Level bound[LEVELS + 1];
    fix_level_bounds(bound, k, n);
    const Level levels = k;

    for (; target >= 1; --target) {
        FOR_EACH_CANDIDATE(c, bound, k) {
            COUNT_CANDIDATE();
            int32_t uncovered = 0;
            for (Level p = 1; p < levels - 1; ++p)
                for (Level q = p + 1; q < levels; ++q)
                    for (Level r = q + 1; r <= levels; ++r)
                        if (triple_cube[c[p]][c[q]][c[r]] == 0)
                            ++uncovered;
            if (uncovered == target)
                for (Level p = 1; p < levels - 1; ++p)
                    for (Level q = p + 1; q < levels; ++q)
                        for (Level r = q + 1; r <= levels; ++r)
                            ++triple_cube[c[p]][c[q]][c[r]];
        }
    }
}

// Every copy of a kernel, in the order of their placements.
#define PLACED_COPIES(kernel)                                                                      \
    kernel<0>, kernel<1>, kernel<2>, kernel<3>, kernel<4>, kernel<5>, kernel<6>, kernel<7>
static_assert(PLACEMENTS == 8, "PLACED_COPIES lists eight copies");

const Kernel pair_kernels[PLACEMENTS] = {PLACED_COPIES(cover_pairs_placed)};
const Kernel triple_kernels[PLACEMENTS] = {PLACED_COPIES(cover_triples_placed)};

void cover_pairs(int32_t k, int32_t n) {
    cover_pairs_placed<0>(k, n);
}

void cover_triples(int32_t k, int32_t n) {
    cover_triples_placed<0>(k, n);
}
