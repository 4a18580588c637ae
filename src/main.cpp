// Asks for a limit and lists every prime from 3 up to one below it, each as a line in
// the result file and as a sentence on the console.
#include "console_pause.hpp"
#include "error_reason.hpp"
#include "prime_search.hpp"

#include <cerrno>
#include <charconv>
#include <csignal>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <iterator>
#include <system_error>

namespace {

constexpr const char* result_file_name = "Primzahlen.txt";

constexpr const char* prompt =
    "Bitte geben sie das Limit an, bis wohin die Primzahlen berechnet werden sollen\n"
    "Limit: ";
constexpr const char* prime_sentence_end = " ist eine Primzahl";
constexpr const char* closing_note = "----------------------\n"
                                     "Primzahlen in Datei 'Primzahlen.txt' geschrieben\n"
                                     "\n";

constexpr const char* bad_reply_message =
    "Fehler: Bitte eine ganze Zahl von -2147483648 bis 2147483647 eingeben.";
constexpr const char* file_not_opened = "konnte nicht angelegt werden";
constexpr const char* file_not_written = "konnte nicht geschrieben werden";
constexpr const char* file_not_cut = "konnte nicht auf die ganzen Zeilen gekuerzt werden";
constexpr const char* console_not_written =
    "Fehler: Die Ausgabe auf der Konsole konnte nicht geschrieben werden";

// What a line end takes in the result file: text mode writes the platform's own.
#ifdef _WIN32
constexpr std::uintmax_t line_end_size = 2; // carriage return and line feed
#else
constexpr std::uintmax_t line_end_size = 1;
#endif

// Writes an error message to standard error, with the system's reason where there is one.
void report_error(const char* what, int error_number)
{
    std::cerr << what;
    if (error_number != 0) {
        std::cerr << ": " << error_reason(error_number);
    }
    std::cerr << '\n';
}

void report_file_error(const char* what_failed, int error_number)
{
    std::cerr << "Fehler: '" << result_file_name << "' ";
    report_error(what_failed, error_number);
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
        report_file_error(file_not_cut, error.value());
    }
}

// Standard output keeps no reason for a failed write: the reason is in errno just after
// the write that failed, and is gone with the next one. It is kept here until the end.
void note_console_failure(int& console_error)
{
    if (console_error == 0 && !std::cout) {
        console_error = errno;
    }
}

// The dialogue, the search and the result file; returns the exit status.
int list_primes_to_file_and_console(int& console_error)
{
    std::cout << prompt << std::flush;
    note_console_failure(console_error);
    std::int32_t limit = 0;
    if (!(std::cin >> limit)) {
        report_error(bad_reply_message, 0);
        return 1;
    }

    errno = 0;
    std::ofstream result_file(result_file_name);
    if (!result_file) {
        report_file_error(file_not_opened, errno);
        return 1;
    }

    int write_error = 0;
    std::uintmax_t whole_lines_size = 0;
    list_primes(limit, [&](std::int32_t prime) {
        char digits[16];
        const auto digit_count =
            std::to_chars(std::begin(digits), std::end(digits), prime).ptr - digits;
        // The line reaches the file before the sentence reaches the console, so an
        // interrupted run never has shown a prime that its file lacks.
        errno = 0;
        if (!result_file.write(digits, digit_count).put('\n').flush()) {
            write_error = errno;
            return false;
        }
        whole_lines_size += digit_count + line_end_size;
        std::cout.write(digits, digit_count) << prime_sentence_end << '\n';
        note_console_failure(console_error);
        return true;
    });

    errno = 0;
    result_file.close();
    if (!result_file) {
        report_file_error(file_not_written, write_error != 0 ? write_error : errno);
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
    report_error(console_not_written, console_error != 0 ? console_error : errno);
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
    int console_error = 0;
    int status = list_primes_to_file_and_console(console_error);
    if (!console_output_arrived(console_error)) {
        status = 1;
    }
    pause_console();
    return status;
}
