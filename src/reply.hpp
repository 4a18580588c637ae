#pragma once

#include <cstdint>
#include <optional>

// Reads the user's reply, the limit, from standard input, as a C++ stream reads a number:
// white space and empty lines before it skipped, an optional sign, decimal digits up to
// the first other character. A reply saved by a Windows editor is read as the text it
// is: after a UTF-8 byte-order mark, or in UTF-16 after its mark. Standard input that
// does not block is waited for. Returns the limit, or nothing where the reply gives no
// whole number in range.
[[nodiscard]] std::optional<std::int32_t> read_limit();
