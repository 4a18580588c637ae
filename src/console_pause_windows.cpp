#include "console_pause.hpp"

#include <cstdio>
#include <cstdlib>
#include <iostream>

void pause_console()
{
    // The command interpreter writes its request straight to the console, so whatever
    // is still buffered here would otherwise appear after it.
    std::cout.flush();
    std::fflush(stdout);
    std::system("PAUSE");
}
