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
#include <ext/stdio_filebuf.h>
#include <filesystem>
#include <iostream>
#include <iterator>
#include <limits>
#include <system_error>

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
constexpr const char* file_not_opened = "konnte nicht angelegt werden";
constexpr const char* file_not_written = "konnte nicht geschrieben werden";
constexpr const char* file_not_cut = "konnte nicht auf die ganzen Zeilen gekuerzt werden";
constexpr const char* file_in_use = "Ist in einem anderen Programm geoeffnet";
constexpr const char* output_is_result_file =
    "Fehler: Die Ausgabe ist nach 'Primzahlen.txt' umgeleitet, in die das Programm selbst "
    "die Primzahlen schreibt. Bitte in eine andere Datei umleiten.";
constexpr const char* console_not_written =
    "Fehler: Die Ausgabe auf der Konsole konnte nicht geschrieben werden";

// Room for a few hundred sentences, so that a file or a pipe gets them in few writes.
constexpr std::size_t output_buffer_size = 8192;

// What a line end takes in the result file: text mode writes the platform's own.
#ifdef _WIN32
constexpr std::uintmax_t line_end_size = 2; // carriage return and line feed
#else
constexpr std::uintmax_t line_end_size = 1;
#endif

// Writes an error message to standard error, with the reason where there is one.
void report_error(const char* what, const char* reason)
{
    std::cerr << what;
    if (reason != nullptr) {
        std::cerr << ": " << reason;
    }
    std::cerr << '\n';
}

// The system's reason for a failure, where errno kept one.
const char* system_reason(int error_number)
{
    return error_number != 0 ? error_reason(error_number) : nullptr;
}

void report_file_error(const char* what_failed, const char* reason)
{
    std::cerr << "Fehler: '" << result_file_name << "' ";
    report_error(what_failed, reason);
}

// A write that failed part-way, as on a disk that has just filled up, leaves the start of
// a line behind, a number that is no prime of the list; the file is cut back to the lines
// that were written whole.
void cut_to_whole_lines(std::uintmax_t whole_lines_size)
{
    namespace fs = std::filesystem;
    std::error_code error;
    // Where the file is gone, or a device such as /dev/full stands in its place, there is
    // nothing to cut.
    if (!fs::is_regular_file(result_file_name, error)) {
        return;
    }
    const auto size = fs::file_size(result_file_name, error);
    if (!error && size > whole_lines_size) {
        fs::resize_file(result_file_name, whole_lines_size, error);
    }
    if (error) {
        report_file_error(file_not_cut, system_reason(error.value()));
    }
}

// Standard output keeps no reason for a failed write: the reason is in errno just after
// the write that failed, and is gone with the next one. It is kept here until the end.
void note_console_failure(int& console_error)
{
    if (console_error == 0 && !std::cout) {
        console_error = failed_write_error();
    }
}

// The dialogue, the search and the result file; returns the exit status. A console gets
// every sentence at once, as it is found; elsewhere the sentences gather into whole
// buffers.
int list_primes_to_file_and_console(bool console, int& console_error)
{
    // Like cat f > f, refused before anything is written: the prompt and the sentences
    // would land in the file among its lines.
    if (standard_output_is_file(result_file_name)) {
        report_error(output_is_result_file, nullptr);
        return 1;
    }
    std::cout << prompt << std::flush;
    note_console_failure(console_error);
    std::int32_t limit = 0;
    if (!read_limit(limit)) {
        report_error(bad_reply_message, nullptr);
        return 1;
    }

    errno = 0;
    bool in_use = false;
    const int descriptor = open_result_file(result_file_name, in_use);
    if (descriptor < 0) {
        report_file_error(file_not_opened, in_use ? file_in_use : system_reason(errno));
        return 1;
    }
    // A file stream cannot open a file with a lock or a share mode of its own choosing,
    // but it can write a file that is open already.
    __gnu_cxx::stdio_filebuf<char> result_buffer(descriptor, std::ios::out);
    std::ostream result_file(&result_buffer);
    if (!result_buffer.is_open()) {
        report_file_error(file_not_opened, system_reason(errno));
        return 1;
    }

    int write_error = 0;
    std::uintmax_t whole_lines_size = 0;
    list_primes(limit, [&](std::int32_t prime) {
        // The prime's digits start both the file's line and the console's sentence.
        char text[std::numeric_limits<std::int32_t>::digits10 + 1 +
                  sizeof prime_sentence_end];
        char* const digits_end = std::to_chars(std::begin(text), std::end(text), prime).ptr;
        const auto digit_count = digits_end - text;
        // The line reaches the file before the sentence reaches the console, so an
        // interrupted run never has shown a prime that its file lacks.
        *digits_end = '\n';
        errno = 0;
        if (!result_file.write(text, digit_count + 1).flush()) {
            write_error = failed_write_error();
            return false;
        }
        whole_lines_size += digit_count + line_end_size;
        // One call of the C runtime a sentence, which writes it in one piece.
        const char* const sentence_end = std::copy(
            std::begin(prime_sentence_end), std::end(prime_sentence_end) - 1, digits_end);
        std::cout.write(text, sentence_end - text);
        if (console) {
            std::cout.flush();
        }
        note_console_failure(console_error);
        return true;
    });

    errno = 0;
    if (result_buffer.close() == nullptr || !result_file) {
        report_file_error(file_not_written,
                          system_reason(write_error != 0 ? write_error : errno));
        cut_to_whole_lines(whole_lines_size);
        return 1;
    }
    std::cout << closing_note;
    note_console_failure(console_error);
    return 0;
}

// Whether everything written to standard output has arrived; a lost console output
// must not pass for success.
bool console_output_arrived(int console_error)
{
    errno = 0;
    if (std::fflush(stdout) == 0 && !std::ferror(stdout) && std::cout) {
        return true;
    }
    report_error(console_not_written,
                 system_reason(console_error != 0 ? console_error : errno));
    return false;
}

} // namespace

int main()
{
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
    int console_error = 0;
    int status = list_primes_to_file_and_console(console, console_error);
    if (!console_output_arrived(console_error)) {
        status = 1;
    }
    pause_console();
    return status;
}
