#include "interruption.hpp"

#include <atomic>

#include <windows.h>

namespace {

std::atomic<bool> request{false};

// The system calls this on a thread of its own, while the run goes on.
BOOL WINAPI note_request(DWORD event)
{
    if (event != CTRL_C_EVENT && event != CTRL_BREAK_EVENT && event != CTRL_CLOSE_EVENT) {
        return FALSE;
    }
    if (request.exchange(true)) {
        // A second request: the system's own handler ends the program at once.
        return FALSE;
    }
    // The run ends the program itself once it has written out what it collected, in far
    // less time than this. Should it be held up, as by a console window whose output is
    // paused for a selection, the system's handler ends the program after the wait;
    // Windows ends a program whose window is closed after 5 seconds in any case.
    Sleep(4000);
    return FALSE;
}

} // namespace

void hold_interruptions()
{
    SetConsoleCtrlHandler(note_request, TRUE);
}

bool interrupted()
{
    return request.load(std::memory_order_relaxed);
}

bool writing_given_up()
{
    // The control handler ends the program itself should a write hold it up too long.
    return false;
}

void end_as_interrupted()
{
    // The exit code of a program that Ctrl-C ends, as the system's handler gives it.
    ExitProcess(STATUS_CONTROL_C_EXIT);
}

void release_interruptions()
{
    SetConsoleCtrlHandler(note_request, FALSE);
}
