#pragma once

#include <cstddef>
#include <cstdint>

// The numbers of the standard streams, as the C runtime and the system give them.
constexpr int standard_input = 0;
constexpr int standard_output = 1;
constexpr int standard_error = 2;

// Whether the stream is a console that a person reads or types at, rather than a file, a
// pipe or a device.
bool is_console(int stream);

// Sets the process up for its standard streams and its files, before anything else:
// - Gives each standard stream that the program was started without (closed, as by 2>&-)
//   a stand-in that takes nothing: the next file that the program opened would otherwise
//   get its number, and its output. Reading the stand-in ends at once, and writing it
//   fails, as it would have failed on the closed stream.
// - Past a file-size limit, such as a shell's ulimit -f, a write fails (EFBIG) rather than
//   ending the program by a signal in the middle of a line.
// - A result file that is a FIFO whose reader has gone away is a failed write (EPIPE)
//   like any other, rather than the end of the program by a signal.
void prepare_standard_streams();

// Whether a reader of standard output that has gone away (EPIPE) ends the program by
// SIGPIPE, without a word, as such a reader ends the classic tools: unless the program was
// started with that signal ignored, and never on Windows, which has no such signal.
[[nodiscard]] bool the_reader_ends_the_program();

// Where standard output failed because its reader has gone away and that ends the program,
// ends it by SIGPIPE. Otherwise puts the signal back as the program found it.
void end_if_the_reader_left(int output_error);

// Reads the next bytes of standard input as they are, with no line ends translated, at
// most size of them: at a console, what the user has given, a line or the part of a line
// before Ctrl-D (on Windows Ctrl-Z), or the first size bytes of a longer one. Standard
// input that does not block is waited for, and a read that a signal interrupts is made
// again. Returns how many bytes it read; 0 at the end of standard input, or where it
// cannot be read.
[[nodiscard]] std::size_t read_standard_input(unsigned char* bytes, std::size_t size);

// Writes all the bytes to the descriptor, a standard stream or the result file, in as
// many writes as the system needs, past any buffer of the C runtime. On Linux it waits
// where the descriptor would block, as one that an earlier program left non-blocking
// does, and where a signal interrupts it, unless the bound for writing out after a
// request to end has passed (interruption.hpp): then it gives up with EINTR. Returns 0, or
// the error number of the write that failed; written is set to how many bytes arrived,
// all of them or those before the failure.
[[nodiscard]] int write_all(int descriptor, const char* bytes, std::size_t size,
                            std::size_t& written);
[[nodiscard]] inline int write_all(int descriptor, const char* bytes, std::size_t size)
{
    std::size_t written = 0;
    return write_all(descriptor, bytes, size, written);
}

// Closes standard output once everything is written to it; returns 0, or the error
// number of a write that the system reports only at the close, as a network's file
// system may.
[[nodiscard]] int close_standard_output();

// A clock that only goes forward, in microseconds since some fixed moment.
[[nodiscard]] std::int64_t monotonic_microseconds();
