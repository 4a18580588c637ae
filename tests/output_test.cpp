// The program's buffer of standard output, with a writer that records its writes and a
// clock that the test sets.
#include "output.hpp"
#include "standard_streams.hpp"

#include <gtest/gtest.h>

#include <cerrno>
#include <cstdint>
#include <string>
#include <vector>

#ifdef _WIN32
#include <windows.h>
#else
#include <time.h>
#endif

namespace {

std::vector<std::string> writes;
// How many bytes the stream takes before each further write fails with ENOSPC.
std::size_t room = SIZE_MAX;
std::int64_t clock_now = 0;
// How long each write takes, by the test's clock.
std::int64_t write_duration = 0;

int record(const char* bytes, std::size_t size, std::size_t& written)
{
    written = std::min(size, room);
    writes.emplace_back(bytes, written);
    room -= written;
    clock_now += write_duration;
    return written == size ? 0 : ENOSPC;
}

std::int64_t test_clock()
{
    return clock_now;
}

// What the stream reports at its close.
int close_error = 0;

int test_close()
{
    return close_error;
}

class Output : public ::testing::Test {
  protected:
    void SetUp() override
    {
        writes.clear();
        room = SIZE_MAX;
        clock_now = 1'000'000;
        write_duration = 0;
        close_error = 0;
    }

    int say(const std::string& words)
    {
        return print(out, words);
    }

    // A console whose last write was the given time before now, and nothing recorded.
    void console_written_before(std::int64_t time)
    {
        out = output_stream(record, test_close, test_clock, true);
        writes.clear();
        ASSERT_EQ(print(out, "\n"), 0);
        ASSERT_EQ(writes.size(), 1U);
        writes.clear();
        clock_now += time;
    }

