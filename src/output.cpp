#include "output.hpp"

#include "standard_streams.hpp"

int flush(output& out)
{
    if (out.error == 0 && out.size > 0) {
        out.error = write_all(standard_output, out.buffer, out.size);
    }
    out.size = 0;
    return out.error;
}

int print(output& out, const char* bytes, std::size_t size)
{
    if (sizeof out.buffer - out.size < size && flush(out) != 0) {
        return out.error;
    }
    if (size > sizeof out.buffer) {
        out.error = write_all(standard_output, bytes, size);
        return out.error;
    }
    std::memcpy(out.buffer + out.size, bytes, size);
    out.size += size;
    return out.console ? flush(out) : out.error;
}
