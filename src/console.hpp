#pragma once

#include <cstdio>

// Whether the stream is a console that a person reads or types at, rather than a file, a
// pipe or a device.
bool is_console(std::FILE* stream);

// Gives each standard stream that the program was started without (closed, as by 2>&-) a
// stand-in that takes nothing: the next file that the program opened would otherwise get
// its number, and its output. Reading the stand-in ends at once, and writing it fails,
// as it would have failed on the closed stream.
void stand_in_for_closed_standard_streams();
