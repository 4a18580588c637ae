#include "reply.hpp"

#include <gtest/gtest.h>

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>

namespace {

// Saved by Windows editors: with a UTF-8 byte-order mark (Notepad), or as UTF-16 with its
// mark (PowerShell's >), little or big endian.
const std::string utf8_mark = "\xEF\xBB\xBF";
const std::string utf16_le_mark = "\xFF\xFE";
const std::string utf16_be_mark = "\xFE\xFF";

std::string utf16_le(const std::string& ascii)
{
    std::string units;
    for (const char character : ascii) {
        units += {character, '\0'};
    }
    return units;
}

std::string utf16_be(const std::string& ascii)
{
    std::string units;
    for (const char character : ascii) {
        units += {'\0', character};
    }
    return units;
}

// The limit read from the reply's bytes, which end where the string ends.
std::optional<std::int32_t> read(const std::string& reply)
{
    std::size_t taken = 0;
    return read_limit([&]() -> int {
        if (taken == reply.size()) {
            return end_of_reply;
        }
        return static_cast<unsigned char>(reply[taken++]);
    });
}

struct reply_case {
    std::string reply;
    std::optional<std::int32_t> limit;
};

template <std::size_t count> void expect_limits(const reply_case (&cases)[count])
{
    for (const auto& c : cases) {
        SCOPED_TRACE(::testing::PrintToString(c.reply));
        EXPECT_EQ(read(c.reply), c.limit);
    }
}

TEST(Reply, ReadsANumberAsAStreamDoes)
{
    const reply_case cases[] = {
        {"10\n", 10},
        {"5", 5},
        {"0\n", 0},
        {"-5\n", -5},
        {"\n\n \t17abc\n", 17},
        {" +17\n", 17},
        {"\r\n\v\f30x", 30},
        {"007\n", 7},
        {"2147483647\n", 2147483647},
        {"-2147483648\n", std::int32_t{-2147483647} - 1},
        {"-0\n", 0},
    };
    expect_limits(cases);
}

TEST(Reply, ReadsAReplySavedByAWindowsEditor)
{
    const reply_case cases[] = {
        {utf8_mark + "17\r\n", 17},
        {utf16_le_mark + utf16_le("\r\n -17\r\n"), -17},
        {utf16_le_mark + utf16_le("\t+100\r\n"), 100},
        {utf16_be_mark + utf16_be("30x\n"), 30},
        // A character beyond ASCII ends the number as any other that is no digit.
        {utf16_le_mark + utf16_le("12") + "\x65\x06", 12},
    };
    expect_limits(cases);
}

TEST(Reply, GivesNothingForAReplyWithoutAWholeNumberInRange)
{
    const reply_case cases[] = {
        {"abc\n", std::nullopt},
        {"", std::nullopt},
        {"\n  \n", std::nullopt},
        {"-\n", std::nullopt},
        {"+\n", std::nullopt},
        {"- 5\n", std::nullopt},
        {"+-5\n", std::nullopt},
        {"2147483648\n", std::nullopt},
        {"-2147483649\n", std::nullopt},
        {"99999999999999999999\n", std::nullopt},
        // A mark only at the start, and whole.
        {" " + utf8_mark + "5\n", std::nullopt},
        {utf8_mark + utf8_mark + "5\n", std::nullopt},
        {"\xEF\xBB"
         "5\n",
         std::nullopt},
        {utf8_mark, std::nullopt},
        // A UTF-16 reply of whole units, its digits ASCII, in the order of its mark.
        {utf16_le_mark + "5", std::nullopt},
        {utf16_le_mark + "\x65\x06\n", std::nullopt},
        {utf16_be_mark + utf16_be("2147483648\n"), std::nullopt},
        {utf16_le_mark + utf16_be("5\n"), std::nullopt},
        {"\xFF\xFF" + utf16_le("5\n"), std::nullopt},
        // A unit beyond ASCII whose low byte is a digit: U+0131, then 00.
        {std::string("\xFF\xFE\x31\x01\x30\x00\x30\x00\x0A\x00", 10), std::nullopt},
        // Bytes 0D 0A within the units, read as they are, not as a line end.
        {std::string("\xFF\xFE\x0D\x0A\x00\x35\x00", 7), std::nullopt},
        {std::string("\xFE\xFF\x00\x0D\x0A\x00\x35", 7), std::nullopt},
        {std::string("\xFF\xFE\x20\x00\x0D\x0A\x00\x37\x00", 9), std::nullopt},
        {std::string("\xFE\xFF\x00\x20\x00\x0D\x0A\x00\x37", 9), std::nullopt},
    };
    expect_limits(cases);
}

} // namespace
