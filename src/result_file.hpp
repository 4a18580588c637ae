#pragma once

#include <cstddef>
#include <cstdint>

// The result file belongs to one descriptor of the C runtime from its opening to its
// closing: everything done to the file, emptying it and cutting it back included, goes
// through that descriptor, and nothing is done to it by its name once it is open.

// Opens the file for writing, without emptying it and without waiting for anything, and
// keeps every other writer that asks first out of it for as long as it stays open here:
// another run of this program, or any program that holds it under a lock or, on
// Windows, open without sharing it for writing. Returns the descriptor, or -1 with errno
// set; in_use then tells whether another program holds the file.
int open_result_file(const char* name, bool& in_use);

// Empties the file. Called once the run has all else that it needs, so that a run that
// cannot start leaves the file as it was.
bool empty_result_file(int descriptor);

// Writes all the bytes, or fails with errno set.
bool write_result_file(int descriptor, const char* bytes, std::size_t size);

// Cuts the file back to its first size bytes, as after a write that failed part-way; a
// device in the file's place has nothing to cut. Fails with errno set.
bool cut_result_file(int descriptor, std::uintmax_t size);

// Closes the file, which frees it for others. Fails with errno set when the system
// reports a write that did not reach the file after all.
bool close_result_file(int descriptor);

// Whether standard output or standard error is the file of that name, as after
// "primzahlen > Primzahlen.txt": the program would write its own output into its result
// file.
bool standard_output_is_file(const char* name);
