// Which German text stands for which error is shown where a user reads it, in the messages
// of the end-to-end test. What this test guards is what every reason must be, whichever
// error it stands for: a line of plain ASCII, as the program's messages are, which a
// Windows console shows in its own code page, where an umlaut or a line end in a reason
// would break the message.
#include "messages.hpp"
#include "output.hpp"
#include "standard_streams.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#ifdef _WIN32
#include <io.h>
#else
#include <unistd.h>
#endif

namespace {

TEST(Messages, EveryReasonIsOneLineOfPlainAscii)
{
    for (int error_number = 1; error_number < 256; ++error_number) {
        const std::string reason = error_reason(error_number);
        EXPECT_FALSE(reason.empty()) << error_number;
        for (const char character : reason) {
            EXPECT_TRUE(character >= ' ' && character <= '~')
                << error_number << ": " << reason;
        }
    }
}

TEST(Messages, GivesTheSystemsTextForAnErrorThatNoUserMeets)
{
    EXPECT_EQ(std::string(error_reason(EDOM)), std::strerror(EDOM));
}

// The C runtime's descriptor calls, as each platform names them.
#ifdef _WIN32
int duplicate(int descriptor)
{
    return _dup(descriptor);
}

void duplicate_onto(int descriptor, int onto)
{
    _dup2(descriptor, onto);
}

void close_descriptor(int descriptor)
{
    _close(descriptor);
}

int descriptor_of(std::FILE* file)
{
    return _fileno(file);
}
#else
int duplicate(int descriptor)
{
    return dup(descriptor);
}

void duplicate_onto(int descriptor, int onto)
{
    dup2(descriptor, onto);
}

void close_descriptor(int descriptor)
{
    close(descriptor);
}

int descriptor_of(std::FILE* file)
{
    return fileno(file);
}
#endif

// What report writes to standard error, caught in a temporary file.
std::string reported(const run_end& end)
{
    std::FILE* const caught = std::tmpfile();
    EXPECT_NE(caught, nullptr);
    if (caught == nullptr) {
        return {};
    }
    const int standard_error_as_found = duplicate(standard_error);
    duplicate_onto(descriptor_of(caught), standard_error);
    report(end);
    duplicate_onto(standard_error_as_found, standard_error);
    close_descriptor(standard_error_as_found);
    std::rewind(caught);
    std::string text;
    char buffer[4096];
    for (std::size_t got; (got = std::fread(buffer, 1, sizeof buffer, caught)) > 0;) {
        text.append(buffer, got);
    }
    std::fclose(caught);
    return text;
}

// The words of the text that a console of the width breaks across two of its rows: each
// line of the text fills rows of that many columns, one after the other.
std::vector<std::string> words_broken(const std::string& text, std::size_t columns)
{
    std::vector<std::string> broken;
    const std::string eol(line_end);
    for (std::size_t start = 0; start < text.size();) {
        const std::size_t end = std::min(text.find(eol, start), text.size());
        const std::string line = text.substr(start, end - start);
        for (std::size_t row_end = columns; row_end < line.size(); row_end += columns) {
            if (line[row_end - 1] != ' ' && line[row_end] != ' ') {
                const std::size_t word_start = line.rfind(' ', row_end) + 1;
                broken.push_back(
                    line.substr(word_start, line.find(' ', row_end) - word_start));
            }
        }
        start = end + eol.size();
    }
    return broken;
}

TEST(Messages, NoneBreaksAWordInAConsoleWindowOf80Columns)
{
    // Every message, with every reason that the program names in German and the
    // system's own texts for the other errors: at 80 columns, the narrowest window that
    // Windows opens, and at 120, the width of the windows of Windows 10 and 11.
    const stop stops[] = {stop::output_is_result_file,
                          stop::input_is_result_file,
                          stop::bad_reply,
                          stop::file_held,
                          stop::file_is_socket,
                          stop::file_not_created,
                          stop::file_not_opened,
                          stop::file_not_written,
                          stop::file_replaced,
                          stop::file_changed};
    std::vector<run_end> ends;
    for (int error = 1; error < 134; ++error) {
        for (const stop why : stops) {
            ends.push_back({why, error});
        }
        for (const output_failure output :
             {output_failure::standard_output, output_failure::console}) {
            run_end end;
            end.output = {output, error};
            ends.push_back(end);
        }
        run_end not_cut{stop::file_not_written, ENOSPC};
        not_cut.cut_error = error;
        ends.push_back(not_cut);
    }
    for (const auto& end : ends) {
        const std::string text = reported(end);
        ASSERT_FALSE(text.empty());
        for (const std::size_t columns : {80, 120}) {
            EXPECT_EQ(words_broken(text, columns), std::vector<std::string>{})
                << columns << " columns:\n"
                << text;
        }
    }
}

} // namespace
