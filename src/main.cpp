// Asks for a limit and lists every prime from 3 up to one below it, each as a line in
// the result file and as a sentence on the console.
#include "console.hpp"
#include "console_pause.hpp"
#include "error_reason.hpp"
#include "prime_search.hpp"
#include "reply.hpp"
#include "result_file.hpp"

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <csignal>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <initializer_list>
#include <iostream>
#include <iterator>
#include <limits>

namespace {

constexpr const char* result_file_name = "Primzahlen.txt";

constexpr const char* prompt =
    "Bitte geben sie das Limit an, bis wohin die Primzahlen berechnet werden sollen\n"
    "Limit: ";
constexpr char prime_sentence_end[] = " ist eine Primzahl\n";
constexpr const char* closing_note = "----------------------\n"
                                     "Primzahlen in Datei 'Primzahlen.txt' geschrieben\n"
                                     "\n";

constexpr const char* bad_reply_message =
    "Fehler: Bitte eine ganze Zahl von -2147483648 bis 2147483647 eingeben.";
constexpr const char* output_is_result_file =
    "Fehler: Die Ausgabe ist nach 'Primzahlen.txt' umgeleitet, in die das Programm selbst "
    "die Primzahlen schreibt. Bitte in eine andere Datei umleiten.";
constexpr const char* file_not_opened = "konnte nicht angelegt werden";
constexpr const char* file_held = "konnte nicht geoeffnet werden";
constexpr const char* file_in_use = "Ist in einem anderen Programm geoeffnet";
constexpr const char* file_not_written = "konnte nicht geschrieben werden";
constexpr const char* file_not_cut =
    "konnte nicht auf die vollstaendigen Zeilen gekuerzt werden";
constexpr const char* console_not_written =
    "Fehler: Die Ausgabe auf der Konsole konnte nicht geschrieben werden";
constexpr const char* output_not_written =
    "Fehler: Die Standardausgabe konnte nicht geschrieben werden";

// Room for a few hundred sentences, so that a file or a pipe gets them in few writes.
constexpr std::size_t output_buffer_size = 8192;

// The result file is written as it is stored, with the platform's own line end.
#ifdef _WIN32
constexpr char file_line_end[] = "\r\n";
#else
constexpr char file_line_end[] = "\n";
#endif

// Writes an error message to standard error in one piece, so that it arrives whole, and
// on a console in one round trip: the parts one after the other, then a line end.
void report_error(std::initializer_list<const char*> parts)
{
    char message[512];
    std::size_t size = 0;
    for (const char* part : parts) {
        const auto length = std::min(std::strlen(part), sizeof message - 1 - size);
        std::memcpy(message + size, part, length);
        size += length;
    }
    message[size++] = '\n';
    std::fwrite(message, 1, size, stderr);
    std::fflush(stderr);
}

void report_file_error(const char* what_failed, int error_number)
{
    report_error({"Fehler: '", result_file_name, "' ", what_failed, ": ",
                  error_reason(error_number)});
}

// Whether standard output has taken everything so far. It keeps no reason for a failed
// write: the reason is in errno just after the write that failed, and is gone with the
// next one, so the first is kept in output_error until it is reported.
bool output_taken(int& output_error)
{
    if (output_error == 0 && !std::cout) {
        output_error = errno != 0 ? failed_write_error() : EIO;
    }
    return output_error == 0;
}

// The dialogue, the search and the result file; returns the exit status. A console gets
// every sentence at once, as it is found; elsewhere the sentences gather into whole
// buffers. A failed write, to the file or to standard output, stops the search at once.
int list_primes_to_file_and_console(bool console, int& output_error)
{
    // Like cat with its input as its output, the program would read back its own prompt
    // and write its sentences and its primes into one file.
    if (standard_output_is_file(result_file_name)) {
        report_error({output_is_result_file});
        return 1;
    }

    errno = 0;
    std::cout << prompt << std::flush;
    if (!output_taken(output_error)) {
        return 1;
    }
    std::int32_t limit = 0;
    if (!read_limit(limit)) {
        report_error({bad_reply_message});
        return 1;
    }

    bool in_use = false;
    const int result_file = open_result_file(result_file_name, in_use);
    if (result_file < 0) {
        if (in_use) {
            report_error(
                {"Fehler: '", result_file_name, "' ", file_held, ": ", file_in_use});
        } else {
            report_file_error(file_not_opened, errno);
        }
        return 1;
    }

    int file_error = 0;
    std::uintmax_t whole_lines_size = 0;
    const report_action report_prime = [&](std::int32_t prime) {
        // The prime's digits start both the file's line and the console's sentence.
        char text[std::numeric_limits<std::int32_t>::digits10 + 1 +
                  sizeof prime_sentence_end];
        char* const digits_end = std::to_chars(std::begin(text), std::end(text), prime).ptr;
        // The line reaches the file before the sentence reaches the console, so an
        // interrupted run never has shown a prime that its file lacks.
        char* const line_end =
            std::copy(std::begin(file_line_end), std::end(file_line_end) - 1, digits_end);
        if (!write_result_file(result_file, text, line_end - text)) {
            file_error = failed_write_error();
            return false;
        }
        whole_lines_size += line_end - text;
        // One call of the C runtime a sentence, which writes it in one piece.
        const char* const sentence_end = std::copy(
            std::begin(prime_sentence_end), std::end(prime_sentence_end) - 1, digits_end);
        errno = 0;
        std::cout.write(text, sentence_end - text);
        if (console) {
            std::cout.flush();
        }
        return output_taken(output_error);
    };

    // Everything that the run needs is at hand; from here on it changes the file.
    if (!empty_result_file(result_file)) {
        report_file_error(file_not_opened, errno);
        close_result_file(result_file);
        return 1;
    }
    list_primes(limit, report_prime);

    if (file_error != 0) {
        // A write that failed part-way, as on a disk that has just filled up, leaves the
        // start of a line behind, a number that is no prime of the list. The file is cut
        // back to the lines written whole while it is still this run's alone.
        const bool cut = cut_result_file(result_file, whole_lines_size);
        const int cut_error = errno;
        close_result_file(result_file);
        report_file_error(file_not_written, file_error);
        if (!cut) {
            report_file_error(file_not_cut, cut_error);
        }
        return 1;
    }
    if (!close_result_file(result_file)) {
        report_file_error(file_not_written, errno);
        return 1;
    }
    if (output_error != 0) {
        return 1;
    }
    std::cout << closing_note;
    return 0;
}

// Whether everything written to standard output has arrived; a lost output must not
// pass for success.
bool output_arrived(bool console, int& output_error)
{
    errno = 0;
    if (std::fflush(stdout) != 0 || std::ferror(stdout)) {
        std::cout.setstate(std::ios::badbit);
    }
    if (output_taken(output_error)) {
        return true;
    }
    report_error({console ? console_not_written : output_not_written, ": ",
                  error_reason(output_error)});
    return false;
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
    // Standard output is fully buffered everywhere, and a console's buffer is emptied
    // after each sentence: the C runtimes of Windows write an unbuffered console one call,
    // or even one character, at a time, each a round trip to the console window.
    const bool console = is_console(stdout);
    std::setvbuf(stdout, nullptr, _IOFBF, output_buffer_size);
    int output_error = 0;
    int status = list_primes_to_file_and_console(console, output_error);
    if (!output_arrived(console, output_error)) {
        status = 1;
    }
    pause_console();
    return status;
}
