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
