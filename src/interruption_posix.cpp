#include "interruption.hpp"

#include <csignal>
#include <cstddef>
#include <cstdlib>
#include <iterator>

namespace {

constexpr int requests[] = {SIGINT, SIGQUIT, SIGHUP, SIGTERM};

volatile std::sig_atomic_t request = 0;
struct sigaction as_found[std::size(requests)];

extern "C" void note_request(int signal_number)
{
    if (request == 0) {
        request = signal_number;
        return;
    }
    // A second request, as from someone who will not wait for a terminal whose output is
    // stopped: the signal, blocked while its handler runs, ends the program as soon as the
    // handler returns.
    signal(signal_number, SIG_DFL);
    raise(signal_number);
}

} // namespace

void hold_interruptions()
{
    struct sigaction held = {};
    held.sa_handler = note_request;
    // A write that a request interrupts goes on where it was; the request is seen at the
    // next prime.
    held.sa_flags = SA_RESTART;
    sigemptyset(&held.sa_mask);
    for (const int signal_number : requests) {
        sigaddset(&held.sa_mask, signal_number);
    }
    for (std::size_t i = 0; i < std::size(requests); ++i) {
        sigaction(requests[i], nullptr, &as_found[i]);
        // A program started with a request ignored, as under nohup or in the background of
        // a shell without job control, keeps it ignored.
        if (as_found[i].sa_handler != SIG_IGN) {
            sigaction(requests[i], &held, nullptr);
        }
    }
}

bool interrupted()
{
    return request != 0;
}

void end_as_interrupted()
{
    const int signal_number = request;
    signal(signal_number, SIG_DFL);
    sigset_t this_signal;
    sigemptyset(&this_signal);
    sigaddset(&this_signal, signal_number);
    sigprocmask(SIG_UNBLOCK, &this_signal, nullptr);
    raise(signal_number);
    // Every request's signal ends a program by default; this is not reached.
    std::_Exit(128 + signal_number);
}

void release_interruptions()
{
    for (std::size_t i = 0; i < std::size(requests); ++i) {
        sigaction(requests[i], &as_found[i], nullptr);
    }
}
