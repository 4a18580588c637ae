// Stand-in for the PAUSE command of the Windows command interpreter, which this
// platform lacks: asking the shell for "PAUSE" would run whatever program of that
// name comes first on the PATH.
#include "console_pause.hpp"

#include <cerrno>
#include <csignal>
#include <iostream>

#include <termios.h>
#include <unistd.h>

namespace {

constexpr const char* key_request = "Druecken Sie eine beliebige Taste . . . ";

// Signals that end the program while it waits, each of which must leave the
// terminal as it was found.
constexpr int ending_signals[] = {SIGINT, SIGQUIT, SIGHUP, SIGTERM};
constexpr int ending_signal_count = sizeof ending_signals / sizeof ending_signals[0];

// The terminal's settings from before the wait, for the signal handlers to put back.
termios saved_terminal;

// Switches the terminal from the saved settings to reading one key at a time, unechoed.
bool enter_single_key_mode()
{
    termios single_key = saved_terminal;
    single_key.c_lflag &= ~static_cast<tcflag_t>(ICANON | ECHO);
    single_key.c_cc[VMIN] = 1;
    single_key.c_cc[VTIME] = 0;
    return tcsetattr(STDIN_FILENO, TCSANOW, &single_key) == 0;
}

extern "C" void restore_terminal_and_end(int signal_number)
{
    tcsetattr(STDIN_FILENO, TCSANOW, &saved_terminal);
    // The handler was installed with SA_RESETHAND, so the signal raised again ends the
    // program as it would have without the handler, once the handler returns.
    raise(signal_number);
}

// The stop handler's own installation, which it renews each time it has been continued.
struct sigaction stop_handler;

// Ctrl-Z: the shell gets the terminal back as it was, and after fg the program takes
// single-key mode again, from whatever settings the shell left meanwhile.
extern "C" void restore_terminal_and_stop(int signal_number)
{
    const int saved_errno = errno;
    tcsetattr(STDIN_FILENO, TCSANOW, &saved_terminal);
    // Installed with SA_RESETHAND and SA_NODEFER, so this stops the program at once, as
    // the signal would have without the handler; it goes on here when continued.
    raise(signal_number);
    sigaction(SIGTSTP, &stop_handler, nullptr);
    if (tcgetattr(STDIN_FILENO, &saved_terminal) == 0) {
        enter_single_key_mode();
    }
    errno = saved_errno;
}

void wait_for_one_key()
{
    struct sigaction restoring = {};
    restoring.sa_handler = restore_terminal_and_end;
    restoring.sa_flags = SA_RESETHAND;
    sigemptyset(&restoring.sa_mask);
    struct sigaction previous[ending_signal_count];
    for (int i = 0; i < ending_signal_count; ++i) {
        sigaction(ending_signals[i], &restoring, &previous[i]);
    }
    stop_handler.sa_handler = restore_terminal_and_stop;
    stop_handler.sa_flags = SA_RESETHAND | SA_NODEFER;
    // The ending signals wait while the stop handler reads the settings that they restore.
    sigemptyset(&stop_handler.sa_mask);
    for (const int signal_number : ending_signals) {
        sigaddset(&stop_handler.sa_mask, signal_number);
    }
    struct sigaction previous_stop;
    sigaction(SIGTSTP, &stop_handler, &previous_stop);

    if (enter_single_key_mode()) {
        char key = 0;
        while (read(STDIN_FILENO, &key, 1) < 0 && errno == EINTR) {
        }
        // Flushing drops the rest of a key that sends several bytes, such as an arrow
        // key, which the shell would otherwise read after the program has ended.
        tcsetattr(STDIN_FILENO, TCSAFLUSH, &saved_terminal);
    }

    sigaction(SIGTSTP, &previous_stop, nullptr);
    for (int i = 0; i < ending_signal_count; ++i) {
        sigaction(ending_signals[i], &previous[i], nullptr);
    }
}

} // namespace

void pause_console()
{
    std::cout.flush();
    // Without a person at a terminal, as in a pipe or a script, nobody could press the
    // key and the wait would never end.
    if (!isatty(STDIN_FILENO) || !isatty(STDOUT_FILENO) ||
        tcgetattr(STDIN_FILENO, &saved_terminal) != 0) {
        return;
    }
    std::cout << key_request << std::flush;
    wait_for_one_key();
    std::cout << '\n' << std::flush;
}
