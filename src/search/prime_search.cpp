#include "prime_search.hpp"

#include "vector_units.hpp"

#include <algorithm>
#include <cstddef>
#include <cstring>
#include <iterator>

// Trial division by every divisor from 2 up to the candidate's square root, in ascending
// order, leaving out those that a wheel's primes rule out (wheel.hpp), on the
// widest vector unit that the processor has: each divisor is a 16-bit lane, tested with
// one multiply and one comparison instead of a division (lane_test.hpp says why
// that is exact). The candidates go in blocks of 2^14; for each divisor, the residue of
// the block's first candidate is computed once per run and moved on to the next block by
// one addition and one subtraction where needed.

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

// The tables, and the residues of the block's first candidate beside the inverses, for
// every divisor that any limit needs. They come with the program rather than from the
// heap: a search has all that it needs before it starts, and its caller, which empties the
// result file just before, never meets a search that cannot start for want of memory. They
// are not part of the program's file: the first search fills them whole, whatever its
// limit, so that no search depends on what an earlier one filled, and memory stays flat.
divisor_tables run_tables;
divisor_records run_records;

// One search at a time, as the tables are one: a plain flag, which keeps the program free
// of the standard library's guard of a static variable.
bool tables_filled = false;

void fill_the_tables_once()
{
    if (!tables_filled) {
        fill_divisor_tables(run_tables);
        fill_inverses(run_tables, run_records);
        tables_filled = true;
    }
}

// The vector units, narrowest first, in the order of the enumeration: each one's entry, as
// its own file states it. ARM64 has NEON (Advanced SIMD) on every processor, and any other
// processor the compiler's lowering of the vectors: one unit, no feature to ask for, no
// choice to make.
#define PRIME_SEARCH_UNIT_ENTRY(id) &id##_unit,
const vector_unit_entry* const unit_table[] = {PRIME_SEARCH_UNITS(PRIME_SEARCH_UNIT_ENTRY)};
#undef PRIME_SEARCH_UNIT_ENTRY

const vector_unit_entry& entry_of(vector_unit unit)
{
    return *unit_table[static_cast<std::size_t>(unit)];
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

bool processor_has(vector_unit unit, bool (*has)(processor_feature))
{
    const auto* name = entry_of(unit).features;
#if defined(__x86_64__) || defined(__i386__)
    // Each feature that the unit names, up to the next comma. A name that the search does
    // not know is a feature that it cannot find: the unit is never chosen.
    while (*name != '\0') {
        const auto* end = name + std::strcspn(name, ",");
        const auto length = static_cast<std::size_t>(end - name);
        const auto* feature =
            std::find_if(std::begin(all_processor_features),
                         std::end(all_processor_features), [&](processor_feature f) {
                             return std::strlen(name_of(f)) == length &&
                                    std::strncmp(name_of(f), name, length) == 0;
                         });
        if (feature == std::end(all_processor_features) || !has(*feature)) {
            return false;
        }
        name = *end == ',' ? end + 1 : end;
    }
    return true;
#else
    // No feature to ask for.
    static_cast<void>(has);
    return *name == '\0';
#endif
}

vector_unit widest_vector_unit(bool (*has)(processor_feature))
{
    for (auto unit = std::rbegin(all_vector_units); unit != std::rend(all_vector_units);
         ++unit) {
        if (processor_has(*unit, has)) {
            return *unit;
        }
    }
    return all_vector_units[0];
}

void list_primes(std::int32_t limit, found_prime found)
{
    list_primes_on(widest_vector_unit(), 3, limit, found);
}

void list_primes_on(vector_unit unit, std::int32_t from, std::int32_t limit,
                    found_prime found)
{
    from = std::max(from, std::int32_t{3});
    if (limit <= from) {
        return;
    }
    const auto search = block_search_on(unit);
    const auto first = static_cast<std::uint32_t>(from);
    const auto last = static_cast<std::uint32_t>(limit) - 1;
    // The records that hold the divisors up to the last candidate's square root, whose
    // residues the blocks need.
    const auto records =
        (divisors_up_to(square_root(last)) + record_size - 1) / record_size;
    const auto divisors = records * record_size;
    fill_the_tables_once();
    for (std::size_t i = 0; i < divisors; ++i) {
        run_records.records[i / record_size].residues[i % record_size] =
            static_cast<std::uint16_t>(first % run_tables.divisors[i]);
    }
    candidate_block block{first,       0,    square_root(first), run_records.records,
                          &run_tables, found};
    for (;;) {
        block.count = std::min(last - block.start, block_size - 1) + 1;
        if (!search(block) || last - block.start < block_size) {
            return;
        }
        block.start += block_size;
        block.root = square_root(block.start);
        for (std::size_t i = 0; i < divisors; ++i) {
            auto& residue = run_records.records[i / record_size].residues[i % record_size];
            const std::uint32_t next = residue + run_tables.steps[i];
            const std::uint32_t divisor = run_tables.divisors[i];
            residue = static_cast<std::uint16_t>(next >= divisor ? next - divisor : next);
        }
    }
}
