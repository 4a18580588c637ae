#include "interruption.hpp"

#include <atomic>

#include <windows.h>

namespace {

// How long the run may take to write out after a request, in milliseconds, before its
// writes give up; and how long after that the handler waits for the run to end the
// program, before it ends it itself. Together they stay below the 5 seconds after which
// Windows ends a program whose console window is closed.
constexpr DWORD writing_bound = 1000;
constexpr DWORD ending_bound = 1000;

std::atomic<bool> held{false};
std::atomic<bool> request{false};
std::atomic<bool> given_up{false};
// The run's thread, whose waiting write the handler cancels once the bound has passed.
HANDLE run_thread = nullptr;
// Set once by the first request, so that every later one waits for the same end.
HANDLE bound_passed = nullptr;

[[noreturn]] void end_program()
{
    // The exit code of a program that Ctrl-C ends, as the system's handler gives it.
    ExitProcess(STATUS_CONTROL_C_EXIT);
}

} // namespace

// It never returns for a request: the system's own handler would end the program with
// the exit code 0, and a batch file would take an interrupted run for a whole one.
BOOL WINAPI console_request(DWORD event)
{
    if (event != CTRL_C_EVENT && event != CTRL_BREAK_EVENT && event != CTRL_CLOSE_EVENT) {
        return FALSE;
    }
    if (!held.load()) {
        end_program();
    }
    // A second request is the same request: it waits for the same end, the run's own.
    if (!request.exchange(true)) {
        Sleep(writing_bound);
        given_up.store(true);
        SetEvent(bound_passed);
    } else {
        WaitForSingleObject(bound_passed, INFINITE);
    }
    // A write that still waits, as for a console window whose output is paused for a
    // selection, gives up; so does each that follows it, until the run has ended the
    // program or the second bound has passed.
    const ULONGLONG end = GetTickCount64() + ending_bound;
    while (GetTickCount64() < end) {
        if (run_thread != nullptr) {
            CancelSynchronousIo(run_thread);
        }
        Sleep(20);
    }
    end_program();
}

void prepare_interruptions()
{
    // Before the run and after it, in the prompt and in the pause, the handler ends the
    // program at once with the code of Ctrl-C: the system's own would, where it passes
    // the request on to the runtime's, end it under wine with the exit code 0.
    SetConsoleCtrlHandler(console_request, TRUE);
}

void hold_interruptions()
{
    DuplicateHandle(GetCurrentProcess(), GetCurrentThread(), GetCurrentProcess(),
                    &run_thread, 0, FALSE, DUPLICATE_SAME_ACCESS);
    bound_passed = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    held.store(true);
}

bool interrupted()
{
    return request.load(std::memory_order_relaxed);
}

bool writing_given_up()
{
    return given_up.load();
}

void end_as_interrupted()
{
    end_program();
}

void release_interruptions()
{
    // The handler stays: taken away, the system would wait for a request's handler, which
    // waits for the run to end the program. Released, it ends the program at once, as the
    // system's handler would for Ctrl-C.
    held.store(false);
}
