#include "reply.hpp"

#include "standard_streams.hpp"

#include <cstddef>
#include <limits>

namespace {

// Standard input as the reply's bytes, a chunk at a time.
struct standard_input_bytes {
    unsigned char buffer[512];
    std::size_t size = 0;
    std::size_t taken = 0;
    bool console = is_console(standard_input);
    bool ended = false;
};

// A console gives what the user has given, a line at a time, or the first part of a line
// longer than the buffer: a chunk that ends in a line end ends its line, a full one may
// have more of it to come, and a shorter one without a line end was ended by Ctrl-D
// (Ctrl-Z on Windows) in place of Enter, which also ends the reply.
bool ends_a_line(const standard_input_bytes& input)
{
    return input.size != 0 && input.buffer[input.size - 1] == '\n';
}

bool line_goes_on(const standard_input_bytes& input)
{
    return input.size == sizeof input.buffer && !ends_a_line(input);
}

bool reply_ended_at_the_console(const standard_input_bytes& input)
{
    return input.console && input.size != 0 && !ends_a_line(input) && !line_goes_on(input);
}

// The next chunk of standard input into the buffer; false at its end or on a failure.
bool read_more(standard_input_bytes& input)
{
    input.size = read_standard_input(input.buffer, sizeof input.buffer);
    input.taken = 0;
    return input.size != 0;
}

int next_byte(standard_input_bytes& input)
{
    if (input.taken == input.size &&
        (input.ended || reply_ended_at_the_console(input) || !read_more(input))) {
        input.ended = true;
        return end_of_reply;
    }
    return input.buffer[input.taken++];
}

// At a console, the rest of the reply's line, which the next program to read the console
// would take otherwise: a pasted line that goes on past the number is not left to run as
// that program's command.
void drop_the_rest_of_the_line(standard_input_bytes& input)
{
    while (input.console && !input.ended && line_goes_on(input) && read_more(input)) {
    }
}

enum class encoding { bytes, utf16_little_endian, utf16_big_endian };

// The reply's next character; a UTF-16 character beyond ASCII is none that a number has.
int next_character(function_ref<int()> next_byte, encoding text)
{
    const int first = next_byte();
    if (text == encoding::bytes || first == end_of_reply) {
        return first;
    }
    const int second = next_byte();
    if (second == end_of_reply) {
        return end_of_reply;
    }
    const int unit =
        text == encoding::utf16_little_endian ? first | second << 8 : first << 8 | second;
    return unit < 0x80 ? unit : 0xFFFF;
}

bool is_space(int character)
{
    return character == ' ' || (character >= '\t' && character <= '\r');
}

bool is_digit(int character)
{
    return character >= '0' && character <= '9';
}

} // namespace

std::optional<std::int32_t> read_limit(function_ref<int()> next_byte)
{
    // The mark, if any, comes first; any other character starting like one is none that
    // a number starts with, and a reply that starts with it is no number either way.
    encoding text = encoding::bytes;
    int character = next_byte();
    if (character == 0xEF) {
        if (next_byte() != 0xBB || next_byte() != 0xBF) {
            return std::nullopt;
        }
        character = next_byte();
    } else if (character == 0xFF || character == 0xFE) {
        const int second = next_byte();
        if (second != (character == 0xFF ? 0xFE : 0xFF)) {
            return std::nullopt;
        }
        text =
            character == 0xFF ? encoding::utf16_little_endian : encoding::utf16_big_endian;
        character = next_character(next_byte, text);
    }

    while (is_space(character)) {
        character = next_character(next_byte, text);
    }
    const bool negative = character == '-';
    if (character == '-' || character == '+') {
        character = next_character(next_byte, text);
    }
    if (!is_digit(character)) {
        return std::nullopt;
    }
    // Gathered as a negative number, whose range reaches one further than the positive.
    constexpr std::int64_t lowest = std::numeric_limits<std::int32_t>::min();
    std::int64_t value = 0;
    for (; is_digit(character); character = next_character(next_byte, text)) {
        value = value * 10 - (character - '0');
        if (value < lowest) {
            return std::nullopt;
        }
    }
    if (!negative) {
        value = -value;
        if (value > std::numeric_limits<std::int32_t>::max()) {
            return std::nullopt;
        }
    }
    return static_cast<std::int32_t>(value);
}

reply read_limit()
{
    standard_input_bytes input;
    const auto limit = read_limit([&input] {
        return next_byte(input);
    });
    drop_the_rest_of_the_line(input);
    return {limit, ends_a_line(input)};
}
