// A second run in the same folder would empty the file under the first, which goes on
// writing at its own position and leaves a hole of zeros; so the file is opened without
// emptying it, locked, and emptied only once the lock is held. The lock lasts until the
// file is closed, and a cut after a failed write happens before that, under the lock.
#include "result_file.hpp"

#include <cerrno>
#include <initializer_list>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// Closes a descriptor that is given up, keeping the errno of what made it so.
int give_up(int descriptor)
{
    const int error_number = errno;
    close(descriptor);
    errno = error_number;
    return -1;
}

bool is_regular_file(int descriptor)
{
    struct stat status;
    return fstat(descriptor, &status) == 0 && S_ISREG(status.st_mode);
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
    if (fcntl(descriptor, F_SETLK, &whole_file) != 0 &&
        (errno == EACCES || errno == EAGAIN)) {
        return false;
    }
    return flock(descriptor, LOCK_EX | LOCK_NB) == 0 || errno != EWOULDBLOCK;
}

} // namespace

int open_result_file(const char* name, bool& in_use)
{
    in_use = false;
    // Opening a FIFO for writing would wait for a reader, for ever if none comes; not
    // waiting, the open of a FIFO without a reader fails at once (ENXIO).
    const int descriptor =
        open(name, O_WRONLY | O_CREAT | O_NONBLOCK | O_NOCTTY | O_CLOEXEC, 0666);
    if (descriptor < 0) {
        return -1;
    }
    // The writes themselves wait, as for any reader that is slower than the program.
    const int flags = fcntl(descriptor, F_GETFL);
    if (flags == -1 || fcntl(descriptor, F_SETFL, flags & ~O_NONBLOCK) != 0) {
        return give_up(descriptor);
    }
    // Only a regular file is locked: a device such as /dev/null in the file's place is one
    // file for the whole machine, and a lock that any process anywhere held on it would
    // keep every run out.
    if (is_regular_file(descriptor) && !lock_whole_file(descriptor)) {
        in_use = true;
        errno = EAGAIN;
        return give_up(descriptor);
    }
    return descriptor;
}

bool empty_result_file(int descriptor)
{
    return !is_regular_file(descriptor) || ftruncate(descriptor, 0) == 0;
}

bool write_result_file(int descriptor, const char* bytes, std::size_t size)
{
    while (size > 0) {
        const auto written = write(descriptor, bytes, size);
        if (written < 0) {
            if (errno == EINTR) {
                continue;
            }
            return false;
        }
        if (written == 0) {
            errno = EIO;
            return false;
        }
        bytes += written;
        size -= static_cast<std::size_t>(written);
    }
    return true;
}

bool cut_result_file(int descriptor, std::uintmax_t size)
{
    struct stat status;
    if (fstat(descriptor, &status) != 0) {
        return false;
    }
    return !S_ISREG(status.st_mode) ||
           static_cast<std::uintmax_t>(status.st_size) <= size ||
           ftruncate(descriptor, static_cast<off_t>(size)) == 0;
}

bool close_result_file(int descriptor)
{
    return close(descriptor) == 0;
}

bool standard_output_is_file(const char* name)
{
    struct stat file;
    if (stat(name, &file) != 0 || !S_ISREG(file.st_mode)) {
        return false;
    }
    for (const int descriptor : {STDOUT_FILENO, STDERR_FILENO}) {
        struct stat stream;
        if (fstat(descriptor, &stream) == 0 && stream.st_dev == file.st_dev &&
            stream.st_ino == file.st_ino) {
            return true;
        }
    }
    return false;
}
