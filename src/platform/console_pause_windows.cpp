#include "console_pause.hpp"

#include "standard_streams.hpp"
#include "windows_handle.hpp"

#include <cstdlib>

#include <io.h>
#include <windows.h>

void pause_console(text)
{
    // PAUSE takes whatever waits in the console's input, such as a second Enter after the
    // reply or a key typed while the primes scroll, and would end at once, before anyone
    // has read the results: only a key pressed after the request may end it. The keys are
    // dropped at the last moment before the command interpreter starts; a key pressed
    // while it starts still counts.
    FlushConsoleInputBuffer(handle_of(standard_input));
    std::system("PAUSE");
}
