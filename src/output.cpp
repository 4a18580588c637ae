#include "output.hpp"

#include "interruption.hpp"
#include "standard_streams.hpp"

#include <algorithm>
#include <cerrno>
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

output output_stream(output::writer write, output::closer close, output::clock now,
                     bool console)
{
    output out;
    out.write = write;
    out.close = close;
    out.now = now;
    out.console = console;
    return out;
}

output standard_output_stream()
{
    return output_stream(write_standard_output, close_standard_output,
                         monotonic_microseconds, is_console(standard_output));
}

bool writes_a_console(const output& out)
{
    return out.console;
}

int flush(output& out)
{
    if (out.error != 0 || out.size == 0) {
        return out.error;
    }
    out.arrived = write_out(out, out.buffer, out.size);
    if (out.error == 0) {
        out.size = 0;
        out.text_count = 0;
    }
    return out.error;
}

int print(output& out, text bytes, std::size_t shown_once, std::uint32_t tally)
{
    if (out.error != 0) {
        return out.error;
    }
    const std::size_t size = std::min(bytes.size(), longest_text);
    std::memcpy(out.buffer + out.size, bytes.data(), size);
    out.texts[out.text_count++] = {
        static_cast<std::uint16_t>(out.size + size),
        static_cast<std::uint16_t>(out.size + std::min(shown_once, size)), tally};
    out.size += size;
    if (out.size >= batch_size || out.text_count == output::most_texts ||
        (out.console && out.now() - out.last_write >= console_interval)) {
        return flush(out);
    }
    return 0;
}

std::uintmax_t tally_not_shown(const output& out)
{
    std::uintmax_t tally = 0;
    if (out.error != 0) {
        for (std::size_t i = 0; i < out.text_count; ++i) {
            if (out.texts[i].shown > out.arrived) {
                tally += out.texts[i].tally;
            }
        }
    }
    return tally;
}

output_end ended_so_far(const output& out)
{
    if (out.error == 0 || (out.error == EINTR && writing_given_up())) {
        return {};
    }
    return {out.console ? output_failure::console : output_failure::standard_output,
            out.error};
}

output_end finish(output& out)
{
    if (flush(out) == 0 && !out.console) {
        out.error = out.close();
    }
    return ended_so_far(out);
}
