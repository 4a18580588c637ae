// The search's work on one block of candidates, one function per vector unit, each
// compiled for that unit alone: call one only on a processor that has the unit.
#pragma once

#include "function_ref.hpp"
#include "prime_search_wheel.hpp"

#include <cstdint>

// The candidates start up to start + count - 1 (count at most block_size), to be decided
// by the wheel's primes and the divisors of the tables up to each candidate's square root.
struct candidate_block {
    std::uint32_t start = 0;
    std::uint32_t count = 0;
    // The square root of start, rounded down.
    std::uint32_t root = 0;
    // The residues of start modulo the tables' divisors, as far as the block needs: up to
    // the record of the divisor past the last candidate's square root.
    const divisor_record* records = nullptr;
    const divisor_tables* tables = nullptr;
    // Receives each candidate that no divisor up to its square root divides, in ascending
    // order; returns whether to go on.
    function_ref<bool(std::int32_t candidate)> report;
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