    output out = output_stream(record, test_close, test_clock, false);
};

const std::string sentence = "1000003 ist eine Primzahl\n";

TEST_F(Output, AFileOrAPipeGetsWholeBuffers)
{
    std::string said;
    for (int i = 0; i < 1000; ++i) {
        ASSERT_EQ(say(sentence), 0);
        said += sentence;
    }
    ASSERT_FALSE(writes.empty());
    for (const auto& write : writes) {
        EXPECT_GE(write.size(), batch_size);
    }
    ASSERT_EQ(flush(out), 0);
    std::string written;
    for (const auto& write : writes) {
        written += write;
    }
    EXPECT_EQ(written, said);
}

TEST_F(Output, AConsoleGetsWhatWaitedOnceTheIntervalHasPassed)
{
    console_written_before(console_interval);
    // Long after the last write: at once.
    ASSERT_EQ(say("3 ist eine Primzahl\n"), 0);
    EXPECT_EQ(writes, std::vector<std::string>{"3 ist eine Primzahl\n"});
    // Within the interval: collected, until one comes after it.
    clock_now += console_interval - 1;
    ASSERT_EQ(say("5 ist eine Primzahl\n"), 0);
    ASSERT_EQ(say("7 ist eine Primzahl\n"), 0);
    EXPECT_EQ(writes.size(), 1U);
    clock_now += 1;
    ASSERT_EQ(say("11 ist eine Primzahl\n"), 0);
    ASSERT_EQ(writes.size(), 2U);
    EXPECT_EQ(writes[1],
              "5 ist eine Primzahl\n7 ist eine Primzahl\n11 ist eine Primzahl\n");
    // A full buffer goes out whatever the time.
    while (writes.size() == 2) {
        ASSERT_EQ(say(sentence), 0);
    }
    EXPECT_GE(writes[2].size(), batch_size);
}

// The longest that a sentence may wait on a console for primes that come slowly: longer,
// and the sentences would trickle out visibly late.
constexpr std::int64_t longest_wait = 20'000;

TEST_F(Output, ASentenceOnAConsoleWaitsNoLongerThanAboutTheInterval)
{
    // A sentence after a long pause goes out at once.
    console_written_before(1'000'000);
    ASSERT_EQ(say("3 ist eine Primzahl\n"), 0);
    EXPECT_EQ(writes, std::vector<std::string>{"3 ist eine Primzahl\n"});
    // One just after a write waits, but the next one, however slowly it comes, takes it
    // along.
    clock_now += 1;
    ASSERT_EQ(say("5 ist eine Primzahl\n"), 0);
    EXPECT_EQ(writes.size(), 1U);
    clock_now += longest_wait - 1;
    ASSERT_EQ(say("7 ist eine Primzahl\n"), 0);
    ASSERT_EQ(writes.size(), 2U);
    EXPECT_EQ(writes[1], "5 ist eine Primzahl\n7 ist eine Primzahl\n");
    clock_now += longest_wait;
    ASSERT_EQ(say("11 ist eine Primzahl\n"), 0);
    EXPECT_EQ(writes.size(), 3U);
}

TEST_F(Output, TheIntervalOnAConsoleCountsFromTheEndOfASlowWrite)
{
    // A terminal that takes longer for a write than the interval: the sentences that come
    // meanwhile still wait for the next batch, rather than each going out alone.
    console_written_before(1'000'000);
    write_duration = 3 * console_interval;
    ASSERT_EQ(say("3 ist eine Primzahl\n"), 0);
    ASSERT_EQ(writes.size(), 1U);
    clock_now += console_interval - 1;
    ASSERT_EQ(say("5 ist eine Primzahl\n"), 0);
    EXPECT_EQ(writes.size(), 1U);
    clock_now += 1;
    ASSERT_EQ(say("7 ist eine Primzahl\n"), 0);
    ASSERT_EQ(writes.size(), 2U);
    EXPECT_EQ(writes[1], "5 ist eine Primzahl\n7 ist eine Primzahl\n");
}

void sleep_milliseconds(int milliseconds)
{
#ifdef _WIN32
    Sleep(static_cast<DWORD>(milliseconds));
#else
    timespec duration = {0, milliseconds * 1'000'000L};
    while (nanosleep(&duration, &duration) != 0) {
    }
#endif
}

TEST(MonotonicClock, CountsMicroseconds)
{
    // Loose bounds: a busy machine may sleep longer, but a clock in milliseconds or whole
    // seconds would be far off.
    const std::int64_t before = monotonic_microseconds();
    sleep_milliseconds(20);
    const std::int64_t after = monotonic_microseconds();
    EXPECT_GE(after - before, 15'000);
    EXPECT_LE(after - before, 500'000);
}

TEST_F(Output, AFailedWriteEndsTheWriting)
{
    room = batch_size / 2 + 3;
    int error = 0;
    while (error == 0) {
        error = say(sentence);
    }
    EXPECT_EQ(error, ENOSPC);
    const auto writes_before = writes.size();
    EXPECT_EQ(say(sentence), ENOSPC);
    EXPECT_EQ(flush(out), ENOSPC);
    EXPECT_EQ(writes.size(), writes_before);
    EXPECT_EQ(ended_so_far(out).failure, output_failure::standard_output);
    EXPECT_EQ(finish(out).error, ENOSPC);
}

TEST_F(Output, TheTalliesNotShownAreThoseOfTheTextsThatDidNotArriveAsFarAsTheyCount)
{
    // Sentences as the listing writes them, each shown once its prime's digits and the
    // blank after them arrived, each with its line's size as its tally; after a text that
    // counts as shown only whole, as the line end after a reply that the console did not
    // show. Enough for two buffers, so that a failure can come in the second.
    const std::string eol(line_end);
    std::vector<std::string> numbers;
    for (int n = 3; numbers.size() < 700; n += 2) {
        numbers.push_back(std::to_string(n));
    }
    // Where each sentence starts, and where its prime has been shown.
    std::vector<std::size_t> starts;
    std::vector<std::size_t> shown_at;
    std::size_t start = eol.size();
    for (const auto& number : numbers) {
        starts.push_back(start);
        shown_at.push_back(start + number.size() + 1);
        start += number.size() + std::string(" ist eine Primzahl").size() + eol.size();
    }
    // Nothing arrived; part of the line end; the first prime's digits but not its blank;
    // the digits and the blank; all of the first sentence but its line end's last byte;
    // one byte of the second; a failure in the second buffer, in the middle of a
    // sentence's digits and in its words.
    const std::size_t cases[] = {0,
                                 eol.size() - 1,
                                 shown_at[0] - 1,
                                 shown_at[0],
                                 starts[1] - 1,
                                 starts[1] + 1,
                                 shown_at[300] - 2,
                                 shown_at[600] + 7};
    for (const auto arrived : cases) {
        SCOPED_TRACE(arrived);
        writes.clear();
        room = arrived;
        out = output_stream(record, test_close, test_clock, false);
        int error = print(out, line_end);
        std::size_t printed = 0;
        while (printed < numbers.size() && error == 0) {
            const auto& number = numbers[printed++];
            error = print(out, number + " ist eine Primzahl" + eol, number.size() + 1,
                          static_cast<std::uint32_t>(number.size() + eol.size()));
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
        EXPECT_EQ(tally_not_shown(out), expected);
    }
}

TEST_F(Output, NothingIsNotShownWhereTheStreamTookAll)
{
    ASSERT_EQ(print(out, "7 ist eine Primzahl\n", 2, 2), 0);
    ASSERT_EQ(flush(out), 0);
    EXPECT_EQ(tally_not_shown(out), 0U);
    EXPECT_EQ(finish(out).failure, output_failure::none);
}

TEST_F(Output, TheEndIsWhereTheStreamFailedAndWhy)
{
    // A write that the file system reports only at the close, as a network's may; a
    // console's failure, which has a message of its own; and nothing, where all arrived.
    ASSERT_EQ(say(sentence), 0);
    close_error = EIO;
    const auto at_the_close = finish(out);
    EXPECT_EQ(at_the_close.failure, output_failure::standard_output);
    EXPECT_EQ(at_the_close.error, EIO);
    console_written_before(0);
    room = 0;
    static_cast<void>(say(sentence));
    const auto on_a_console = finish(out);
    EXPECT_EQ(on_a_console.failure, output_failure::console);
    EXPECT_EQ(on_a_console.error, ENOSPC);
}

} // namespace
