#include "console.hpp"

#include <io.h>
#include <windows.h>

bool is_console(std::FILE* stream)
{
    // The C runtime calls every character device a terminal, the device NUL included;
    // only a console has a console mode.
    DWORD mode = 0;
    return GetConsoleMode(reinterpret_cast<HANDLE>(_get_osfhandle(_fileno(stream))),
                          &mode) != 0;
}

void stand_in_for_closed_standard_streams()
{
    // The C runtime keeps the numbers 0 to 2 for the standard streams whether the program
    // was given them or not: no file that it opens can take their place.
}
