// Asks for a limit and lists every prime from 3 up to one below it, each as a line in
// the result file and as a sentence on the console.
#include "console_pause.hpp"
#include "error_reason.hpp"
#include "interruption.hpp"
#include "listing.hpp"
#include "output.hpp"
#include "prime_search.hpp"
#include "reply.hpp"
#include "result_file.hpp"
#include "run_end.hpp"
#include "standard_streams.hpp"

#include <algorithm>
#include <cerrno>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <initializer_list>

namespace {

constexpr char prompt[] =
    "Bitte geben sie das Limit an, bis wohin die Primzahlen berechnet werden sollen\n"
    "Limit: ";
constexpr char closing_note[] = "----------------------\n"
                                "Primzahlen in Datei 'Primzahlen.txt' geschrieben\n"
                                "\n";

constexpr const char* bad_reply_message =
    "Fehler: Bitte eine ganze Zahl von -2147483648 bis 2147483647 eingeben.";
constexpr const char* output_is_result_file =
    "Fehler: Die Ausgabe ist in 'Primzahlen.txt' umgeleitet, in die das Programm selbst "
    "die Primzahlen schreibt. Bitte in eine andere Datei umleiten.";
constexpr const char* input_is_result_file =
    "Fehler: Die Eingabe kommt aus 'Primzahlen.txt', in die das Programm selbst die "
    "Primzahlen schreibt: es laese sie als Antwort. Bitte aus einer anderen Datei "
    "umleiten.";
constexpr const char* file_not_created = "konnte nicht angelegt werden";
constexpr const char* file_not_opened = "konnte nicht geoeffnet werden";
constexpr const char* file_in_use = "Ist in einem anderen Programm geoeffnet";
constexpr const char* file_is_socket = "Ist ein Socket, keine Datei";
constexpr const char* file_not_written = "konnte nicht geschrieben werden";
constexpr const char* file_not_cut =
    "konnte nicht auf die vollstaendigen Zeilen gekuerzt werden";
constexpr const char* file_replaced =
    "wurde geloescht oder ersetzt, waehrend das Programm die Primzahlen hineinschrieb.";
constexpr const char* file_changed =
    "wurde von einem anderen Programm veraendert, waehrend das Programm die Primzahlen "
    "hineinschrieb.";
constexpr const char* console_not_written =
    "Fehler: Die Ausgabe auf der Konsole konnte nicht geschrieben werden";
constexpr const char* output_not_written =
    "Fehler: Die Standardausgabe konnte nicht geschrieben werden";

// Writes an error message to standard error in one piece, so that it arrives whole, and
// on a console in one round trip: the parts one after the other, then a line end. A
// message that cannot be written has nowhere else to go.
void report_error(std::initializer_list<const char*> parts)
{
    char message[512];
    std::size_t size = 0;
    for (const char* part : parts) {
        const auto length =
            std::min(std::strlen(part), sizeof message - line_end_size - size);
        std::memcpy(message + size, part, length);
        size += length;
    }
    std::memcpy(message + size, line_end, line_end_size);
    static_cast<void>(write_all(standard_error, message, size + line_end_size));
}

void report_file_error(const char* what_failed, int error)
{
    report_error(
        {"Fehler: '", result_file_name, "' ", what_failed, ": ", error_reason(error)});
}

// Tells the user what stopped the run, each failure in its own message: what stopped it
// first, then standard output's failure, then a file that could not be cut back after them.
void report(const run_end& end)
{
    switch (end.why) {
    case stop::none:
        break;
    case stop::output_is_result_file:
        report_error({output_is_result_file});
        break;
    case stop::input_is_result_file:
        report_error({input_is_result_file});
        break;
    case stop::bad_reply:
        report_error({bad_reply_message});
        break;
    case stop::file_held:
        report_error(
            {"Fehler: '", result_file_name, "' ", file_not_opened, ": ", file_in_use});
        break;
    case stop::file_is_socket:
        report_error(
            {"Fehler: '", result_file_name, "' ", file_not_opened, ": ", file_is_socket});
        break;
    case stop::file_not_created:
        report_file_error(file_not_created, end.error);
        break;
    case stop::file_not_opened:
        report_file_error(file_not_opened, end.error);
        break;
    case stop::file_not_written:
        report_file_error(file_not_written, end.error);
        break;
    case stop::file_replaced:
        report_error({"Fehler: '", result_file_name, "' ", file_replaced});
        break;
    case stop::file_changed:
        report_error({"Fehler: '", result_file_name, "' ", file_changed});
        break;
    }
    switch (end.output) {
    case output_failure::none:
        break;
    case output_failure::standard_output:
        report_error({output_not_written, ": ", error_reason(end.output_error)});
        break;
    case output_failure::console:
        report_error({console_not_written, ": ", error_reason(end.output_error)});
        break;
    }
    if (end.cut_error != 0) {
        report_file_error(file_not_cut, end.cut_error);
    }
}

// Like cat with its input as its output, the program would read back its own prompt and
// write its sentences and its primes into one file; or it would read its own primes as
// the reply.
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

// Standard output's failure, folded into how the run ended once everything has been
// written to it: a lost output must not pass for success, so the last buffer, too, has to
// arrive, and a file system that reports a failed write only at the close (as a
// network's may) is asked. A write given up after a request to end is none.
run_end with_standard_output(output& out, run_end end)
{
    if (flush(out) == 0 && !out.console) {
        out.error = close_standard_output();
    }
    if (out.error != 0 && !(out.error == EINTR && writing_given_up())) {
        end.output =
            out.console ? output_failure::console : output_failure::standard_output;
        end.output_error = out.error;
    }
    return end;
}

// A text of the program's that goes out at once, as the prompt before the reply.
bool said(output& out, const char* text, std::size_t size)
{
    return print(out, text, size) == 0 && flush(out) == 0;
}

bool ask_for_limit(output& out, std::int32_t& limit, run_end& end)
{
    if (print(out, prompt) != 0 || flush(out) != 0) {
        return false;
    }
    const auto reply = read_limit();
    // A reply that the console did not show, as from "echo 1000 | primzahlen", or one
    // ended by Ctrl-D rather than Enter, leaves the prompt's line open: the first sentence
    // or message would go on behind the reply. The line end goes out before the sentences,
    // which the buffer then holds alone.
    if (out.console && !(is_console(standard_input) && reply.line_ended) &&
        !said(out, line_end, line_end_size)) {
        return false;
    }
    if (!reply.limit) {
        end = {stop::bad_reply};
        return false;
    }
    limit = *reply.limit;
    return true;
}

// Opens the file and empties it, once nothing else stands in the way.
run_end open_emptied_result_file(int& descriptor)
{
    const auto opened = open_result_file(result_file_name);
    switch (opened.in_the_way) {
    case obstacle::held_elsewhere:
        return {stop::file_held};
    case obstacle::socket:
        return {stop::file_is_socket};
    case obstacle::none:
        break;
    }
    if (opened.descriptor < 0) {
        return {opened.existed ? stop::file_not_opened : stop::file_not_created,
                opened.error};
    }
    // A standard stream may have become the file since the first look, by a rename while
    // the program waited for the reply.
    run_end end = refuse_a_standard_stream_in(standard_stream_of(opened.descriptor));
    if (!end.stopped()) {
        if (const int error = cut_result_file(opened.descriptor, 0); error != 0) {
            end = {stop::file_not_opened, error};
        }
    }
    if (end.stopped()) {
        static_cast<void>(close_result_file(opened.descriptor));
        return end;
    }
    descriptor = opened.descriptor;
    return {};
}

// The dialogue, the search and the result file; standard output's failure is folded in
// after, from the output.
run_end run(output& out)
{
    if (const auto end = refuse_a_standard_stream_in(standard_stream_of(result_file_name));
        end.stopped()) {
        return end;
    }
    std::int32_t limit = 0;
    run_end end;
    if (!ask_for_limit(out, limit, end)) {
        return end;
    }
    listing primes{out, -1, 0, {}};
    if (end = open_emptied_result_file(primes.result_file); end.stopped()) {
        return end;
    }
    hold_interruptions();
    list_primes(limit, [&primes](std::int32_t prime) {
        return list_prime(primes, prime);
    });
    end = finish_listing(primes);
    if (!end.stopped() && out.error == 0 && !interrupted()) {
        static_cast<void>(print(out, closing_note) == 0 && flush(out) == 0);
    }
    // A request that came at any time since they were held, also after the last prime,
    // ends the program once all is written and said; until then it stays held.
    if (!interrupted()) {
        release_interruptions();
    }
    // One that came in between is still noted, and its signal now ends the program.
    end.interrupted = interrupted();
    return end;
}

} // namespace

int main()
{
    prepare_standard_streams();
    output out = standard_output_stream();
    const run_end end = with_standard_output(out, run(out));
    end_if_the_reader_left(end.output_error);
    report(end);
    if (end.interrupted) {
        end_as_interrupted();
    }
    // Without a person at a console, as in a pipe or a script, nobody could press the key
    // and the wait would never end.
    if (out.console && is_console(standard_input)) {
        pause_console();
    }
    return end.stopped() ? 1 : 0;
}
