#include "interruption.hpp"

#include "posix_signals.hpp"

#include <csignal>
#include <ctime>

namespace {

// How long the sentences collected when a request comes may take to go out: plenty for a
// terminal that is only slow, while one stopped with Ctrl-S or a pipe that nobody reads
// holds up the end no longer than this. After it, the timer's signal comes again every
// few milliseconds, so that a write that starts to wait just after it is cut short too.
constexpr timespec writing_bound = {1, 0};
constexpr timespec given_up_again = {0, 20'000'000};

volatile std::sig_atomic_t request = 0;
volatile std::sig_atomic_t given_up = 0;

// The signals held: those of ending_signals() that the program was given at their default.
sigset_t held;
struct sigaction as_found[NSIG];
struct sigaction terminal_output_as_found;

// The bound's timer, the program's own: a POSIX timer, which no program hands on to the
// next by exec, as it may hand on an alarm. Its signal is a held one, SIGALRM where that
// is held, so that it comes in whenever the timer runs; the handler knows the timer's own
// by its code and value, and takes the same signal from anyone else, an inherited alarm
// included, for what it is.
timer_t bound_timer;
int bound_signal = 0;

bool is_the_bound(int signal_number, const siginfo_t* info)
{
    return signal_number == bound_signal && info->si_code == SI_TIMER &&
           info->si_value.sival_ptr == &bound_timer;
}

extern "C" void note_request(int signal_number, siginfo_t* info, void*)
{
    if (is_the_bound(signal_number, info)) {
        given_up = 1;
        return;
    }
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
    const itimerspec bound = {given_up_again, writing_bound};
    if (bound_signal == 0 || timer_settime(bound_timer, 0, &bound, nullptr) != 0) {
        // Without a timer there is no bound to wait for: the writes give up at once.
        given_up = 1;
    }
}

// The timer of the bound, on a held signal; none where no signal is held, as then no
// request can come, or where the system has no timer to spare.
void make_the_bound_timer()
{
    bound_signal = sigismember(&held, SIGALRM) == 1 ? SIGALRM : 0;
    for (int signal_number = 1; bound_signal == 0 && signal_number < NSIG;
         ++signal_number) {
        if (sigismember(&held, signal_number) == 1) {
            bound_signal = signal_number;
        }
    }
    if (bound_signal == 0) {
        return;
    }
    sigevent event = {};
    event.sigev_notify = SIGEV_SIGNAL;
    event.sigev_signo = bound_signal;
    event.sigev_value.sival_ptr = &bound_timer;
    if (timer_create(CLOCK_MONOTONIC, &event, &bound_timer) != 0) {
        bound_signal = 0;
    }
}

void delete_the_bound_timer()
{
    if (bound_signal != 0) {
        timer_delete(bound_timer);
        bound_signal = 0;
    }
}

} // namespace

void prepare_interruptions()
{
    // Until they are held, every signal ends the program by its own default.
}

void hold_interruptions()
{
    // No SA_RESTART: a write that waits for a full pipe or a stopped terminal is
    // interrupted, so that the program comes to see the request and its bound.
    const sigset_t ending = ending_signals();
    struct sigaction holding = {};
    holding.sa_sigaction = note_request;
    holding.sa_flags = SA_SIGINFO;
    holding.sa_mask = ending;
    // None comes in before the timer is there to bound what it starts.
    sigset_t mask_as_found;
    sigprocmask(SIG_BLOCK, &ending, &mask_as_found);
    sigemptyset(&held);
    for_each_signal_in(ending, [&](int signal_number) {
        if (handle_if_at_its_default(signal_number, holding, as_found[signal_number],
                                     mask_as_found)) {
            sigaddset(&held, signal_number);
        }
    });
    make_the_bound_timer();
    sigaction(SIGTTOU, nullptr, &terminal_output_as_found);
    sigprocmask(SIG_SETMASK, &mask_as_found, nullptr);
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
    delete_the_bound_timer();
    end_by(request);
}

void release_interruptions()
{
    for_each_signal_in(held, [](int signal_number) {
        sigaction(signal_number, &as_found[signal_number], nullptr);
    });
    sigaction(SIGTTOU, &terminal_output_as_found, nullptr);
    delete_the_bound_timer();
}
