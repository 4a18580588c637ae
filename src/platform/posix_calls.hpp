// For the POSIX files alone.
#pragma once

#include <cerrno>

#include <poll.h>
#include <unistd.h>

// Makes the call again where a signal interrupts it (EINTR) before it has done anything,
// as POSIX allows for any call that can wait: a read, an open, a lock or a cut may wait on
// a terminal, a FIFO or a network file system, and a tracer may interrupt any call.
// Returns what the call returned, -1 with errno for a failure.
template <class Call> auto again_if_interrupted(Call call)
{
    for (;;) {
        const auto result = call();
        if (result != -1 || errno != EINTR) {
            return result;
        }
    }
}

// Waits, without a time limit and without using the processor, until the descriptor is
// ready for the events (POLLIN, POLLOUT). Returns 0; EINTR where a signal interrupted the
// wait, for the caller to decide whether to wait again; or the error number of a wait that
// failed for another reason: it would fail again each time round.
inline int wait_until_ready(int descriptor, short events)
{
    pollfd ready = {descriptor, events, 0};
    return poll(&ready, 1, -1) < 0 ? errno : 0;
}

// Closes the descriptor; returns 0, or the error number of a write that the system reports
// only at the close, as a network's file system may. After a failed close the descriptor
// is gone all the same: trying again could close a file that another part of the program
// has opened meanwhile. One that a signal interrupted (EINTR) has closed the file on
// Linux, and reports no failed write.
inline int closed(int descriptor)
{
    return close(descriptor) == 0 || errno == EINTR ? 0 : errno;
}
