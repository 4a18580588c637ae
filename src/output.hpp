#pragma once

#include <cstddef>
#include <cstdint>

// Standard output as the run writes it, through a buffer of the program's own. A file or
// a pipe gets whole buffers. A console gets the buffer when it is full or when
// console_interval has passed since its last write, as the next text comes: a few hundred
// sentences in one write rather than one write each, which is what a console's every
// write costs (a round trip to the terminal's or the console window's program), and still
// faster than the eye can follow. The first write that fails keeps its reason in error,
// and nothing is written after it, so that the run can stop at once and report it once.

// The platform's text line end, which the console and the result file both get; as a
// literal for the program's texts to be written with.
#ifdef _WIN32
#define LINE_END "\r\n"
#else
#define LINE_END "\n"
#endif
constexpr char line_end[] = LINE_END;
constexpr std::size_t line_end_size = sizeof line_end - 1;

// How long a text may wait in the buffer for the next write to a console, in microseconds.
constexpr std::int64_t console_interval = 10'000;

struct output {
    // Writes the bytes to the stream and sets written to how many arrived, also where it
    // fails part-way; returns 0 or the error number.
    using writer = int (*)(const char* bytes, std::size_t size, std::size_t& written);
    // A monotonic clock, in microseconds.
    using clock = std::int64_t (*)();

    bool console = false;
    // The error number of the write that failed, 0 while none has.
    int error = 0;
    std::size_t size = 0;
    // Of the write that failed: how many of the buffer's bytes had arrived. The buffer
    // keeps its bytes after a failure, for the run to see what did not arrive.
    std::size_t arrived = 0;
    std::int64_t last_write = 0;
    writer write;
    clock now;
    // A write's worth, and room past it for the text that fills it: every text goes into
    // the buffer before the buffer is written, so that after a failed write the buffer
    // holds each text that did not arrive.
    static constexpr std::size_t full = 8192;
    static constexpr std::size_t largest_text = 512;
    char buffer[full + largest_text];
};

// Standard output, and the clock of the system.
[[nodiscard]] output standard_output_stream();

// Writes out what the buffer holds; returns the stream's error.
[[nodiscard]] int flush(output& out);

// Adds the bytes, at most output::largest_text of them, to the buffer, then writes out the
// buffer where it is full or, on a console, where the interval has passed; returns the
// stream's error.
[[nodiscard]] int print(output& out, const char* bytes, std::size_t size);
