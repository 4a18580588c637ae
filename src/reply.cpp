#include "reply.hpp"

#include <cerrno>
#include <cstddef>
#include <limits>

#ifdef _WIN32
#include <fcntl.h>
#include <io.h>
#else
#include "posix_calls.hpp"

#include <unistd.h>
#endif

namespace {

// Standard input, read by the program itself rather than through the C runtime, which on
// Windows would turn each carriage return and line feed into a line feed, also inside a
// reply in UTF-16, and so shift every character after it.
struct standard_input_bytes {
    unsigned char buffer[512];
    std::size_t size = 0;
    std::size_t taken = 0;
    bool ended = false;
    bool line_ended = false;
};

// The next chunk of standard input into the buffer; false at its end or on a failure. Where
// standard input does not block, as a pipe or a terminal that an earlier program left so,
// a read finds nothing until the user has replied: it waits for the reply there.
bool read_more(standard_input_bytes& input)
{
#ifdef _WIN32
    // Binary, as it is: the line ends are the reply's own.
    _setmode(0, _O_BINARY);
    const int count = _read(0, input.buffer, sizeof input.buffer);
#else
    ssize_t count = 0;
    for (;;) {
        count = read(STDIN_FILENO, input.buffer, sizeof input.buffer);
        if (count >= 0) {
            break;
        }
        int error = errno;
        if (error == EAGAIN || error == EWOULDBLOCK) {
            error = wait_until_ready(STDIN_FILENO, POLLIN);
        }
        // A signal that came before anything was read, as when a debugger attaches: the
        // reply is still to come.
        if (error != 0 && error != EINTR) {
            return false;
        }
    }
#endif
    if (count <= 0) {
        return false;
    }
    input.size = static_cast<std::size_t>(count);
    input.taken = 0;
    // A console gives a line at a time: its last byte tells whether the line was ended.
    input.line_ended = input.buffer[input.size - 1] == '\n';
    return true;
}

int next_byte(standard_input_bytes& input)
{
    if (input.taken == input.size && (input.ended || !read_more(input))) {
        input.ended = true;
        return end_of_reply;
    }
    return input.buffer[input.taken++];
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
    return {limit, input.line_ended};
}
