#include "prime_search.hpp"

#include "prime_search_lane.hpp"
#include "prime_search_units.hpp"

#include <algorithm>
#include <cstddef>
#include <iterator>

// Trial division by every divisor from 2 up to the candidate's square root, in ascending
// order, on the widest vector unit that the processor has: each divisor is a 16-bit lane,
// tested with a multiply-high and a multiply instead of a division
// (prime_search_lane.hpp says why that is exact). The candidates go in blocks of 2^14;
// for each divisor, the lane test's multiplier is computed once per run, and the residue
// of the block's first candidate once per block, from the last block's by one addition and
// one subtraction where needed.

namespace {

// Rounded down, bit by bit in whole numbers: the search takes no floating point at all,
// which on the 32-bit target would be the x87 unit's.
std::uint32_t square_root(std::uint32_t n)
{
    std::uint32_t root = 0;
    for (std::uint32_t bit = std::uint32_t{1} << 15; bit != 0; bit >>= 1) {
        const auto trial = root | bit;
        if (trial * trial <= n) {
            root = trial;
        }
    }
    return root;
}

// The largest divisor that any limit needs: the square root of 2^31 - 1, rounded down.
constexpr std::uint32_t largest_divisor = 46340;
// Entries for the divisors from 2 up to the largest and the padding past it.
constexpr std::size_t table_size = largest_divisor + table_padding - 1;

// The search's tables, for every divisor that any limit needs, each aligned to 64 bytes,
// the width of the widest vector, so that no vector's load straddles two cache lines. They
// come with the program rather than from the heap: a search has all that it needs before
// it starts, and its caller, which empties the result file just before, never meets a
// search that cannot start for want of memory. Memory stays flat whatever the limit.
alignas(64) std::uint16_t run_multipliers[table_size];
alignas(64) std::uint16_t run_residues[table_size];
alignas(64) std::uint16_t run_steps[table_size];

// Fills the lane test's multipliers and the residues of candidate for the divisors
// first_divisor up to last_divisor + table_padding; returns how many there are.
std::size_t fill_tables(std::uint32_t candidate, std::uint32_t first_divisor,
                        std::uint32_t last_divisor, std::uint16_t* multiplier,
                        std::uint16_t* residue, candidate_block& block)
{
    const std::size_t count = last_divisor + table_padding - first_divisor + 1;
    for (std::size_t i = 0; i < count; ++i) {
        const auto divisor = static_cast<std::uint32_t>(first_divisor + i);
        multiplier[i] = lane_multiplier(divisor);
        residue[i] = static_cast<std::uint16_t>(candidate % divisor);
    }
    block.multipliers = multiplier;
    block.residues = residue;
    return count;
}

bool report_to_action(void* action, std::int32_t prime)
{
    return (*static_cast<const report_action*>(action))(prime);
}

bool note_no_divisor(void* no_divisor, std::int32_t)
{
    *static_cast<bool*>(no_divisor) = true;
    return true;
}

// The vector units, narrowest first, in the order of the enumeration: each one's name, the
// processor features that it needs, how to ask the processor for them, and its search.
// GCC's processor check counts AVX2 and AVX-512 only where the operating system has
// enabled their registers (XCR0, read with XGETBV), not merely where the processor has
// them. The search's 16-bit lanes on AVX-512 need AVX512BW besides the foundation. ARM64
// has NEON (Advanced SIMD) on every processor, and any other processor the compiler's
// lowering of the vectors: one unit, no choice to make.
struct unit_entry {
    vector_unit unit;
    const char* name;
    const char* features;
    bool (*processor_has)();
    block_search search;
};

#if defined(__x86_64__) || defined(__i386__)
constexpr unit_entry unit_table[] = {
    {vector_unit::sse2, "SSE2", "sse2",
     [] {
         return __builtin_cpu_supports("sse2") != 0;
     },
     search_block_sse2},
    {vector_unit::avx2, "AVX2", "avx2",
     [] {
         return __builtin_cpu_supports("avx2") != 0;
     },
     search_block_avx2},
    {vector_unit::avx512, "AVX-512", "avx512f,avx512bw",
     [] {
         return __builtin_cpu_supports("avx512f") != 0 &&
                __builtin_cpu_supports("avx512bw") != 0;
     },
     search_block_avx512},
};

void ask_the_processor()
{
    __builtin_cpu_init();
}
#elif defined(__aarch64__)
constexpr unit_entry unit_table[] = {
    {vector_unit::neon, "NEON", "asimd",
     [] {
         return true;
     },
     search_block_neon},
};

void ask_the_processor()
{
}
#else
constexpr unit_entry unit_table[] = {
    {vector_unit::generic, "generic", "",
     [] {
         return true;
     },
     search_block_generic},
};

void ask_the_processor()
{
}
#endif

constexpr bool in_the_order_of_the_enumeration()
{
    for (std::size_t i = 0; i < std::size(unit_table); ++i) {
        if (static_cast<std::size_t>(unit_table[i].unit) != i) {
            return false;
        }
    }
    return std::size(unit_table) == std::size(all_vector_units);
}
static_assert(in_the_order_of_the_enumeration());

const unit_entry& entry_of(vector_unit unit)
{
    return unit_table[static_cast<std::size_t>(unit)];
}

} // namespace

