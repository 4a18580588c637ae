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
#include <csignal>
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

void report_output_error(const output& out)
{
    report_error({out.console ? console_not_written : output_not_written, ": ",
                  error_reason(out.error)});
}

// Tells the user what stopped the run.
void report(const run_end& end, const output& out)
{
    switch (end.why) {
    case stop::none:
    case stop::interrupted:
        return;
    case stop::output_is_result_file:
        return report_error({output_is_result_file});
    case stop::input_is_result_file:
        return report_error({input_is_result_file});
    case stop::bad_reply:
        return report_error({bad_reply_message});
    case stop::file_held:
        return report_error(
            {"Fehler: '", result_file_name, "' ", file_not_opened, ": ", file_in_use});
    case stop::file_is_socket:
        return report_error(
            {"Fehler: '", result_file_name, "' ", file_not_opened, ": ", file_is_socket});
    case stop::file_not_created:
        return report_file_error(file_not_created, end.error);
    case stop::file_not_opened:
        return report_file_error(file_not_opened, end.error);
    case stop::file_not_written:
        report_file_error(file_not_written, end.error);
        if (end.cut_error != 0) {
            report_file_error(file_not_cut, end.cut_error);
        }
        return;
    case stop::file_replaced:
        return report_error({"Fehler: '", result_file_name, "' ", file_replaced});
    case stop::file_changed:
        return report_error({"Fehler: '", result_file_name, "' ", file_changed});
    case stop::standard_output:
        report_output_error(out);
        if (end.cut_error != 0) {
            report_file_error(file_not_cut, end.cut_error);
        }
        return;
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

run_end ask_for_limit(output& out, std::int32_t& limit)
{
    if (print(out, prompt) != 0 || flush(out) != 0) {
        return {stop::standard_output, out.error};
    }
    const auto reply = read_limit();
    // A reply that the console did not show, as from "echo 1000 | primzahlen", leaves the
    // prompt's line open: the first sentence or message would go on behind "Limit: ".
    if (out.console && !is_console(standard_input) && print(out, "\n") != 0) {
        return {stop::standard_output, out.error};
    }
    if (!reply) {
        return {stop::bad_reply};
    }
    limit = *reply;
    return {};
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

// The dialogue, the search and the result file.
run_end run(output& out)
{
    if (const auto end = refuse_a_standard_stream_in(standard_stream_of(result_file_name));
        end.stopped()) {
        return end;
    }
    std::int32_t limit = 0;
    if (const auto end = ask_for_limit(out, limit); end.stopped()) {
        return end;
    }
    listing run{out, -1};
    if (const auto end = open_emptied_result_file(run.result_file); end.stopped()) {
        return end;
    }
    run_end end;
    hold_interruptions();
    list_primes(limit, [&run, &end](std::int32_t prime) {
        end = report_prime(run, prime);
        return !end.stopped();
    });
    end = finish_listing(run, end);
    if (!end.stopped() && !interrupted() && print(out, closing_note) != 0) {
        end = {stop::standard_output, out.error};
    }
    return end;
}

} // namespace

int main()
{
    stand_in_for_closed_standard_streams();
#ifdef SIGXFSZ
    // Past a file-size limit, such as a shell's ulimit -f, this signal would end the
    // program in the middle of a line; ignored, the write fails (EFBIG) and is reported
    // and cut back like a full disk.
    std::signal(SIGXFSZ, SIG_IGN);
#endif
#ifdef SIGPIPE
    // A result file that is a FIFO whose reader has gone away is a failed write like any
    // other, reported and not ended by the signal. A reader of standard output that goes
    // away still ends the program by the signal below, as it ends the classic tools,
    // unless the program was started with the signal ignored.
    const auto sigpipe_as_found = std::signal(SIGPIPE, SIG_IGN);
#endif
    output out = standard_output_stream();
    run_end end = run(out);
    // What the run has collected goes out before any message about it, and before the
    // program ends on a request. A lost output must not pass for success: the last
    // buffer, too, has to arrive, and a file system that reports a failed write only at
    // the close (as a network's may) is asked.
    if (flush(out) == 0 && !out.console) {
        out.error = close_standard_output();
    }
    // A request that came at any time since they were held, also after the last prime,
    // ends the program now that all is written.
    release_interruptions();
    if (interrupted()) {
        end_as_interrupted();
    }
#ifdef SIGPIPE
    if (out.error == EPIPE && sigpipe_as_found != SIG_IGN) {
        std::signal(SIGPIPE, SIG_DFL);
        std::raise(SIGPIPE);
    }
    std::signal(SIGPIPE, sigpipe_as_found);
#endif
    report(end, out);
    if (out.error != 0 && end.why != stop::standard_output) {
        report_output_error(out);
    }
    // Without a person at a console, as in a pipe or a script, nobody could press the key
    // and the wait would never end.
    if (out.console && is_console(standard_input)) {
        pause_console();
    }
    return out.error == 0 && !end.stopped() ? 0 : 1;
}
