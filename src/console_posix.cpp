#include "console.hpp"

#include <unistd.h>

bool is_console(std::FILE* stream)
{
    return isatty(fileno(stream)) != 0;
}
