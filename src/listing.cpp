#include "listing.hpp"

#include "interruption.hpp"
#include "messages.hpp"
#include "result_file.hpp"
#include "standard_streams.hpp"

#include <algorithm>
#include <cerrno>
#include <cstddef>
#include <limits>

namespace {

// The stop for the standard stream that is the file, if any: standard input has a message
// of its own.
run_end refuse_a_standard_stream_in(int file_stream)
{
    if (file_stream == standard_input) {
        return {stop::input_is_result_file};
    }
    if (file_stream >= 0) {
        return {stop::output_is_result_file};
    }
    return {};
}

} // namespace

run_end refuse_a_standard_stream_as_the_file()
{
    return refuse_a_standard_stream_in(standard_stream_of(result_file_name));
}

started_listing start_listing(output& out)
{
    const auto opened = open_result_file(result_file_name);
    switch (opened.in_the_way) {
    case obstacle::held_elsewhere:
        return {std::nullopt, {stop::file_held}};
    case obstacle::socket:
        return {std::nullopt, {stop::file_is_socket}};
    case obstacle::none:
        break;
    }
    if (opened.descriptor < 0) {
        return {std::nullopt,
                {opened.existed ? stop::file_not_opened : stop::file_not_created,
                 opened.error}};
    }
    // Looked at again on the file opened, as standard_stream_of says why.
    run_end end = refuse_a_standard_stream_in(standard_stream_of(opened.descriptor));
    if (!end.stopped()) {
        if (const int error = cut_result_file(opened.descriptor, 0); error != 0) {
            end = {stop::file_not_opened, error};
        }
    }
    if (end.stopped()) {
        static_cast<void>(close_result_file(opened.descriptor));
        return {std::nullopt, end};
    }
    return {listing{out, opened.descriptor}, {}};
}

namespace {

// The number's decimal digits, written from into on; returns their end. As std::to_chars
// writes them, but without the C++ runtime library, which LLVM's standard library would
// have the program load for it.
char* decimal_digits(std::uint32_t number, char* into)
{
    char reversed[std::numeric_limits<std::uint32_t>::digits10 + 1];
    std::size_t count = 0;
    do {
        reversed[count++] = static_cast<char>('0' + number % 10);
        number /= 10;
    } while (number != 0);
    return std::reverse_copy(reversed, reversed + count, into);
}

bool listed(listing& primes, std::int32_t prime)
{
    if (interrupted()) {
        return false;
    }
    // The prime's digits start both the file's line and the sentence.
    char text[std::numeric_limits<std::int32_t>::digits10 + 1 + longest_sentence_words +
              line_end.size()];
    char* const digits_end = decimal_digits(static_cast<std::uint32_t>(prime), text);
    char* const line_end_in_text = std::copy(line_end.begin(), line_end.end(), digits_end);
    const auto line_size = static_cast<std::size_t>(line_end_in_text - text);
    if (const int error = write_all(primes.result_file, text, line_size); error != 0) {
        // A line given up after a request's bound is no failure of the file: the request
        // says why.
        if (!(error == EINTR && writing_given_up())) {
            primes.end = {stop::file_not_written, error};
        }
        return false;
    }
    primes.lines_size += line_size;
    add_written(primes.written, text, line_size);
    char* const words_end =
        std::copy(prime_sentence_words.begin(), prime_sentence_words.end(), digits_end);
    const char* const sentence_end = std::copy(line_end.begin(), line_end.end(), words_end);
    // The reader has seen the prime once its digits and the blank after them arrived; the
    // sentence stands for its line.
    const auto shown_once = static_cast<std::size_t>(digits_end - text) + 1;
    return print(primes.out, {text, static_cast<std::size_t>(sentence_end - text)},
                 shown_once, static_cast<std::uint32_t>(line_size)) == 0;
}

} // namespace

bool list_prime(listing& primes, std::int32_t prime)
{
    if (!listed(primes, prime)) {
        primes.cut_short = true;
        return false;
    }
    return true;
}

run_end finish_listing(listing& primes)
{
    run_end end = primes.end;
    // The last attempt at the sentences collected, whose lines the file holds already. A
    // write that failed part-way, in the file or on standard output, as on a disk that has
    // just filled up, leaves the start of a line or of a sentence behind; so whatever
    // stopped the run, the file is then cut back, while it is still this run's alone, to
    // the primes whose sentences were shown.
    const bool all_shown = flush(primes.out) == 0;
    end.listed_every_prime = !primes.cut_short;
    if (primes.cut_short || end.stopped() || !all_shown || interrupted()) {
        const auto shown =
            primes.lines_size - std::min(tally_not_shown(primes.out), primes.lines_size);
        end.cut_error = cut_result_file(primes.result_file, shown);
    } else if (!holds_exactly(primes.result_file, primes.lines_size, primes.written)) {
        // Another program emptied the file or wrote to it meanwhile, as the shell of a
        // second run does with "primzahlen > Primzahlen.txt" before that run is refused.
        end = {stop::file_changed};
    }
    // The closing note says where the primes are: a file deleted or replaced meanwhile
    // holds them under no name, or under another.
    const bool named = still_named(primes.result_file, result_file_name);
    if (const int error = close_result_file(primes.result_file);
        error != 0 && !end.stopped()) {
        end = {stop::file_not_written, error};
    }
    if (!end.stopped() && !named) {
        end = {stop::file_replaced};
    }
    return end;
}
