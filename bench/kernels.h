// The greedy coverage kernels whose speed the program measures.
#pragma once

#include <cstdint>

// Counter of the pair {x, y}, x < y, is pair_matrix[y][x].
extern int32_t pair_matrix[91][91];
// Counter of the triple {x, y, z}, x < y < z, is triple_cube[z][y][x].
extern uint8_t triple_cube[30][30][30];

uint32_t binomial_int(int32_t a, int32_t b);

// One run each: choose tickets of k numbers from 1..n, most uncovered pairs
// (triples) first, until every pair (triple) of the pool is covered.
// Require 3 <= k <= 10, k <= n, and n <= 90 (pairs) or n <= 29 (triples).
void cover_pairs(int32_t k, int32_t n);
void cover_triples(int32_t k, int32_t n);

// The speed of these short, branchy loops moves with where their code lies
// by a fifth or more. So each kernel is also given in PLACEMENTS copies of
// the same loops, each on a page of its own and starting PLACEMENT_STEP
// bytes further into it than the one before, and a measurement spreads its
// runs over all of them. cover_pairs and cover_triples are the first.
constexpr int PLACEMENTS = 8;
constexpr int PLACEMENT_STEP = 528; // 16 bytes further into a cache line, 512 into the page
using Kernel = void (*)(int32_t k, int32_t n);
extern const Kernel pair_kernels[PLACEMENTS];
extern const Kernel triple_kernels[PLACEMENTS];
