// Stand-in for the PAUSE command of the Windows command interpreter, which this
// platform lacks: asking the shell for "PAUSE" would run whatever program of that
// name comes first on the PATH.
#include "console_pause.hpp"

#include "posix_signals.hpp"
#include "standard_streams.hpp"

#include <cerrno>
#include <csignal>
#include <cstring>

#include <sys/select.h>
#include <termios.h>
#include <unistd.h>

namespace {

// The terminal's settings as the program found them, for the signal handlers to put
// back, and whether the terminal is in single-key mode now.
termios saved_terminal;
volatile sig_atomic_t single_key_mode = 0;

// The terminal belongs to the job in the foreground: from the background, even a change
// of its settings would stop the program (SIGTTOU). A terminal that is not the program's
// controlling terminal, as under su or setsid, has no jobs to share it with.
bool in_foreground()
{
    const pid_t foreground = tcgetpgrp(STDIN_FILENO);
    return foreground == getpgrp() || (foreground == -1 && errno == ENOTTY);
}

// Whether the program has been continued since SIGCONT was blocked, which is how it is
// kept pending: a stop that is refused, as to an orphaned job, which no shell could bring
// back, leaves none behind.
bool continued()
{
    sigset_t pending;
    sigpending(&pending);
    return sigismember(&pending, SIGCONT) == 1;
}

// Saves the terminal's settings and switches it to reading one key at a time, unechoed.
bool enter_single_key_mode()
{
    if (tcgetattr(STDIN_FILENO, &saved_terminal) != 0) {
        return false;
    }
    termios single_key = saved_terminal;
    single_key.c_lflag &= ~static_cast<tcflag_t>(ICANON | ECHO);
    single_key.c_cc[VMIN] = 1;
    single_key.c_cc[VTIME] = 0;
    // Flushing drops what was typed before the request, such as a second Enter after the
    // reply, which would end the pause before anyone has read the results.
    if (tcsetattr(STDIN_FILENO, TCSAFLUSH, &single_key) != 0) {
        return false;
    }
    single_key_mode = 1;
    return true;
}

void leave_single_key_mode(int when)
{
    if (single_key_mode && in_foreground()) {
        tcsetattr(STDIN_FILENO, when, &saved_terminal);
        single_key_mode = 0;
    }
}

extern "C" void leave_single_key_mode_and_end(int signal_number)
{
    leave_single_key_mode(TCSANOW);
    end_by(signal_number);
}

// The stop handler's own installation, which it renews each time it has been continued.
struct sigaction stop_handler;

// Whether the program has been stopped since it last showed the request: the request is
// shown again only then, not after a stop that was refused.
volatile sig_atomic_t stopped = 0;

// Ctrl-Z: the shell gets the terminal back as it was; the wait takes it again once the
// program is back in the foreground.
extern "C" void leave_single_key_mode_and_stop(int signal_number)
{
    const int saved_errno = errno;
    leave_single_key_mode(TCSANOW);
    // Installed with SA_RESETHAND and SA_NODEFER, so this stops the program at once, as
    // the signal would have without the handler; it goes on here when continued.
    raise(signal_number);
    if (continued()) {
        stopped = 1;
    }
    sigaction(SIGTSTP, &stop_handler, nullptr);
    errno = saved_errno;
}

// The pause's handlers of the ending signals and of Ctrl-Z, installed for as long as the
// object lives, and the signal masks of the wait. The signals come in only where the wait
// lets them in, while it waits for a key and before it stops in the background, so that
// none changes the terminal between a look at its mode and the wait.
struct pause_signals {
    const sigset_t ending = ending_signals();
    sigset_t handled;
    sigset_t mask_as_found;
    sigset_t showing_request;
    struct sigaction previous[NSIG];
    struct sigaction previous_stop;

