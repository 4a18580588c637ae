// For the POSIX files alone.
#pragma once

#include <csignal>

// The signals whose default action ends a program, bar the faults (SIGSEGV, SIGBUS,
// SIGILL, SIGFPE, SIGTRAP, SIGSYS): those come from a fault of the program itself, after
// which nothing that it holds is to be trusted, and they belong to whoever watches for
// them, such as a debugger or a sanitizer. Each of the others ends the program the way
// the run and the pause have chosen, once what they hold is put right.
[[nodiscard]] sigset_t ending_signals();

// Installs the handler for the signal where the program was given the signal at its
// default: neither ignored, as under nohup, nor blocked in the mask as it was found, as a
// parent may leave it in the mask that the program inherits. One that is stays so. Keeps
// the action that it found in previous; returns whether it installed the handler.
bool handle_if_at_its_default(int signal_number, const struct sigaction& handler,
                              struct sigaction& previous, const sigset_t& mask_as_found);

// Calls action with each signal of the set, in ascending order.
template <class Action> void for_each_signal_in(const sigset_t& signals, Action action)
{
    for (int signal_number = 1; signal_number < NSIG; ++signal_number) {
        if (sigismember(&signals, signal_number) == 1) {
            action(signal_number);
        }
    }
}

// Ends the program by the signal at its default, as the signal would have ended it had the
// program not held it: a shell then shows 128 plus its number.
[[noreturn]] void end_by(int signal_number);
