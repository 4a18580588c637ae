#include "sieve.hpp"
#include "vector_units.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <iostream>
#include <iterator>
#include <limits>
#include <sstream>
#include <string>
#include <vector>

// Names the unit in the tests' names and messages.
void PrintTo(vector_unit unit, std::ostream* out)
{
    *out << name_of(unit);
}

namespace {

constexpr std::int64_t largest = std::numeric_limits<std::int32_t>::max();

std::vector<std::int32_t> found_primes(vector_unit unit, std::int32_t from,
                                       std::int32_t limit)
{
    std::vector<std::int32_t> primes;
    list_primes_on(unit, from, limit, [&](std::int32_t prime) {
        primes.push_back(prime);
        return true;
    });
    return primes;
}

// The search from from up to one below limit, against the sieve.
void expect_the_sieve_s_primes(vector_unit unit, std::int64_t from, std::int64_t limit)
{
    EXPECT_EQ(found_primes(unit, static_cast<std::int32_t>(from),
                           static_cast<std::int32_t>(limit)),
              sieved_primes(from, limit))
        << "from " << from << " to " << limit;
}

// Every test below runs on each vector unit that this processor has; the processor
// check's own test says which units those are and which it lacks.
std::vector<vector_unit> units_of_this_processor()
{
    std::vector<vector_unit> units;
    for (const auto unit : all_vector_units) {
        if (processor_has(unit)) {
            units.push_back(unit);
        }
    }
    return units;
}

// The unit's name in capitals, as CMake names the unit's tests after its file.
std::string unit_name(const testing::TestParamInfo<vector_unit>& info)
{
    std::string name = name_of(info.param);
    std::transform(name.begin(), name.end(), name.begin(), [](char c) {
        return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c;
    });
    return name;
}

class Search : public testing::TestWithParam<vector_unit> {};
INSTANTIATE_TEST_SUITE_P(VectorUnit, Search, testing::ValuesIn(units_of_this_processor()),
                         unit_name);

TEST_P(Search, FindsCountFirstAndLastForKnownLimits)
{
    struct known_limit {
        std::int32_t limit;
        std::size_t count;
        std::int32_t first;
        std::int32_t last;
    };
    const known_limit cases[] = {
        {std::numeric_limits<std::int32_t>::min(), 0, 0, 0},
        {-7, 0, 0, 0},
        {0, 0, 0, 0},
        {3, 0, 0, 0},
        {4, 1, 3, 3},
        {5, 1, 3, 3},
        {7, 2, 3, 5},
        {8, 3, 3, 7},
        {30, 9, 3, 29},
        {100, 24, 3, 97},
        {1000, 167, 3, 997},
        {100000, 9591, 3, 99991},
        // Of the 78,498, 664,579 and 5,761,455 primes below them, all but 2.
        {1000000, 78497, 3, 999983},
        {10000000, 664578, 3, 9999991},
        {100000000, 5761454, 3, 99999989},
        // The blocks of 2^14 candidates start at 3: the last candidate, 32771, a prime, is
        // the first of a block of its own.
        {32772, 3512, 3, 32771},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.limit);
        const auto primes = found_primes(GetParam(), 3, c.limit);
        ASSERT_EQ(primes.size(), c.count);
        if (c.count > 0) {
            EXPECT_EQ(primes.front(), c.first);
            EXPECT_EQ(primes.back(), c.last);
        }
    }
    EXPECT_EQ(found_primes(GetParam(), 3, 30),
              (std::vector<std::int32_t>{3, 5, 7, 11, 13, 17, 19, 23, 29}));
}

TEST_P(Search, AgreesWithASieveForEveryLimitUpTo3000)
{
    constexpr int largest_limit = 3000;
    const auto primes = sieved_primes(3, largest_limit);
    for (std::int32_t limit = 0; limit <= largest_limit; ++limit) {
        const std::vector<std::int32_t> expected(
            primes.begin(), std::lower_bound(primes.begin(), primes.end(), limit));
        ASSERT_EQ(found_primes(GetParam(), 3, limit), expected) << "limit " << limit;
    }
}

TEST_P(Search, AgreesWithASieveInTheFirstSearchOfAProcess)
{
    // The program searches once. The tests above search many times in one process, where a
    // search could find the tables as an earlier one left them; here each limit is searched
    // in a process of its own, this test's program started afresh for the one search. The
    // limits 200 and 290 take no divisor of the tables or the first, 100000 whole records.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    for (const std::int32_t limit : {200, 290, 100000}) {
        const auto first_search = [unit = GetParam(), limit] {
            const auto expected = sieved_primes(3, limit);
            const auto found = found_primes(unit, 3, limit);
            if (found != expected) {
                std::cerr << found.size() << " primes found, the last "
                          << (found.empty() ? 0 : found.back()) << "; " << expected.size()
                          << " expected\n";
                std::exit(1);
            }
            std::exit(0);
        };
        EXPECT_EXIT(first_search(), testing::ExitedWithCode(0), "") << "limit " << limit;
    }
}

