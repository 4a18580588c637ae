#pragma once

#include "written_hash.hpp"

#include <cstddef>
#include <cstdint>

// The result file belongs to one descriptor of the C runtime from its opening to its
// closing: everything done to the file, emptying it and cutting it back included, goes
// through that descriptor, and nothing is done to it by its name once it is open. The
// lines themselves are written with write_all (standard_streams.hpp).

// What stands in the way of opening the file, beside a plain failure.
enum class obstacle {
    none,
    // Another program holds the file, under a lock or, on Windows, open without sharing
    // it for writing.
    held_elsewhere,
    // A socket has the file's name: nothing that can be written as a file.
    socket,
};

struct opened_result_file {
    // The descriptor, or -1 where the file could not be opened.
    int descriptor;
    // Why it could not be opened, as an error number; 0 where it was opened.
    int error;
    obstacle in_the_way;
    // Whether a file had the name that could not be opened, as a read-only one, rather than
    // one that could not be created; a folder of that name is none.
    bool existed = false;
};

// Opens the file for writing, without emptying it and without waiting for anything, and
// keeps every other writer that asks first out of it for as long as it stays open here:
// another run of this program, or any program that holds it under a lock or, on
// Windows, open without sharing it for writing.
[[nodiscard]] opened_result_file open_result_file(const char* name);

// Cuts the file back to its first size bytes: to 0 to empty it once the run has all else
// that it needs, or to the lines written whole after a write that failed part-way. A
// device or a FIFO in the file's place has nothing to cut. Returns 0 or the error number.
[[nodiscard]] int cut_result_file(int descriptor, std::uintmax_t size);

// Closes the file, which frees it for others. Returns 0, or the error number of a write
// that the system reports only now as not having reached the file.
[[nodiscard]] int close_result_file(int descriptor);

// The standard stream that has open the regular file or FIFO that the name leads to, or
// -1 where none has: after "primzahlen > Primzahlen.txt" the program would write its own
// output into its result file, after "primzahlen < Primzahlen.txt" read its primes back.
[[nodiscard]] int standard_stream_of(const char* name);

// The same for the file that the descriptor has open: a standard stream may have been
// moved to the file's name after the first look, while the program waited for the reply.
[[nodiscard]] int standard_stream_of(int descriptor);

// Whether the file, where it is a regular file, holds exactly what was written, size bytes
// whose hash is written, kept line by line: not emptied, cut or written by another program
// since this one wrote it. Only the size is compared where the file cannot be read back:
// one that the user may write but not read, a read that fails, and on Windows, where the
// file's share mode keeps every other writer out while it is open.
[[nodiscard]] bool holds_exactly(int descriptor, std::uintmax_t size,
                                 const written_hash& written);

// Whether the name still leads to the file that the descriptor has open: a file deleted,
// renamed or replaced while it was written holds the primes under no name, or another.
[[nodiscard]] bool still_named(int descriptor, const char* name);
