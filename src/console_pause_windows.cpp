#include "console.hpp"
#include "console_pause.hpp"

#include <cstdio>
#include <cstdlib>
#include <iostream>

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
    std::system("PAUSE");
}
