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

TEST(Listing, TheLinesNotShownAreThoseOfTheSentencesThatDidNotArriveWhole)
{
    // Enough sentences for two buffers, so that a failure can come in the second.
    std::vector<std::string> numbers;
    for (int n = 3; numbers.size() < 700; n += 2) {
        numbers.push_back(std::to_string(n));
    }
    std::vector<std::size_t> sentence_ends;
    std::size_t end = 0;
    for (const auto& number : numbers) {
        end += number.size() + std::string(" ist eine Primzahl").size() + eol.size();
        sentence_ends.push_back(end);
    }
    // Nothing arrived; part of the first sentence; exactly the first; one byte short of
    // the third's end, and one past; all but the last byte; a failure in the second
    // buffer, after the first arrived whole.
    const std::size_t cases[] = {0,
                                 5,
                                 sentence_ends[0],
                                 sentence_ends[2] - 1,
                                 sentence_ends[2] + 1,
                                 sentence_ends[300] - 1,
                                 sentence_ends[600] + 7};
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
            if (sentence_ends[i] > arrived) {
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
