#include "console.hpp"

#include <cerrno>
#include <initializer_list>

#include <fcntl.h>
#include <unistd.h>

bool is_console(std::FILE* stream)
{
    return isatty(fileno(stream)) != 0;
}

void stand_in_for_closed_standard_streams()
{
    for (const int descriptor : {STDIN_FILENO, STDOUT_FILENO, STDERR_FILENO}) {
        if (fcntl(descriptor, F_GETFD) == -1 && errno == EBADF) {
            // The lowest free number is this one, as those below it are open by now.
            // Opened for reading only, so that a write to it fails.
            open("/dev/null", O_RDONLY);
        }
    }
}
