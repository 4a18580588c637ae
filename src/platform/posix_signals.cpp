#include "posix_signals.hpp"

#include <cstdlib>

sigset_t ending_signals()
{
    static constexpr int fixed[] = {
        SIGHUP,    SIGINT,  SIGQUIT, SIGABRT,   SIGPIPE, SIGALRM, SIGTERM,
        SIGUSR1,   SIGUSR2, SIGXCPU, SIGVTALRM, SIGPROF, SIGXFSZ,
#ifdef SIGPOLL
        SIGPOLL,
#endif
#ifdef SIGPWR
        SIGPWR,
#endif
#ifdef SIGSTKFLT
        SIGSTKFLT,
#endif
    };
    sigset_t ending;
    sigemptyset(&ending);
    for (const int signal_number : fixed) {
        sigaddset(&ending, signal_number);
    }
#ifdef SIGRTMIN
    // The real-time signals, whose range the C library knows only at run time.
    for (int signal_number = SIGRTMIN; signal_number <= SIGRTMAX; ++signal_number) {
        sigaddset(&ending, signal_number);
    }
#endif
    return ending;
}

bool handle_if_at_its_default(int signal_number, const struct sigaction& handler,
                              struct sigaction& previous, const sigset_t& mask_as_found)
{
    if (sigaction(signal_number, nullptr, &previous) != 0 ||
        previous.sa_handler == SIG_IGN || sigismember(&mask_as_found, signal_number) == 1) {
        return false;
    }
    return sigaction(signal_number, &handler, nullptr) == 0;
}

void end_by(int signal_number)
{
    signal(signal_number, SIG_DFL);
    sigset_t this_signal;
    sigemptyset(&this_signal);
    sigaddset(&this_signal, signal_number);
    sigprocmask(SIG_UNBLOCK, &this_signal, nullptr);
    raise(signal_number);
    // Every signal that the program ends by ends a program by default; this is not reached.
    std::_Exit(128 + signal_number);
}
