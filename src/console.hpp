#pragma once

#include <cstdio>

// Whether the stream is a console that a person reads or types at, rather than a file, a
// pipe or a device.
bool is_console(std::FILE* stream);
