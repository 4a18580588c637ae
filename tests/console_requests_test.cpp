// The console's handler, called with each event as the system calls it: each request
// ends the program with the exit code of Ctrl-C, at once where the run does not hold the
// requests, and after the bounds where it holds them but does not end; any other event is
// left to the system.
#include "interruption.hpp"

#include <gtest/gtest.h>

#include <windows.h>

namespace {

const auto ended_as_by_ctrl_c =
    ::testing::ExitedWithCode(static_cast<int>(STATUS_CONTROL_C_EXIT));

TEST(ConsoleRequests, EachRequestEndsTheProgramWithTheCodeOfCtrlC)
{
    for (const DWORD event : {CTRL_C_EVENT, CTRL_BREAK_EVENT, CTRL_CLOSE_EVENT}) {
        EXPECT_EXIT(console_request(event), ended_as_by_ctrl_c, "") << "event " << event;
    }
}

TEST(ConsoleRequests, AHeldRequestThatTheRunDoesNotEndEndsThemAllTheSame)
{
    EXPECT_EXIT(
        {
            hold_interruptions();
            console_request(CTRL_CLOSE_EVENT);
        },
        ended_as_by_ctrl_c, "");
}

TEST(ConsoleRequests, OtherEventsAreLeftToTheSystem)
{
    EXPECT_FALSE(console_request(CTRL_LOGOFF_EVENT));
    EXPECT_FALSE(console_request(CTRL_SHUTDOWN_EVENT));
}

} // namespace