TEST_P(Search, AgreesWithASieveOverRangesOfManyBlocks)
{
    // Each range spans more than two blocks of candidates, so the residues are carried
    // from block to block. The squares and near-squares of primes put the square root
    // inside a step of divisors, at every place in it; the top of the range takes the
    // largest divisors and the largest residues, up to the largest limit, 2^31 - 1.
    constexpr std::int64_t reach = 20000;
    const std::int64_t centres[] = {
        3 + reach,
        std::int64_t{1} << 24,
        std::int64_t{4091} * 4093,
        std::int64_t{4093} * 4093,
        std::int64_t{46309} * 46327,
        std::int64_t{46327} * 46337,
        std::int64_t{46337} * 46337,
        largest - reach,
    };
    for (const auto centre : centres) {
        expect_the_sieve_s_primes(GetParam(), centre - reach, centre + reach);
    }
}

TEST_P(Search, StopsAtOnceWhenFoundSaysSo)
{
    std::vector<std::int32_t> primes;
    list_primes_on(GetParam(), 3, 100, [&](std::int32_t prime) {
        primes.push_back(prime);
        return primes.size() < 4;
    });
    EXPECT_EQ(primes, (std::vector<std::int32_t>{3, 5, 7, 11}));
}

TEST_P(Search, DecidesCandidatesWhoseSmallestFactorIsPastTheWheel)
{
    // Each candidate's smallest factor is the first prime past the wheel or one after it,
    // or one of the primes just below the square root of 2^31, where the divisors end: as
    // a square (the factor is then the last divisor tried) and times the largest prime
    // that keeps the product in 32 bits (the largest residues). With the candidates next
    // to each.
    const std::int64_t candidates[] = {
        17 * 17,
        17 * 126322543,
        19 * 19,
        19 * 113025431,
        23 * 23,
        23 * 93368851,
        29 * 29,
        29 * 74051149,
        31 * 31,
        31 * 69273653,
        37 * 37,
        37 * 58040093,
        17 * 19,
        19 * 23,
        std::int64_t{46309} * 46351,
        std::int64_t{46327} * 46351,
        std::int64_t{46327} * 46337,
        std::int64_t{46337} * 46337,
        largest - 1,
    };
    for (const auto candidate : candidates) {
        expect_the_sieve_s_primes(GetParam(), candidate - 4,
                                  std::min(candidate + 5, largest));
    }
}

TEST_P(Search, DividesExactlyAtTheEdgesOfTheLaneTest)
{
    // Each divisor of the tables up to the largest square root, through the unit's search
    // of one candidate whose square root is that divisor, so that it is the last divisor
    // that counts. Its residue is made x, and every other residue 1, which no divisor
    // divides, except the next divisor's, 0, which divides but comes past the square root.
    // The candidate, the divisor's square, is then found exactly when the divisor does
    // not divide x. The x are those where a wrong inverse or threshold shows: 0; the
    // multiples of the divisor next to the smallest and the largest x that a block can
    // give, that divisor + 2^14 - 2; and the x whose t is one past the divisor's threshold.
    static divisor_records records;
    fill_inverses(compiled_tables, records);
    for (auto& record : records.records) {
        std::fill(std::begin(record.residues), std::end(record.residues), 1);
    }
    const auto residue = [](std::size_t i) -> std::uint16_t& {
        return records.records[i / record_size].residues[i % record_size];
    };
    const auto search = block_search_on(GetParam());
    for (std::size_t i = 0; compiled_tables.divisors[i] <= largest_root; ++i) {
        const std::uint32_t d = compiled_tables.divisors[i];
        const std::uint32_t largest_x = d + block_size - 2;
        const std::uint32_t multiple = largest_x / d * d;
        const std::uint32_t past_threshold = (0xffff / d + 1) * d - 0x10000;
        const std::uint32_t edges[] = {
            0, 1, d - 1, d, d + 1, multiple - 1, multiple, largest_x, past_threshold};
        for (const auto x : edges) {
            residue(i) = static_cast<std::uint16_t>(x);
            residue(i + 1) = 0;
            std::vector<std::int32_t> primes;
            const auto found = [&primes](std::int32_t prime) {
                primes.push_back(prime);
                return true;
            };
            const candidate_block block{d * d, 1, d, records.records, &compiled_tables,
                                        found};
            search(block);
            residue(i) = 1;
            residue(i + 1) = 1;
            ASSERT_EQ(primes.empty(), x % d == 0) << "d = " << d << ", x = " << x;
        }
    }
}

