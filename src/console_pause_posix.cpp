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

// The terminal's settings from before the wait, for the signal handler to put back.
termios saved_terminal;

extern "C" void restore_terminal_and_end(int signal_number)
{
    tcsetattr(STDIN_FILENO, TCSANOW, &saved_terminal);
    // The handler was installed with SA_RESETHAND, so the signal raised again ends the
    // program as it would have without the handler, once the handler returns.
    raise(signal_number);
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

    termios single_key = saved_terminal;
    single_key.c_lflag &= ~static_cast<tcflag_t>(ICANON | ECHO);
    single_key.c_cc[VMIN] = 1;
    single_key.c_cc[VTIME] = 0;
    if (tcsetattr(STDIN_FILENO, TCSANOW, &single_key) == 0) {
        char key = 0;
        while (read(STDIN_FILENO, &key, 1) < 0 && errno == EINTR) {
        }
        // Flushing drops the rest of a key that sends several bytes, such as an arrow
        // key, which the shell would otherwise read after the program has ended.
        tcsetattr(STDIN_FILENO, TCSAFLUSH, &saved_terminal);
    }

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
