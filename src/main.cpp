// Asks for a limit and lists every prime from 3 up to one below it, each as a line in
// the result file and as a sentence on the console.
#include "console_pause.hpp"
#include "error_reason.hpp"
#include "output.hpp"
#include "prime_search.hpp"
#include "reply.hpp"
#include "result_file.hpp"
#include "standard_streams.hpp"

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <csignal>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <initializer_list>
#include <iterator>
#include <limits>

namespace {

constexpr const char* result_file_name = "Primzahlen.txt";

constexpr char prompt[] =
    "Bitte geben sie das Limit an, bis wohin die Primzahlen berechnet werden sollen\n"
    "Limit: ";
constexpr char prime_sentence_end[] = " ist eine Primzahl";
constexpr char closing_note[] = "----------------------\n"
                                "Primzahlen in Datei 'Primzahlen.txt' geschrieben\n"
                                "\n";

constexpr const char* bad_reply_message =
    "Fehler: Bitte eine ganze Zahl von -2147483648 bis 2147483647 eingeben.";
constexpr const char* output_is_result_file =
    "Fehler: Die Ausgabe ist in 'Primzahlen.txt' umgeleitet, in die das Programm selbst "
    "die Primzahlen schreibt. Bitte in eine andere Datei umleiten.";
constexpr const char* file_not_created = "konnte nicht angelegt werden";
constexpr const char* file_not_opened = "konnte nicht geoeffnet werden";
constexpr const char* file_in_use = "Ist in einem anderen Programm geoeffnet";
constexpr const char* file_is_socket = "Ist ein Socket, keine Datei";
constexpr const char* file_not_written = "konnte nicht geschrieben werden";
constexpr const char* file_not_cut =
    "konnte nicht auf die vollstaendigen Zeilen gekuerzt werden";
constexpr const char* file_replaced =
    "wurde geloescht oder ersetzt, waehrend das Programm die Primzahlen hineinschrieb.";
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

void report_file_error(const char* what_failed, const char* reason)
{
    report_error({"Fehler: '", result_file_name, "' ", what_failed, ": ", reason});
}

// The run's side of the search: where each prime goes, and what failed there.
struct listing {
    output& out;
    int result_file;
    // The size of the lines written whole, to cut the file back to after a failure.
    std::uintmax_t whole_lines_size;
    int file_error;
};

// Writes the prime's line to the file and its sentence to the console; returns whether
// both arrived, and with that whether the search should go on.
bool report_prime(listing& run, std::int32_t prime)
{
    // The prime's digits start both the file's line and the console's sentence.
    char text[std::numeric_limits<std::int32_t>::digits10 + 1 + sizeof prime_sentence_end +
              line_end_size];
    char* const digits_end = std::to_chars(std::begin(text), std::end(text), prime).ptr;
    // The line reaches the file before the sentence reaches the console, so an
    // interrupted run never has shown a prime that its file lacks.
    char* const line_end_in_text =
        std::copy(line_end, line_end + line_end_size, digits_end);
    const auto line_size = static_cast<std::size_t>(line_end_in_text - text);
    run.file_error = write_all(run.result_file, text, line_size);
    if (run.file_error != 0) {
        return false;
    }
    run.whole_lines_size += line_size;
    char* const words_end = std::copy(std::begin(prime_sentence_end),
                                      std::end(prime_sentence_end) - 1, digits_end);
    const char* const sentence_end =
        std::copy(line_end, line_end + line_end_size, words_end);
    return print(run.out, text, static_cast<std::size_t>(sentence_end - text)) == 0;
}

// The dialogue, the search and the result file; returns the exit status. A failed write
// to standard output is left in out for the caller to report; every other failure is
// reported here. A failed write, to the file or to standard output, stops the search at
// once.
int list_primes_to_file_and_console(output& out)
{
    // Like cat with its input as its output, the program would read back its own prompt
    // and write its sentences and its primes into one file.
    if (output_goes_to(result_file_name)) {
        report_error({output_is_result_file});
        return 1;
    }
    if (print(out, prompt) != 0 || flush(out) != 0) {
        return 1;
    }
    const auto limit = read_limit();
    // A reply that the console did not show, as from "echo 1000 | primzahlen", leaves the
    // prompt's line open: the first sentence or message would go on behind "Limit: ".
    if (out.console && !is_console(standard_input) && print(out, "\n") != 0) {
        return 1;
    }
    if (!limit) {
        report_error({bad_reply_message});
        return 1;
    }

    listing run{out, -1, 0, 0};

    const auto opened = open_result_file(result_file_name);
    switch (opened.in_the_way) {
    case obstacle::held_elsewhere:
        report_file_error(file_not_opened, file_in_use);
        return 1;
    case obstacle::socket:
        report_file_error(file_not_opened, file_is_socket);
        return 1;
    case obstacle::none:
        break;
    }
    if (opened.descriptor < 0) {
        report_file_error(opened.existed ? file_not_opened : file_not_created,
                          error_reason(opened.error));
        return 1;
    }
    run.result_file = opened.descriptor;
    // Standard output may have become the file since the first look, by a rename while
    // the program waited for the reply.
    if (output_goes_to(run.result_file)) {
        static_cast<void>(close_result_file(run.result_file));
        report_error({output_is_result_file});
        return 1;
    }
    if (const int error = cut_result_file(run.result_file, 0); error != 0) {
        static_cast<void>(close_result_file(run.result_file));
        report_file_error(file_not_opened, error_reason(error));
        return 1;
    }
    list_primes(*limit, [&run](std::int32_t prime) { return report_prime(run, prime); });

    if (run.file_error != 0) {
        // A write that failed part-way, as on a disk that has just filled up, leaves the
        // start of a line behind, a number that is no prime of the list. The file is cut
        // back to the lines written whole while it is still this run's alone.
        const int cut_error = cut_result_file(run.result_file, run.whole_lines_size);
        static_cast<void>(close_result_file(run.result_file));
        report_file_error(file_not_written, error_reason(run.file_error));
        if (cut_error != 0) {
            report_file_error(file_not_cut, error_reason(cut_error));
        }
        return 1;
    }
    // The closing note says where the primes are: a file deleted or replaced meanwhile
    // holds them under no name, or under another.
    const bool named = still_named(run.result_file, result_file_name);
    if (const int error = close_result_file(run.result_file); error != 0) {
        report_file_error(file_not_written, error_reason(error));
        return 1;
    }
    if (!named) {
        report_error({"Fehler: '", result_file_name, "' ", file_replaced});
        return 1;
    }
    if (out.error != 0) {
        return 1;
    }
    print(out, closing_note);
    return 0;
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
    output out;
    out.console = is_console(standard_output);
    int status = list_primes_to_file_and_console(out);
    // A lost output must not pass for success: the last buffer, too, has to arrive.
    if (flush(out) != 0) {
#ifdef SIGPIPE
        if (out.error == EPIPE && sigpipe_as_found != SIG_IGN) {
            std::signal(SIGPIPE, SIG_DFL);
            std::raise(SIGPIPE);
        }
#endif
        report_error({out.console ? console_not_written : output_not_written, ": ",
                      error_reason(out.error)});
        status = 1;
    }
#ifdef SIGPIPE
    std::signal(SIGPIPE, sigpipe_as_found);
#endif
    // Without a person at a console, as in a pipe or a script, nobody could press the key
    // and the wait would never end.
    if (out.console && is_console(standard_input)) {
        pause_console();
    }
    return status;
}
