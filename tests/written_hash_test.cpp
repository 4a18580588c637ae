#include "written_hash.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace {

// Lines as the result file holds them, 3 to 1,006 bytes long, so that a change falls on
// every place of a word and on a last word of every length.
std::string lines_of_primes(std::size_t size)
{
    std::string lines;
    for (int candidate = 3; lines.size() < size; candidate += 2) {
        bool prime = true;
        for (int divisor = 3; divisor * divisor <= candidate; divisor += 2) {
            prime = prime && candidate % divisor != 0;
        }
        if (prime) {
            lines += std::to_string(candidate) + "\n";
        }
    }
    return lines.substr(0, size);
}

std::uint64_t hash_of(const std::string& bytes, const std::vector<std::size_t>& write_sizes)
{
    written_hash hash;
    std::size_t at = 0;
    for (std::size_t i = 0; at < bytes.size(); ++i) {
        const std::size_t size =
            std::min(write_sizes[i % write_sizes.size()], bytes.size() - at);
        add_written(hash, bytes.data() + at, size);
        at += size;
    }
    return digest(hash);
}

std::uint64_t hash_of(const std::string& bytes)
{
    return hash_of(bytes, {bytes.size() + 1});
}

const std::vector<std::size_t> sizes = {1, 2, 3, 7, 8, 9, 15, 16, 17, 100, 1006};

TEST(WrittenHash, SplitIntoWritesOfAnySizeGivesTheHashOfTheWhole)
{
    const std::vector<std::vector<std::size_t>> splits = {
        {1}, {3}, {7}, {8}, {9}, {11}, {3, 5, 11, 1}, {16, 1}, {13, 2, 8, 64}, {131072}};
    for (const std::size_t size : sizes) {
        const std::string bytes = lines_of_primes(size);
        for (const auto& split : splits) {
            EXPECT_EQ(hash_of(bytes, split), hash_of(bytes)) << size << " bytes";
        }
    }
}

TEST(WrittenHash, TheSameBytesGiveTheSameHashAndOthersAnother)
{
    // A byte changed, as an editor saving in place or dd conv=notrunc leaves it; two bytes
    // swapped; the same bytes in another order; and the same bytes with another length.
    struct change {
        const char* name;
        // The size that the change needs: two bytes, or two words.
        std::size_t needs;
        std::string (*changed)(std::string);
    };
    const change changes[] = {
        {"first byte", 1,
         [](std::string s) {
             return s[0] = '9', s;
         }},
        {"middle byte", 1,
         [](std::string s) {
             return s[s.size() / 2] ^= 1, s;
         }},
        {"last byte", 1,
         [](std::string s) {
             return s.back() = '\0', s;
         }},
        {"top bit of a byte", 1,
         [](std::string s) {
             return s[s.size() / 3] ^= static_cast<char>(0x80), s;
         }},
        {"top bits of two words", 16,
         [](std::string s) {
             s[7] ^= static_cast<char>(0x80);
             return s.back() ^= static_cast<char>(0x80), s;
         }},
        {"first two bytes swapped", 2,
         [](std::string s) {
             return std::swap(s[0], s[1]), s;
         }},
        {"bytes swapped across words", 16,
         [](std::string s) {
             return std::swap(s[2], s[s.size() - 2]), s;
         }},
        {"first and last word swapped", 16,
         [](std::string s) {
             std::swap_ranges(s.begin(), s.begin() + 8, s.end() - 8);
             return s;
         }},
        {"a zero added", 0,
         [](std::string s) {
             return s + '\0';
         }},
        {"last byte gone", 1,
         [](std::string s) {
             return s.pop_back(), s;
         }},
    };
    for (const std::size_t size : sizes) {
        const std::string bytes = lines_of_primes(size);
        EXPECT_EQ(hash_of(bytes), hash_of(std::string(bytes)));
        for (const auto& c : changes) {
            if (size < c.needs) {
                continue;
            }
            const std::string changed = c.changed(bytes);
            ASSERT_NE(changed, bytes) << c.name << ", " << size << " bytes";
            EXPECT_NE(hash_of(changed), hash_of(bytes))
                << c.name << ", " << size << " bytes";
            EXPECT_NE(hash_of(changed, {3, 8}), hash_of(bytes)) << c.name << ", " << size;
        }
    }
}

// The inverse of an odd number modulo 2^64, by Newton's iteration, each step of which
// doubles the low bits that are right.
std::uint64_t inverse_of(std::uint64_t odd)
{
    std::uint64_t inverse = odd;
    for (int step = 0; step < 6; ++step) {
        inverse *= 2 - odd * inverse;
    }
    return inverse;
}

std::string little_endian_bytes(std::uint64_t word)
{
    std::string bytes;
    for (int byte = 0; byte < 8; ++byte) {
        bytes += static_cast<char>(word >> (8 * byte));
    }
    return bytes;
}

TEST(WrittenHash, AChangeWithinOneWordAlwaysChangesIt)
{
    // The words most alike for the step are those whose products with the state differ
    // in a single bit: a step that lost any bit of the product would let two of them
    // meet. For each bit, and a table of words, as the first word and after another one.
    using written_hash_detail::multiplier;
    ASSERT_EQ(inverse_of(multiplier) * multiplier, 1U);
    const std::uint64_t words[] = {0, 1, 0x0a37330a35330a33, 0x8000000000000000,
                                   0xffffffffffffffff};
    for (const std::string& before : {std::string(), lines_of_primes(8)}) {
        written_hash hash;
        add_written(hash, before.data(), before.size());
        for (const std::uint64_t word : words) {
            const std::uint64_t product = (hash.state ^ word) * multiplier;
            for (int bit = 0; bit < 64; ++bit) {
                const std::uint64_t other =
                    ((product ^ std::uint64_t{1} << bit) * inverse_of(multiplier)) ^
                    hash.state;
                EXPECT_NE(hash_of(before + little_endian_bytes(word)),
                          hash_of(before + little_endian_bytes(other)))
                    << before.size() << " bytes before, word " << word << ", bit " << bit;
            }
        }
    }
}

TEST(WrittenHash, NothingWrittenDiffersFromAZero)
{
    EXPECT_NE(hash_of(""), hash_of(std::string(1, '\0')));
    EXPECT_EQ(digest(written_hash{}), hash_of(""));
}

} // namespace
