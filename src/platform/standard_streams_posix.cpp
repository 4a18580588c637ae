#include "standard_streams.hpp"

#include "interruption.hpp"
#include "posix_calls.hpp"
#include "posix_signals.hpp"

#include <cerrno>
#include <csignal>
#include <initializer_list>

#include <fcntl.h>
#include <time.h>
#include <unistd.h>

bool is_console(int stream)
{
    // A signal may interrupt the look at the terminal, which says nothing of the stream.
    int console = 0;
    do {
        console = isatty(stream);
    } while (console == 0 && errno == EINTR);
    return console != 0;
}

namespace {

// SIGPIPE as the program was started with it.
struct sigaction broken_pipe_as_found;

} // namespace

void prepare_standard_streams()
{
    for (const int descriptor : {standard_input, standard_output, standard_error}) {
        if (again_if_interrupted([&] {
                return fcntl(descriptor, F_GETFD);
            }) == -1 &&
            errno == EBADF) {
            // The lowest free number is this one, as those below it are open by now.
            // Opened for reading only, so that a write to it fails.
            again_if_interrupted([] {
                return open("/dev/null", O_RDONLY);
            });
        }
    }
    struct sigaction ignored = {};
    ignored.sa_handler = SIG_IGN;
    sigaction(SIGXFSZ, &ignored, nullptr);
    sigaction(SIGPIPE, &ignored, &broken_pipe_as_found);
}

bool the_reader_ends_the_program()
{
    return broken_pipe_as_found.sa_handler != SIG_IGN;
}

void end_if_the_reader_left(int output_error)
{
    if (output_error == EPIPE && the_reader_ends_the_program()) {
        end_by(SIGPIPE);
    }
    sigaction(SIGPIPE, &broken_pipe_as_found, nullptr);
}

std::size_t read_standard_input(unsigned char* bytes, std::size_t size)
{
    for (;;) {
        const ssize_t count = read(standard_input, bytes, size);
        if (count >= 0) {
            return static_cast<std::size_t>(count);
        }
        int error = errno;
        if (error == EAGAIN || error == EWOULDBLOCK) {
            // A pipe or a terminal that an earlier program left non-blocking finds nothing
            // until the user has replied.
            error = wait_until_ready(standard_input, POLLIN);
        }
        // A signal that came before anything was read, as when a debugger attaches: the
        // reply is still to come.
        if (error != 0 && error != EINTR) {
            return 0;
        }
    }
}

int write_all(int descriptor, const char* bytes, std::size_t size, std::size_t& written)
{
    written = 0;
    while (size > 0) {
        const auto count = write(descriptor, bytes, size);
        if (count > 0) {
            bytes += count;
            size -= static_cast<std::size_t>(count);
            written += static_cast<std::size_t>(count);
            continue;
        }
        if (count == 0) {
            return EIO;
        }
        int error = errno;
        if (error == EAGAIN || error == EWOULDBLOCK) {
            // A terminal or a pipe that another program left non-blocking, and that is
            // full for now: it takes more once its reader has caught up.
            error = wait_until_ready(descriptor, POLLOUT);
        }
        // A write, or a wait for one, that a signal interrupts goes on, unless the bound
        // for writing out after a request to end has passed.
        if (error == EINTR && writing_given_up()) {
            return EINTR;
        }
        if (error != 0 && error != EINTR) {
            return error;
        }
    }
    return 0;
}

int close_standard_output()
{
    return closed(standard_output);
}

std::int64_t monotonic_microseconds()
{
    timespec now = {};
    clock_gettime(CLOCK_MONOTONIC, &now);
    return std::int64_t{now.tv_sec} * 1'000'000 + now.tv_nsec / 1'000;
}
