#pragma once

#include <cstddef>
#include <cstring>

// Standard output as the run writes it, through a buffer of the program's own: a console
// gets each text at once, as a sentence is found; a file or a pipe gets whole buffers of a
// few hundred sentences. The first write that fails keeps its reason in error, and nothing
// is written after it, so that the run can stop at once and report it once.

// The platform's text line end, which the console and the result file both get.
#ifdef _WIN32
constexpr char line_end[] = "\r\n";
#else
constexpr char line_end[] = "\n";
#endif
constexpr std::size_t line_end_size = sizeof line_end - 1;

struct output {
    bool console = false;
    // The error number of the write that failed, 0 while none has.
    int error = 0;
    std::size_t size = 0;
    char buffer[8192];
};

// Writes out what the buffer holds; returns the stream's error.
int flush(output& out);

// Adds the bytes to the buffer, writing out the buffer first where it has no room for
// them and, on a console, after them; returns the stream's error.
int print(output& out, const char* bytes, std::size_t size);

// The same for one of the program's texts, each '\n' in it as the platform's line end.
template <std::size_t length> int print(output& out, const char (&text)[length])
{
    char bytes[length * line_end_size];
    std::size_t size = 0;
    for (const char character : text) {
        if (character == '\n') {
            std::memcpy(bytes + size, line_end, line_end_size);
            size += line_end_size;
        } else if (character != '\0') {
            bytes[size++] = character;
        }
    }
    return print(out, bytes, size);
}
