#include "messages.hpp"

#include "standard_streams.hpp"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <initializer_list>

// The result file's name, as the texts that name it have it.
#define RESULT_FILE "Primzahlen.txt"

namespace {

constexpr char prompt_text[] = "Bitte geben sie das Limit an, bis wohin die Primzahlen "
                               "berechnet werden sollen" LINE_END "Limit: ";
constexpr char closing_note_text[] =
    "----------------------" LINE_END "Primzahlen in Datei '" RESULT_FILE
    "' geschrieben" LINE_END LINE_END;
constexpr char prime_sentence_words_text[] = " ist eine Primzahl";
constexpr char key_request_text[] = "Druecken Sie eine beliebige Taste . . . ";

static_assert(sizeof prompt_text <= longest_text &&
              sizeof closing_note_text <= longest_text);
static_assert(sizeof prime_sentence_words_text - 1 <= longest_sentence_words);

constexpr const char* bad_reply =
    "Fehler: Bitte eine ganze Zahl von -2147483648 bis 2147483647 eingeben.";
constexpr const char* output_is_result_file =
    "Fehler: Die Ausgabe ist in '" RESULT_FILE "' umgeleitet, in die das Programm selbst "
    "die Primzahlen schreibt. Bitte in eine andere Datei umleiten.";
constexpr const char* input_is_result_file =
    "Fehler: Die Eingabe kommt aus '" RESULT_FILE "', in die das Programm selbst die "
    "Primzahlen schreibt. Es wuerde sonst seine eigenen Primzahlen als Antwort lesen. "
    "Bitte aus einer anderen Datei umleiten.";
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

struct reason {
    int error_number;
    const char* words;
};
// As README.md's table of reasons has them.
constexpr reason reasons[] = {
    {EACCES, "Keine Berechtigung"},
    {EPERM, "Keine Berechtigung"},
    {EISDIR, "Ist ein Verzeichnis"},
    {ENOSPC, "Kein Speicherplatz mehr auf dem Datentraeger"},
    {EFBIG, "Datei zu gross"},
    {EROFS, "Dateisystem nur lesbar"},
#ifdef EDQUOT // not on Windows
    {EDQUOT, "Speicherkontingent ueberschritten"},
#endif
    {EIO, "Ein-/Ausgabefehler"},
    {ENOENT, "Ordner nicht vorhanden"},
    {ENOMEM, "Nicht genug Arbeitsspeicher"},
    {EBADF, "Nicht zum Schreiben geoeffnet"},
    {EPIPE, "Das lesende Programm wurde beendet"},
    // Opening a FIFO that nobody reads, without waiting for a reader.
    {ENXIO, "Niemand liest aus der Pipe"},
#ifdef ELOOP // not on Windows
    {ELOOP, "Zu viele Ebenen symbolischer Links"},
#endif
    {EMFILE, "Zu viele offene Dateien"},
    {ENFILE, "Zu viele offene Dateien"},
};

// The widest line of a message: a console window of 80 columns, the narrowest that
// Windows opens, shows it without breaking a word, and with the cursor still on it.
constexpr std::size_t message_width = 79;

// The message with its lines broken at blanks, none wider than message_width but one
// that holds a single wider word; into has room for the message and a line end for each
// blank.
std::size_t laid_out(const char* message, std::size_t size, char* into)
{
    std::size_t laid = 0;
    const auto append = [&](const char* bytes, std::size_t count) {
        std::memcpy(into + laid, bytes, count);
        laid += count;
    };
    std::size_t line_start = 0;
    // The line's last blank so far, size while it has none.
    std::size_t blank = size;
    for (std::size_t i = 0; i < size; ++i) {
        if (message[i] == ' ') {
            blank = i;
        }
        // The character at i would go past the width: the line ends at its last blank.
        if (i - line_start >= message_width && blank < size) {
            append(message + line_start, blank - line_start);
            append(line_end.data(), line_end.size());
            line_start = blank + 1;
            blank = size;
        }
    }
    append(message + line_start, size - line_start);
    return laid;
}

// Writes an error message to standard error in one piece, so that it arrives whole, and
// on a console in one round trip: the parts one after the other, laid out in lines, then
// a line end. The same bytes go to a console, a pipe or a file, so that a script reads one
// text. A message that cannot be written has nowhere else to go.
void say(std::initializer_list<const char*> parts)
{
    char message[512];
    std::size_t size = 0;
    for (const char* part : parts) {
        const auto length = std::min(std::strlen(part), sizeof message - size);
        std::memcpy(message + size, part, length);
        size += length;
    }
    char laid[sizeof message * (1 + line_end.size()) + line_end.size()];
    const std::size_t laid_size = laid_out(message, size, laid);
    std::memcpy(laid + laid_size, line_end.data(), line_end.size());
    static_cast<void>(write_all(standard_error, laid, laid_size + line_end.size()));
}

void say_of_the_file(const char* what, const char* reason_text = nullptr)
{
    if (reason_text == nullptr) {
        say({"Fehler: '", result_file_name, "' ", what});
    } else {
        say({"Fehler: '", result_file_name, "' ", what, ": ", reason_text});
    }
}

void say_why_it_stopped(const run_end& end)
{
    switch (end.why) {
    case stop::none:
        return;
    case stop::output_is_result_file:
        return say({output_is_result_file});
    case stop::input_is_result_file:
        return say({input_is_result_file});
    case stop::bad_reply:
        return say({bad_reply});
    case stop::file_held:
        return say_of_the_file(file_not_opened, file_in_use);
    case stop::file_is_socket:
        return say_of_the_file(file_not_opened, file_is_socket);
    case stop::file_not_created:
        return say_of_the_file(file_not_created, error_reason(end.error));
    case stop::file_not_opened:
        return say_of_the_file(file_not_opened, error_reason(end.error));
    case stop::file_not_written:
        return say_of_the_file(file_not_written, error_reason(end.error));
    case stop::file_replaced:
        return say_of_the_file(file_replaced);
    case stop::file_changed:
        return say_of_the_file(file_changed);
    }
}

} // namespace

const char* const result_file_name = RESULT_FILE;
const text prompt = prompt_text;
const text closing_note = closing_note_text;
const text prime_sentence_words = prime_sentence_words_text;
const text key_request = key_request_text;

const char* error_reason(int error_number)
{
    for (const auto& known : reasons) {
        if (known.error_number == error_number) {
            return known.words;
        }
    }
    return std::strerror(error_number);
}

void report(const run_end& end)
{
    say_why_it_stopped(end);
    switch (end.output.failure) {
    case output_failure::none:
        break;
    case output_failure::standard_output:
        say({output_not_written, ": ", error_reason(end.output.error)});
        break;
    case output_failure::console:
        say({console_not_written, ": ", error_reason(end.output.error)});
        break;
    }
    if (end.cut_error != 0) {
        say_of_the_file(file_not_cut, error_reason(end.cut_error));
    }
}
