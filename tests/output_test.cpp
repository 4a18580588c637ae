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

class Output : public ::testing::Test {
  protected:
    void SetUp() override
    {
        writes.clear();
        room = SIZE_MAX;
        clock_now = 1'000'000;
        write_duration = 0;
        out.write = record;
        out.now = test_clock;
    }

    int say(const std::string& text)
    {
        return print(out, text.data(), text.size());
    }

    output out;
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
        EXPECT_GE(write.size(), output::full);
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
    out.console = true;
    out.last_write = clock_now - console_interval;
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
    EXPECT_GE(writes[2].size(), output::full);
}

// The longest that a sentence may wait on a console for primes that come slowly: longer,
// and the sentences would trickle out visibly late.
constexpr std::int64_t longest_wait = 20'000;

TEST_F(Output, ASentenceOnAConsoleWaitsNoLongerThanAboutTheInterval)
{
    out.console = true;
    // A sentence after a long pause goes out at once.
    out.last_write = clock_now - 1'000'000;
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
    out.console = true;
    out.last_write = clock_now - 1'000'000;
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

TEST_F(Output, AFailedWriteKeepsWhatDidNotArriveAndEndsTheWriting)
{
    room = output::full / 2 + 3;
    int error = 0;
    while (error == 0) {
        error = say(sentence);
    }
    EXPECT_EQ(error, ENOSPC);
    EXPECT_EQ(out.error, ENOSPC);
    EXPECT_EQ(out.arrived, output::full / 2 + 3);
    ASSERT_GE(out.size, output::full);
    // The buffer still holds every sentence, the last one that filled it included.
    EXPECT_EQ(std::string(out.buffer, out.size).substr(out.size - sentence.size()),
              sentence);
    const auto writes_before = writes.size();
    EXPECT_EQ(say(sentence), ENOSPC);
    EXPECT_EQ(flush(out), ENOSPC);
    EXPECT_EQ(writes.size(), writes_before);
}

} // namespace
