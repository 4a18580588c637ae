#pragma once

#include "text.hpp"

#include <cstddef>
#include <cstdint>

// Standard output as the run writes it, through a buffer of the program's own. A file or
// a pipe gets whole buffers. A console gets the buffer when it is full or when
// console_interval has passed since its last write, as the next text comes: a few hundred
// sentences in one write rather than one write each, which is what a console's every
// write costs (a round trip to the terminal's or the console window's program), and still
// faster than the eye can follow. The first write that fails keeps its reason, and nothing
// is written after it, so that the run can stop at once and report it once. Only this
// file's functions read an output's fields.

// A write's worth of the buffer, in bytes.
constexpr std::size_t batch_size = 8192;
// How long a text may wait in the buffer for the next write to a console, in microseconds.
constexpr std::int64_t console_interval = 10'000;

// Where standard output failed, if it did: a console has a message of its own.
enum class output_failure { none, standard_output, console };

// How standard output has ended, or ended so far: where it failed, and why.
struct output_end {
    output_failure failure = output_failure::none;
    int error = 0;
};

struct output {
    // Writes the bytes to the stream and sets written to how many arrived, also where it
    // fails part-way; returns 0 or the error number.
    using writer = int (*)(const char* bytes, std::size_t size, std::size_t& written);
    // Closes the stream once everything is written to it; returns 0 or the error number
    // of a write that the system reports only now.
    using closer = int (*)();
    // A monotonic clock, in microseconds.
    using clock = std::int64_t (*)();

    // Each text in the buffer: where it ends, where it counts as shown, once that much of
    // it arrived, and its writer's tally for it. A buffer of this many texts goes out as
    // a full one does.
    struct text_record {
        std::uint16_t end;
        std::uint16_t shown;
        std::uint32_t tally;
    };
    static constexpr std::size_t most_texts = 512;

    writer write;
    closer close;
    clock now;
    bool console = false;
    // The error number of the write that failed, 0 while none has.
    int error = 0;
    std::size_t size = 0;
    // Of the write that failed: how many of the buffer's bytes had arrived. The buffer
    // keeps its bytes and its texts after a failure, for the run to see what did not
    // arrive.
    std::size_t arrived = 0;
    std::int64_t last_write = 0;
    std::size_t text_count = 0;
    text_record texts[most_texts];
    // A write's worth, and room past it for the text that fills it: every text goes into
    // the buffer before the buffer is written, so that after a failed write the buffer
    // holds each text that did not arrive.
    char buffer[batch_size + longest_text];
};

// Standard output, and the clock of the system.
[[nodiscard]] output standard_output_stream();

// An output that writes and closes with the functions given and asks the clock, as a
// console does or as a file or a pipe does; for the tests.
[[nodiscard]] output output_stream(output::writer write, output::closer close,
                                   output::clock now, bool console);

// Whether the output is a console that a person reads.
[[nodiscard]] bool writes_a_console(const output& out);

// Writes out what the buffer holds; returns the stream's error.
[[nodiscard]] int flush(output& out);

// Adds the text, at most longest_text bytes of it, to the buffer, then writes out the
// buffer where it is full or, on a console, where the interval has passed; returns the
// stream's error. The text counts as shown once its first shown_once bytes arrived, and
// carries the tally, what it stands for to its writer, which tally_not_shown sums.
[[nodiscard]] int print(output& out, text bytes, std::size_t shown_once,
                        std::uint32_t tally);

// A text that counts as shown once it arrived whole, and stands for nothing else.
[[nodiscard]] inline int print(output& out, text bytes)
{
    return print(out, bytes, bytes.size(), 0);
}

// After a write that failed, the sum of the tallies of the texts that were not shown; 0
// where nothing failed.
[[nodiscard]] std::uintmax_t tally_not_shown(const output& out);

// How standard output has ended so far: its first failed write. A write given up after
// the bound of a request to end is none: the request says why.
[[nodiscard]] output_end ended_so_far(const output& out);

// Ends standard output, once everything has been written to it: writes out the rest, and
// closes a stream that is no console, as a file system may report a failed write only at
// the close, as a network's may. Returns how it ended.
[[nodiscard]] output_end finish(output& out);
