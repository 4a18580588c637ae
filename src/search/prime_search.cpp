#include "prime_search.hpp"

#include "vector_units.hpp"

#include <algorithm>
#if defined(__x86_64__) || defined(__i386__)
#include <cpuid.h>
#endif
#include <cstddef>
#include <cstring>
#include <iterator>

// Trial division by every divisor from 2 up to the candidate's square root, in ascending
// order, leaving out those that a wheel's primes rule out (prime_search_wheel.hpp), on the
// widest vector unit that the processor has: each divisor is a 16-bit lane, tested with
// one multiply and one comparison instead of a division (prime_search_lane.hpp says why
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

#if defined(__x86_64__) || defined(__i386__)
namespace {

// Where the processor reports each feature, in the order of the enumeration: a bit of
// CPUID's words, and the register states that the system must keep for its registers
// (XCR0): none for SSE2, whose registers every x86-64 system and Windows keep; SSE's and
// AVX's (bits 1, 2) for AVX2; and for AVX-512 also the mask registers', the upper halves'
// of the first 16 registers and the upper 16 registers' (bits 5, 6, 7). The search's 16-bit
// lanes on AVX-512 need AVX512BW besides the foundation, AVX512F, which a Xeon Phi has
// alone: each is asked for by its own bit.
struct feature_bit {
    processor_feature feature;
    const char* name;
    std::uint32_t processor_report::*word;
    unsigned bit;
    std::uint32_t states;
};
constexpr std::uint32_t avx_states = 0x6;
constexpr std::uint32_t avx512_states = 0xe6;
constexpr feature_bit feature_bits[] = {
    {processor_feature::sse2, "sse2", &processor_report::leaf1_edx, 26, 0},
    {processor_feature::avx2, "avx2", &processor_report::leaf7_ebx, 5, avx_states},
    {processor_feature::avx512f, "avx512f", &processor_report::leaf7_ebx, 16,
     avx512_states},
    {processor_feature::avx512bw, "avx512bw", &processor_report::leaf7_ebx, 30,
     avx512_states},
};

constexpr bool features_in_the_order_of_the_enumeration()
{
    for (std::size_t i = 0; i < std::size(feature_bits); ++i) {
        if (feature_bits[i].feature != all_processor_features[i]) {
            return false;
        }
    }
    return std::size(feature_bits) == std::size(all_processor_features);
}
static_assert(features_in_the_order_of_the_enumeration());

// Whether the system says which register states it keeps: CPUID.1:ECX.OSXSAVE.
constexpr std::uint32_t system_says_its_states = std::uint32_t{1} << 27;

} // namespace

processor_report this_processor_s_report()
{
    processor_report report;
    unsigned a = 0;
    unsigned b = 0;
    unsigned c = 0;
    unsigned d = 0;
    if (__get_cpuid(1, &a, &b, &c, &d) != 0) {
        report.leaf1_ecx = c;
        report.leaf1_edx = d;
    }
    if (__get_cpuid_count(7, 0, &a, &b, &c, &d) != 0) {
        report.leaf7_ebx = b;
    }
    if ((report.leaf1_ecx & system_says_its_states) != 0) {
        // XCR0, which the intrinsic would read only in code compiled for XSAVE.
        __asm__("xgetbv" : "=a"(a), "=d"(d) : "c"(0));
        report.kept_states = a;
    }
    return report;
}

bool reports(const processor_report& report, processor_feature feature)
{
    const auto& entry = feature_bits[static_cast<std::size_t>(feature)];
    return ((report.*entry.word >> entry.bit) & 1) != 0 &&
           (report.kept_states & entry.states) == entry.states;
}

const char* name_of(processor_feature feature)
{
    return feature_bits[static_cast<std::size_t>(feature)].name;
}

namespace {

// Read once per run: a hypervisor answers CPUID itself, in microseconds, which a small
// search would feel. One search at a time, as the tables: a plain flag.
processor_report read_report;
bool report_read = false;

} // namespace

bool this_processor_has(processor_feature feature)
{
    if (!report_read) {
        read_report = this_processor_s_report();
        report_read = true;
    }
    return reports(read_report, feature);
}
#else
bool this_processor_has(processor_feature)
{
    return false;
}
#endif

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

void list_primes(std::int32_t limit, prime_report report)
{
    list_primes_on(widest_vector_unit(), 3, limit, report);
}

void list_primes_on(vector_unit unit, std::int32_t from, std::int32_t limit,
                    prime_report report)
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
    candidate_block block{first,       0,     square_root(first), run_records.records,
                          &run_tables, report};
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
