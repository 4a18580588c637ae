// Which German text stands for which error is shown where a user reads it, in the messages
// of the end-to-end test. What this test guards is what every reason must be, whichever
// error it stands for: a line of plain ASCII, as the program's messages are, which a
// Windows console shows in its own code page, where an umlaut or a line end in a reason
// would break the message.
#include "messages.hpp"

#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>
#include <string>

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

} // namespace
