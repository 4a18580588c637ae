#pragma once

#include <cstdint>

// Reads the user's reply, the limit, from standard input, as a C++ stream reads a number:
// white space and empty lines before it skipped, an optional sign, decimal digits up to
// the first other character. A reply saved by a Windows editor is read as the text it
// is: after a UTF-8 byte-order mark, or in UTF-16 after its mark. Standard input that
// does not block is waited for. Returns whether it gave a whole number in range.
bool read_limit(std::int32_t& limit);
