#pragma once

#include <cstddef>
#include <string_view>

// A text of the program's as it is written: its bytes, in plain ASCII, with the platform's
// line end.
using text = std::string_view;

// The longest text that the program writes in one piece.
constexpr std::size_t longest_text = 512;

// The platform's text line end, which the console and the result file both get; as a
// literal for the program's texts to be written with.
#ifdef _WIN32
#define LINE_END "\r\n"
#else
#define LINE_END "\n"
#endif
constexpr text line_end = LINE_END;
