#include "listing.hpp"

#include "interruption.hpp"
#include "result_file.hpp"
#include "standard_streams.hpp"

#include <algorithm>
#include <charconv>
#include <cstddef>
#include <iterator>
#include <limits>

namespace {

constexpr char prime_sentence_end[] = " ist eine Primzahl";

// The size of the lines of the sentences in the buffer that did not arrive whole: each
// sentence is its line, the prime's digits and a line end, with the sentence's words.
std::uintmax_t lines_not_shown(const output& out)
{
    const char* const last_arrived_end = std::find_end(out.buffer, out.buffer + out.arrived,
                                                       line_end, line_end + line_end_size);
    const char* const not_shown = last_arrived_end == out.buffer + out.arrived
                                      ? out.buffer
                                      : last_arrived_end + line_end_size;
    const char* const buffer_end = out.buffer + out.size;
    const auto sentences = static_cast<std::size_t>(
        std::count(not_shown, buffer_end, line_end[line_end_size - 1]));
    return static_cast<std::size_t>(buffer_end - not_shown) -
           sentences * (sizeof prime_sentence_end - 1);
}

} // namespace

run_end report_prime(listing& run, std::int32_t prime)
{
    if (interrupted()) {
        return {stop::interrupted};
    }
    // The prime's digits start both the file's line and the sentence.
    char text[std::numeric_limits<std::int32_t>::digits10 + 1 + sizeof prime_sentence_end +
              line_end_size];
    char* const digits_end = std::to_chars(std::begin(text), std::end(text), prime).ptr;
    char* const line_end_in_text =
        std::copy(line_end, line_end + line_end_size, digits_end);
    const auto line_size = static_cast<std::size_t>(line_end_in_text - text);
    if (const int error = write_all(run.result_file, text, line_size); error != 0) {
        return {stop::file_not_written, error};
    }
    run.lines_size += line_size;
    add_written(run.written, text, line_size);
    char* const words_end = std::copy(std::begin(prime_sentence_end),
                                      std::end(prime_sentence_end) - 1, digits_end);
    const char* const sentence_end =
        std::copy(line_end, line_end + line_end_size, words_end);
    if (print(run.out, text, static_cast<std::size_t>(sentence_end - text)) != 0) {
        return {stop::standard_output, run.out.error};
    }
    return {};
}

run_end finish_listing(listing& run, run_end end)
{
    if (!end.stopped() && flush(run.out) != 0) {
        end = {stop::standard_output, run.out.error};
    }
    // A write that failed part-way, as on a disk that has just filled up, leaves the start
    // of a line or of a sentence behind. The file is cut back, while it is still this
    // run's alone, to the lines written whole and, where standard output failed, to the
    // primes whose sentences arrived whole.
    if (end.why == stop::file_not_written || end.why == stop::standard_output) {
        const auto shown = end.why == stop::standard_output
                               ? run.lines_size - lines_not_shown(run.out)
                               : run.lines_size;
        end.cut_error = cut_result_file(run.result_file, shown);
    }
    if (!end.stopped() && !holds_exactly(run.result_file, run.lines_size, run.written)) {
        // Another program emptied the file or wrote to it meanwhile, as the shell of a
        // second run does with "primzahlen > Primzahlen.txt" before that run is refused.
        end = {stop::file_changed};
    }
    // The closing note says where the primes are: a file deleted or replaced meanwhile
    // holds them under no name, or under another.
    const bool named = still_named(run.result_file, result_file_name);
    if (const int error = close_result_file(run.result_file);
        error != 0 && !end.stopped()) {
        end = {stop::file_not_written, error};
    }
    if (!end.stopped() && !named) {
        end = {stop::file_replaced};
    }
    return end;
}
