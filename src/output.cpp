#include "output.hpp"

#include "standard_streams.hpp"

#include <algorithm>
#include <cstring>

namespace {

int write_standard_output(const char* bytes, std::size_t size, std::size_t& written)
{
    return write_all(standard_output, bytes, size, written);
}

std::size_t write_out(output& out, const char* bytes, std::size_t size)
{
    std::size_t written = 0;
    out.error = out.write(bytes, size, written);
    if (out.console) {
        out.last_write = out.now();
    }
    return written;
}

} // namespace

output standard_output_stream()
{
    output out;
    out.console = is_console(standard_output);
    out.write = write_standard_output;
    out.now = monotonic_microseconds;
    return out;
}

int flush(output& out)
{
    if (out.error != 0 || out.size == 0) {
        return out.error;
    }
    out.arrived = write_out(out, out.buffer, out.size);
    if (out.error == 0) {
        out.size = 0;
    }
    return out.error;
}

int print(output& out, const char* bytes, std::size_t size)
{
    if (out.error != 0) {
        return out.error;
    }
    std::memcpy(out.buffer + out.size, bytes, std::min(size, output::largest_text));
    out.size += std::min(size, output::largest_text);
    if (out.size >= output::full ||
        (out.console && out.now() - out.last_write >= console_interval)) {
        return flush(out);
    }
    return 0;
}
