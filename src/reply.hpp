#pragma once

#include "function_ref.hpp"

#include <cstdint>
#include <optional>

// What a source of the reply gives at the reply's end, or where it cannot be read further.
constexpr int end_of_reply = -1;

// Reads the user's reply, the limit, as a C++ stream reads a number: white space and empty
// lines before it skipped, an optional sign, decimal digits up to the first other
// character. A reply saved by a Windows editor is read as the text it is: after a UTF-8
// byte-order mark, or in UTF-16 after its mark. Each call of next_byte gives the reply's
// next byte, 0 to 255, or end_of_reply. Returns the limit, or nothing where the reply gives
// no whole number in range.
[[nodiscard]] std::optional<std::int32_t> read_limit(function_ref<int()> next_byte);

struct reply {
    std::optional<std::int32_t> limit;
    // Whether what standard input gave last ended in a line end. A console shows the
    // reply's line ended only then: a reply ended by Ctrl-D in place of Enter, or none at
    // all, leaves the cursor behind it.
    bool line_ended = false;
};

// The same from standard input, its bytes as they are, with no line ends translated. At a
// console the reply is the line that the user typed: what follows the number on it is read
// and dropped, so that the next program to read the console does not take it as its own,
// and nothing after the line is read. From a pipe or a file what follows is left unread.
[[nodiscard]] reply read_limit();