    pause_signals()
    {
        handled = ending;
        sigaddset(&handled, SIGTSTP);
        sigaddset(&handled, SIGCONT);
        sigprocmask(SIG_BLOCK, &handled, &mask_as_found);
        showing_request = mask_as_found;
        sigaddset(&showing_request, SIGTSTP);
        sigaddset(&showing_request, SIGCONT);

        struct sigaction ending_handler = {};
        ending_handler.sa_handler = leave_single_key_mode_and_end;
        ending_handler.sa_flags = SA_RESETHAND;
        ending_handler.sa_mask = handled;
        for_each_signal_in(ending, [&](int signal_number) {
            handle_if_at_its_default(signal_number, ending_handler, previous[signal_number],
                                     mask_as_found);
        });
        stop_handler.sa_handler = leave_single_key_mode_and_stop;
        stop_handler.sa_flags = SA_RESETHAND | SA_NODEFER;
        // SIGCONT stays pending in the handler, for it to tell a stop from a refused one.
        stop_handler.sa_mask = ending;
        sigaddset(&stop_handler.sa_mask, SIGCONT);
        handle_if_at_its_default(SIGTSTP, stop_handler, previous_stop, mask_as_found);
    }

    ~pause_signals()
    {
        sigaction(SIGTSTP, &previous_stop, nullptr);
        for_each_signal_in(ending, [&](int signal_number) {
            sigaction(signal_number, &previous[signal_number], nullptr);
        });
        sigprocmask(SIG_SETMASK, &mask_as_found, nullptr);
    }

    pause_signals(const pause_signals&) = delete;
    pause_signals& operator=(const pause_signals&) = delete;
};

// The request waits for a terminal whose output stands still, as after Ctrl-S, for as
// long as it does: the signals that end the program come in meanwhile, each of which puts
// back the terminal. A stop stays for the wait, which takes it with the terminal as it
// should be then.
void show_request(const pause_signals& signals, text request)
{
    sigprocmask(SIG_SETMASK, &signals.showing_request, nullptr);
    // A request that cannot be shown still leaves the key to end the wait.
    static_cast<void>(write_all(standard_output, request.data(), request.size()));
    sigprocmask(SIG_BLOCK, &signals.handled, nullptr);
}

// In the background the terminal is another job's: the program stops, as one that reads
// from the terminal there would, until it is continued; returns whether it was.
bool stop_until_continued(const pause_signals& signals)
{
    // Lets in what came while the program was stopped, such as the SIGTERM of the
    // shell's kill %1, which continues a stopped job only to end it.
    sigprocmask(SIG_SETMASK, &signals.mask_as_found, nullptr);
    sigprocmask(SIG_BLOCK, &signals.handled, nullptr);
    raise(SIGTTIN);
    return continued();
}

// Waits for a key, or for a signal let in meanwhile; returns whether the wait goes on,
// which it does after a signal, not after a key or a failure.
bool interrupted_before_key(const pause_signals& signals)
{
    fd_set keys;
    FD_ZERO(&keys);
    FD_SET(STDIN_FILENO, &keys);
    if (pselect(STDIN_FILENO + 1, &keys, nullptr, nullptr, nullptr,
                &signals.mask_as_found) > 0) {
        char key = 0;
        static_cast<void>(read(STDIN_FILENO, &key, 1));
        return false;
    }
    return errno == EINTR;
}

// Waits for one key in single-key mode, which it takes whenever the program is in the
// foreground, showing the request the first time and after each stop; returns whether it
// showed the request.
bool wait_in_single_key_mode(const pause_signals& signals, text request)
{
    bool shown = false;
    for (;;) {
        if (!in_foreground()) {
            if (!stop_until_continued(signals)) {
                return shown;
            }
            stopped = 1;
            continue;
        }
        if (!single_key_mode) {
            if (!enter_single_key_mode()) {
                return shown;
            }
            if (!shown || stopped) {
                show_request(signals, request);
                shown = true;
                stopped = 0;
            }
        }
        if (!interrupted_before_key(signals)) {
            return shown;
        }
    }
}

// Returns whether it showed the request. The terminal is put back while the signals are
// still blocked and their handlers in place, so that none finds it half restored.
bool wait_for_one_key(text request)
{
    const pause_signals signals;
    const bool shown = wait_in_single_key_mode(signals, request);
    // Flushing drops the rest of a key that sends several bytes, such as an arrow key,
    // which the shell would otherwise read after the program has ended.
    leave_single_key_mode(TCSAFLUSH);
    return shown;
}

} // namespace

void pause_console(text request)
{
    if (wait_for_one_key(request)) {
        static_cast<void>(write_all(standard_output, "\n", 1));
    }
}