#if defined(__x86_64__) || defined(__i386__)
TEST(VectorUnits, TheSearchDividesOnTheWidestUnitThatTheProcessorHas)
{
    // Named for the reader and for emulated_processors_test.py, which shows what it prints
    // on a processor that qemu emulates. Made-up processors, each with the features it has:
    // a Xeon Phi has AVX512F but not AVX512BW, which the search's 16-bit lanes need on
    // AVX-512.
    std::string had;
    std::string lacked;
    for (const auto unit : all_vector_units) {
        (processor_has(unit) ? had : lacked) += std::string(" ") + name_of(unit);
    }
    std::cout << "This processor has:" << had
              << "\nIt lacks:" << (lacked.empty() ? " none" : lacked) << '\n';
    struct processor {
        const char* kind;
        std::vector<processor_feature> features;
        vector_unit widest;
    };
    using feature = processor_feature;
    const processor processors[] = {
        {"Nehalem", {feature::sse2}, vector_unit::sse2},
        {"Haswell", {feature::sse2, feature::avx2}, vector_unit::avx2},
        {"Xeon Phi", {feature::sse2, feature::avx2, feature::avx512f}, vector_unit::avx2},
        {"Skylake-SP",
         {feature::sse2, feature::avx2, feature::avx512f, feature::avx512bw},
         vector_unit::avx512},
    };
    static const std::vector<processor_feature>* features_of_the_processor = nullptr;
    const auto has = [](processor_feature f) {
        return std::count(features_of_the_processor->begin(),
                          features_of_the_processor->end(), f) != 0;
    };
    for (const auto& p : processors) {
        features_of_the_processor = &p.features;
        EXPECT_EQ(widest_vector_unit(has), p.widest) << p.kind;
    }
}

TEST(ProcessorFeatures, EachHasABitOfTheCpuidWordsOfItsOwn)
{
    // From words with every bit set, each feature must have a bit whose absence takes away
    // that feature alone: two features read from one bit, as AVX512BW from AVX512F's, would
    // choose AVX-512 on a processor without its 16-bit lanes.
    cpuid_words every_bit;
    std::uint32_t cpuid_words::*const words[] = {
        &cpuid_words::leaf1_ecx, &cpuid_words::leaf1_edx, &cpuid_words::leaf7_ebx,
        &cpuid_words::kept_states};
    for (const auto word : words) {
        every_bit.*word = ~std::uint32_t{0};
    }
    for (const auto feature : all_processor_features) {
        ASSERT_TRUE(words_show(every_bit, feature)) << name_of(feature);
        bool own_bit = false;
        for (const auto word : words) {
            for (unsigned bit = 0; bit < 32; ++bit) {
                auto shown = every_bit;
                shown.*word &= ~(std::uint32_t{1} << bit);
                const auto takes_away_this_alone = [&](processor_feature other) {
                    return words_show(shown, other) == (other != feature);
                };
                own_bit = own_bit || std::all_of(std::begin(all_processor_features),
                                                 std::end(all_processor_features),
                                                 takes_away_this_alone);
            }
        }
        EXPECT_TRUE(own_bit) << name_of(feature);
    }
}

TEST(ProcessorFeatures, AreThoseThatTheSystemReports)
{
    // Linux names in /proc/cpuinfo the features that this processor has and whose
    // registers the system keeps. Under an emulator the file is still the machine's:
    // emulated_processors_test.py leaves this test out, and a Windows program, which wine
    // may run on an emulated processor, does not read it.
#ifndef __linux__
    GTEST_SKIP() << "only Linux reports the features in /proc/cpuinfo";
#endif
    std::ifstream cpuinfo("/proc/cpuinfo");
    std::string line;
    while (std::getline(cpuinfo, line) && line.rfind("flags", 0) != 0) {
    }
    if (line.rfind("flags", 0) != 0) {
        GTEST_SKIP() << "no /proc/cpuinfo with the processor's flags here";
    }
    std::istringstream words(line.substr(line.find(':') + 1));
    const std::vector<std::string> flags{std::istream_iterator<std::string>(words), {}};
    for (const auto feature : all_processor_features) {
        EXPECT_EQ(this_processor_has(feature),
                  std::count(flags.begin(), flags.end(), name_of(feature)) != 0)
            << name_of(feature);
    }
}
#endif

} // namespace