block_search block_search_on(vector_unit unit)
{
    return entry_of(unit).search;
}

const char* name_of(vector_unit unit)
{
    return entry_of(unit).name;
}

const char* features_of(vector_unit unit)
{
    return entry_of(unit).features;
}

bool processor_has(vector_unit unit)
{
    ask_the_processor();
    return entry_of(unit).processor_has();
}

vector_unit widest_vector_unit()
{
    for (auto entry = std::rbegin(unit_table); entry != std::rend(unit_table); ++entry) {
        if (processor_has(entry->unit)) {
            return entry->unit;
        }
    }
    return unit_table[0].unit;
}

// The divisors are tried 1024 at a time, each time with tables of their own, so that a
// candidate with a small divisor costs no table up to its square root.
bool is_prime_on(vector_unit unit, std::int32_t candidate)
{
    constexpr std::uint32_t divisors_at_a_time = 1024;
    const auto search = block_search_on(unit);
    const auto n = static_cast<std::uint32_t>(candidate);
    const auto root = square_root(n);
    alignas(64) std::uint16_t multipliers[divisors_at_a_time + table_padding];
    alignas(64) std::uint16_t residues[divisors_at_a_time + table_padding];
    bool no_divisor = true;
    for (std::uint32_t first = 2; first <= root && no_divisor;
         first += divisors_at_a_time) {
        const auto last = std::min(first + divisors_at_a_time - 1, root);
        candidate_block block{
            n, 1, root, first, last, nullptr, nullptr, note_no_divisor, &no_divisor};
        fill_tables(n, first, last, multipliers, residues, block);
        no_divisor = false;
        search(block);
    }
    return no_divisor;
}

void list_primes(std::int32_t limit, const report_action& report)
{
    list_primes_on(widest_vector_unit(), 3, limit, report);
}

void list_primes_on(vector_unit unit, std::int32_t from, std::int32_t limit,
                    const report_action& report)
{
    from = std::max(from, std::int32_t{3});
    if (limit <= from) {
        return;
    }
    const auto search = block_search_on(unit);
    const auto first = static_cast<std::uint32_t>(from);
    const auto last = static_cast<std::uint32_t>(limit) - 1;
    const auto last_divisor = std::max(square_root(last), std::uint32_t{2});
    candidate_block block{first,
                          0,
                          square_root(first),
                          2,
                          last_divisor,
                          nullptr,
                          nullptr,
                          report_to_action,
                          const_cast<report_action*>(&report)};
    const auto count =
        fill_tables(first, 2, last_divisor, run_multipliers, run_residues, block);
    // What a block adds to each residue: block_size mod d.
    for (std::size_t i = 0; i < count; ++i) {
        run_steps[i] = static_cast<std::uint16_t>(block_size % (i + 2));
    }
    for (;;) {
        block.count = std::min(last - block.start, block_size - 1) + 1;
        if (!search(block) || last - block.start < block_size) {
            return;
        }
        block.start += block_size;
        block.root = square_root(block.start);
        for (std::size_t i = 0; i < count; ++i) {
            const auto divisor = static_cast<std::uint32_t>(i + 2);
            const std::uint32_t next = run_residues[i] + run_steps[i];
            run_residues[i] =
                static_cast<std::uint16_t>(next >= divisor ? next - divisor : next);
        }
    }
}
