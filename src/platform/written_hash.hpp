#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>

// A 64-bit hash of a stream of bytes, kept as they are written and made again from what is
// read back: the same bytes give the same hash however they were split into writes. It
// takes the bytes as 64-bit little-endian words, the last one padded with zeros, and then
// their count. Each step is a bijection of the state, so a change within one word always
// changes the hash; any other change, or bytes moved, goes unseen only where two 64-bit
// values happen to meet.
struct written_hash {
    std::uint64_t state = 0x243f6a8885a308d3;
    // The bytes that do not yet fill a word, the first in the lowest bits.
    std::uint64_t pending = 0;
    // Their number of bits, a multiple of 8 below 64.
    unsigned pending_bits = 0;
    std::uint64_t size = 0;
};

namespace written_hash_detail {

// Odd, so that the product is a bijection of the factor.
constexpr std::uint64_t multiplier = 0x9e3779b97f4a7c15;

inline std::uint64_t mixed(std::uint64_t state, std::uint64_t word)
{
    // A rotation after the product, so that the high bits, which the product alone keeps
    // to themselves, reach the low ones of the next step.
    const std::uint64_t product = (state ^ word) * multiplier;
    return (product << 29) | (product >> 35);
}

// The unsigned number of its size whose bytes, lowest first, start at bytes.
template <class number> number little_endian_at(const unsigned char* bytes)
{
    number value;
    std::memcpy(&value, bytes, sizeof value);
#if defined(__BYTE_ORDER__) && __BYTE_ORDER__ == __ORDER_BIG_ENDIAN__
    if constexpr (sizeof value == 8) {
        value = __builtin_bswap64(value);
    } else {
        value = __builtin_bswap32(value);
    }
#endif
    return value;
}

inline std::uint64_t word_at(const unsigned char* bytes)
{
    return little_endian_at<std::uint64_t>(bytes);
}

inline std::uint64_t quarter_at(const unsigned char* bytes)
{
    return little_endian_at<std::uint32_t>(bytes);
}

// The first count bytes, 1 to 7, as the low bytes of a word; loads that overlap put the
// same bytes in the same places, which spares a loop over the bytes.
inline std::uint64_t part_word_at(const unsigned char* bytes, std::size_t count)
{
    if (count >= 4) {
        return quarter_at(bytes) | quarter_at(bytes + count - 4) << (8 * (count - 4));
    }
    const std::size_t middle = count / 2;
    return bytes[0] | static_cast<std::uint64_t>(bytes[middle]) << (8 * middle) |
           static_cast<std::uint64_t>(bytes[count - 1]) << (8 * (count - 1));
}

} // namespace written_hash_detail

inline void add_written(written_hash& hash, const char* data, std::size_t size)
{
    using namespace written_hash_detail;
    // The state in locals: the bytes, read as characters, could alias it, and each store
    // to it would otherwise load it all again.
    std::uint64_t state = hash.state;
    std::uint64_t pending = hash.pending;
    const unsigned bits = hash.pending_bits;
    hash.size += size;
    const auto* bytes = reinterpret_cast<const unsigned char*>(data);
    const unsigned char* const end = bytes + size;
    if (bits == 0) {
        // As a file read back comes, in whole words: nothing to shift.
        for (; end - bytes >= 8; bytes += 8) {
            state = mixed(state, word_at(bytes));
        }
    } else {
        // Whole words leave as many bytes pending as there were; a shift by 64 is
        // undefined, hence the shift of what would be none in two steps.
        for (; end - bytes >= 8; bytes += 8) {
            const std::uint64_t word = word_at(bytes);
            state = mixed(state, pending | word << bits);
            pending = (word >> 1) >> (63 - bits);
        }
    }
    const auto rest = static_cast<std::size_t>(end - bytes);
    if (rest != 0) {
        // After a whole word, the rest is the end of the last 8 bytes: one load.
        const std::uint64_t part =
            size >= 8 ? word_at(end - 8) >> (64 - 8 * rest) : part_word_at(bytes, rest);
        const std::uint64_t joined = pending | part << bits;
        const auto joined_bits = static_cast<unsigned>(bits + 8 * rest);
        if (joined_bits < 64) {
            pending = joined;
            hash.pending_bits = joined_bits;
        } else {
            state = mixed(state, joined);
            pending = (part >> 1) >> (63 - bits);
            hash.pending_bits = joined_bits - 64;
        }
    }
    hash.state = state;
    hash.pending = pending;
}

inline std::uint64_t digest(const written_hash& hash)
{
    using namespace written_hash_detail;
    return mixed(mixed(hash.state, hash.pending), hash.size);
}
