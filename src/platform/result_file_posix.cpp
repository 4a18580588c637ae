// A second run in the same folder would empty the file under the first; so the file is
// opened without emptying it, locked, and emptied only once the lock is held. The lock
// lasts until the file is closed, and a cut after a failed write happens before that,
// under the lock. A program that heeds no lock, such as a shell emptying the file for a
// redirection, can still empty it: the lines are appended, so that the file then lacks
// the earlier lines rather than holding zeros in their place, and its size tells.
#include "result_file.hpp"

#include "posix_calls.hpp"
#include "standard_streams.hpp"

#include <cerrno>
#include <cstddef>
#include <initializer_list>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// fstat and stat, each made again where a signal interrupts it.
int status_of(int descriptor, struct stat& status)
{
    return again_if_interrupted([&] {
        return fstat(descriptor, &status);
    });
}

int status_of(const char* name, struct stat& status)
{
    return again_if_interrupted([&] {
        return stat(name, &status);
    });
}

// Takes both kinds of lock that other programs may hold on the file: the lock of
// fcntl and lockf, which another run of this program takes, and the one of flock, which
// the shell tool of that name takes. A file system that keeps no locks, as some network
// file systems, refuses them with another error; there the file is written unguarded
// rather than not at all. Returns false when another program holds a lock.
bool lock_whole_file(int descriptor)
{
    // A length of zero locks the whole file, however far it grows.
    struct flock whole_file = {};
    whole_file.l_type = F_WRLCK;
    whole_file.l_whence = SEEK_SET;
    const int record_lock = again_if_interrupted([&] {
        return fcntl(descriptor, F_SETLK, &whole_file);
    });
    if (record_lock != 0 && (errno == EACCES || errno == EAGAIN)) {
        return false;
    }
    const int file_lock = again_if_interrupted([&] {
        return flock(descriptor, LOCK_EX | LOCK_NB);
    });
    return file_lock == 0 || errno != EWOULDBLOCK;
}

opened_result_file given_up(int descriptor, int error, obstacle in_the_way)
{
    close(descriptor);
    // The file is there, opened but not set up: it could not be opened as it must be.
    return {-1, error, in_the_way, true};
}

// Files that a write of the program could reach: a device such as /dev/null in the file's
// place is one file for the whole machine, which standard output may well share.
bool is_file_or_fifo(const struct stat& status)
{
    return S_ISREG(status.st_mode) || S_ISFIFO(status.st_mode);
}

bool same_file(const struct stat& a, const struct stat& b)
{
    return a.st_dev == b.st_dev && a.st_ino == b.st_ino;
}

int standard_stream_of(const struct stat& file)
{
    if (!is_file_or_fifo(file)) {
        return -1;
    }
    for (const int stream : {standard_input, standard_output, standard_error}) {
        struct stat opened;
        if (status_of(stream, opened) == 0 && same_file(opened, file)) {
            return stream;
        }
    }
    return -1;
}

// Opening a FIFO for writing would wait for a reader, for ever if none comes; not waiting,
// the open of a FIFO without a reader fails at once (ENXIO), as does the open of a socket.
// A regular file, or none yet, is opened for reading too, so that it can be read back at
// the end; a FIFO never is where it can be helped: opened so, it would have this program
// as its reader, and neither fail without another one nor let its reader see its end.
opened_result_file open_as(const char* name, bool for_reading_too)
{
    const auto opened = [&](int access) {
        return again_if_interrupted([&] {
            return open(name,
                        access | O_APPEND | O_CREAT | O_NONBLOCK | O_NOCTTY | O_CLOEXEC,
                        0666);
        });
    };
    int descriptor = opened(for_reading_too ? O_RDWR : O_WRONLY);
    if (descriptor < 0 && for_reading_too && errno == EACCES) {
        // A file that the user may write but not read: checked by its size alone.
        descriptor = opened(O_WRONLY);
    }
    if (descriptor < 0) {
        const int error = errno;
        struct stat status;
        const bool existed = status_of(name, status) == 0 && !S_ISDIR(status.st_mode);
        if (error == ENXIO && existed && S_ISSOCK(status.st_mode)) {
            return {-1, error, obstacle::socket, true};
        }
        return {-1, error, obstacle::none, existed};
    }
    struct stat status;
    if (status_of(descriptor, status) != 0) {
        return given_up(descriptor, errno, obstacle::none);
    }
    if (for_reading_too && !S_ISREG(status.st_mode)) {
        // Something else took the name's place since it was looked at.
        close(descriptor);
        return open_as(name, false);
    }
    // The writes themselves wait, as for any reader that is slower than the program.
    const int flags = again_if_interrupted([&] {
        return fcntl(descriptor, F_GETFL);
    });
    if (flags == -1) {
        return given_up(descriptor, errno, obstacle::none);
    }
    if (again_if_interrupted([&] {
            return fcntl(descriptor, F_SETFL, flags & ~O_NONBLOCK);
        }) != 0) {
        return given_up(descriptor, errno, obstacle::none);
    }
    // Only a regular file is locked: a lock that any process anywhere held on a device
    // would keep every run out.
    if (S_ISREG(status.st_mode) && !lock_whole_file(descriptor)) {
        return given_up(descriptor, EAGAIN, obstacle::held_elsewhere);
    }
    return {descriptor, 0, obstacle::none};
}

} // namespace

opened_result_file open_result_file(const char* name)
{
    struct stat named;
    return open_as(name,
                   status_of(name, named) == 0 ? S_ISREG(named.st_mode) : errno == ENOENT);
}

int cut_result_file(int descriptor, std::uintmax_t size)
{
    struct stat status;
    if (status_of(descriptor, status) != 0) {
        return errno;
    }
    if (!S_ISREG(status.st_mode) || static_cast<std::uintmax_t>(status.st_size) <= size) {
        return 0;
    }
    const int cut = again_if_interrupted([&] {
        return ftruncate(descriptor, static_cast<off_t>(size));
    });
    return cut == 0 ? 0 : errno;
}

int close_result_file(int descriptor)
{
    return closed(descriptor);
}

int standard_stream_of(const char* name)
{
    struct stat file;
    return status_of(name, file) == 0 ? standard_stream_of(file) : -1;
}

int standard_stream_of(int descriptor)
{
    struct stat file;
    return status_of(descriptor, file) == 0 ? standard_stream_of(file) : -1;
}

bool holds_exactly(int descriptor, std::uintmax_t size, const written_hash& written)
{
    struct stat status;
    if (status_of(descriptor, status) != 0 || !S_ISREG(status.st_mode)) {
        return true;
    }
    if (static_cast<std::uintmax_t>(status.st_size) != size) {
        return false;
    }
    // Read to its end, which also finds lines that another program adds meanwhile. The file
    // was just written and comes from the page cache: large reads keep the calls few.
    static char buffer[1 << 17];
    written_hash read_back;
    for (;;) {
        const ssize_t got = again_if_interrupted([&] {
            return pread(descriptor, buffer, sizeof buffer,
                         static_cast<off_t>(read_back.size));
        });
        if (got < 0) {
            // Opened for writing only (EBADF), or not readable now: the size has to do.
            return true;
        }
        if (got == 0) {
            return digest(read_back) == digest(written);
        }
        add_written(read_back, buffer, static_cast<std::size_t>(got));
    }
}

bool still_named(int descriptor, const char* name)
{
    struct stat opened;
    struct stat named;
    return status_of(descriptor, opened) == 0 && status_of(name, named) == 0 &&
           same_file(opened, named);
}
