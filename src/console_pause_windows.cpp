#include "console.hpp"
#include "console_pause.hpp"

#include <cstdio>
#include <cstdlib>
#include <iostream>

#include <io.h>
#include <windows.h>

void pause_console()
{
    // Redirected, the request to press a key would land where nobody reads it, or the
    // key would be taken from a file or a script: nobody would be asked, and nobody
    // could answer.
    if (!is_console(stdin) || !is_console(stdout)) {
        return;
    }
    // The command interpreter writes its request straight to the console, so whatever
    // is still buffered here would otherwise appear after it.
    std::cout.flush();
    std::fflush(stdout);
    // PAUSE takes whatever waits in the console's input, such as a second Enter after the
    // reply or a key typed while the primes scroll, and would end at once, before anyone
    // has read the results: only a key pressed after the request may end it.
    FlushConsoleInputBuffer(reinterpret_cast<HANDLE>(_get_osfhandle(_fileno(stdin))));
    std::system("PAUSE");
}
