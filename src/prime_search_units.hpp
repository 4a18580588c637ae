// The search's work on one block of candidates, one function per vector unit, each
// compiled for that unit alone: call one only on a processor that has the unit.
#pragma once

#include <cstdint>

namespace {

// A block holds at most 2^14 consecutive candidates, so that a candidate's offset in its
// block plus its residue modulo a divisor (below 2^16 - 2^14) stays below 2^16.
constexpr std::uint32_t block_size = std::uint32_t{1} << 14;

// The tables reach this many divisors past the last one that a block needs: a unit tries
// its divisors a step of vectors at a time, and the last step may run past that divisor.
constexpr std::uint32_t table_padding = 256;

} // namespace

// The candidates start, ..., start + count - 1 (count at most block_size) and, for the
// divisors first_divisor, first_divisor + 1, ..., the lane test's multipliers (ceil(2^16 /
// d)) and the residues (start mod d), from first_divisor up to last_divisor +
// table_padding. root is the square root of start, rounded down.
struct candidate_block {
    std::uint32_t start;
    std::uint32_t count;
    std::uint32_t root;
    std::uint32_t first_divisor;
    std::uint32_t last_divisor;
    const std::uint16_t* multipliers;
    const std::uint16_t* residues;
    // Receives each candidate that no divisor from first_divisor up to the smaller of its
    // square root and last_divisor divides, in ascending order; returns whether to go on.
    bool (*report)(void* context, std::int32_t candidate);
    void* context;
};

// Each returns false when the report said to stop.
using block_search = bool (*)(const candidate_block& block);
#if defined(__x86_64__) || defined(__i386__)
bool search_block_sse2(const candidate_block& block);
bool search_block_avx2(const candidate_block& block);
bool search_block_avx512(const candidate_block& block);
#elif defined(__aarch64__)
bool search_block_neon(const candidate_block& block);
#else
bool search_block_generic(const candidate_block& block);
#endif

// The unit's function above (declared in prime_search.hpp).
enum class vector_unit;
block_search block_search_on(vector_unit unit);
