// Which of the file's lines stand for sentences that did not arrive whole, after a write
// of standard output failed part-way: the output has a writer that takes a given number
// of bytes and then fails, and the sentences are each prime's, as the listing writes them.
#include "listing.hpp"
#include "output.hpp"

#include <gtest/gtest.h>

#include <cerrno>
#include <cstdint>
#include <string>
#include <vector>

namespace {

std::size_t room = 0;

int take_what_fits(const char*, std::size_t size, std::size_t& written)
{
    written = std::min(size, room);
    room -= written;
    return written == size ? 0 : ENOSPC;
}

std::int64_t no_time()
{
    return 0;
}

std::string eol(line_end, line_end_size);

TEST(Listing, TheLinesNotShownAreThoseOfTheSentencesWhosePrimeDidNotArriveWhole)
{
    // Enough sentences for two buffers, so that a failure can come in the second.
    std::vector<std::string> numbers;
    for (int n = 3; numbers.size() < 700; n += 2) {
        numbers.push_back(std::to_string(n));
    }
    // Where each sentence starts, and where its prime has been shown: its digits and the
    // blank after them arrived.
    std::vector<std::size_t> starts;
    std::vector<std::size_t> shown_at;
    std::size_t start = 0;
    for (const auto& number : numbers) {
        starts.push_back(start);
        shown_at.push_back(start + number.size() + 1);
        start += number.size() + std::string(" ist eine Primzahl").size() + eol.size();
    }
    // Nothing arrived; the first prime's digits but not its blank; the digits and the
    // blank; all of the first sentence but its line end's last byte; one byte of the
    // second; a failure in the second buffer, in the middle of a sentence's digits and
    // in its words.
    const std::size_t cases[] = {0,
                                 shown_at[0] - 1,
                                 shown_at[0],
                                 starts[1] - 1,
                                 starts[1] + 1,
                                 shown_at[300] - 2,
                                 shown_at[600] + 7};
    for (const auto arrived : cases) {
        SCOPED_TRACE(arrived);
        output out;
        out.write = take_what_fits;
        out.now = no_time;
        room = arrived;
        std::size_t printed = 0;
        int error = 0;
        while (printed < numbers.size() && error == 0) {
            const auto sentence = numbers[printed++] + " ist eine Primzahl" + eol;
            error = print(out, sentence.data(), sentence.size());
        }
        if (error == 0) {
            error = flush(out);
        }
        ASSERT_EQ(error, ENOSPC);
        std::uintmax_t expected = 0;
        for (std::size_t i = 0; i < printed; ++i) {
            if (shown_at[i] > arrived) {
                expected += numbers[i].size() + eol.size();
            }
        }
        EXPECT_EQ(lines_not_shown(out), expected);
    }
}

TEST(Listing, NothingIsNotShownWhereStandardOutputTookAll)
{
    output out;
    out.write = take_what_fits;
    out.now = no_time;
    room = SIZE_MAX;
    const std::string sentence = "7 ist eine Primzahl" + eol;
    ASSERT_EQ(print(out, sentence.data(), sentence.size()), 0);
    ASSERT_EQ(flush(out), 0);
    EXPECT_EQ(lines_not_shown(out), 0U);
}

} // namespace
