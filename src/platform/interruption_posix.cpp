#include "interruption.hpp"

#include <csignal>
#include <cstddef>
#include <cstdlib>
#include <iterator>

#include <sys/time.h>

namespace {

constexpr int requests[] = {SIGINT, SIGQUIT, SIGHUP, SIGTERM};

// How long the sentences collected when a request comes may take to go out: plenty for a
// terminal that is only slow, while one stopped with Ctrl-S or a pipe that nobody reads
// holds up the end no longer than this. After it, the timer's signal comes again every
// few milliseconds, so that a write that starts to wait just after it is cut short too.
constexpr timeval writing_bound = {1, 0};
constexpr timeval given_up_again = {0, 20'000};

volatile std::sig_atomic_t request = 0;
volatile std::sig_atomic_t given_up = 0;
struct sigaction as_found[std::size(requests)];
struct sigaction alarm_as_found;
struct sigaction terminal_output_as_found;

extern "C" void note_request(int signal_number)
{
    // A second request, as from timeout, which signals the program and then its process
    // group, is the same request, already under way.
    if (request != 0) {
        return;
    }
    request = signal_number;
    // A job stopped for writing to the terminal from the background (stty tostop) gets here
    // when kill continues it: its last writes must not stop it again.
    struct sigaction ignored = {};
    ignored.sa_handler = SIG_IGN;
    sigaction(SIGTTOU, &ignored, nullptr);
    const itimerval bound = {given_up_again, writing_bound};
    setitimer(ITIMER_REAL, &bound, nullptr);
}

extern "C" void give_up_writing(int)
{
    given_up = 1;
}

} // namespace

void hold_interruptions()
{
    // No SA_RESTART: a write that waits for a full pipe or a stopped terminal is
    // interrupted, so that the program comes to see the request and its bound.
    struct sigaction held = {};
    held.sa_handler = note_request;
    sigemptyset(&held.sa_mask);
    for (const int signal_number : requests) {
        sigaddset(&held.sa_mask, signal_number);
    }
    sigaddset(&held.sa_mask, SIGALRM);
    for (std::size_t i = 0; i < std::size(requests); ++i) {
        sigaction(requests[i], nullptr, &as_found[i]);
        // A program started with a request ignored, as under nohup or in the background of
        // a shell without job control, keeps it ignored.
        if (as_found[i].sa_handler != SIG_IGN) {
            sigaction(requests[i], &held, nullptr);
        }
    }
    struct sigaction alarm = held;
    alarm.sa_handler = give_up_writing;
    sigaction(SIGALRM, &alarm, &alarm_as_found);
    sigaction(SIGTTOU, nullptr, &terminal_output_as_found);
}

bool interrupted()
{
    return request != 0;
}

bool writing_given_up()
{
    return given_up != 0;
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
    sigaction(SIGALRM, &alarm_as_found, nullptr);
    sigaction(SIGTTOU, &terminal_output_as_found, nullptr);
}
