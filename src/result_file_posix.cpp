// A second run in the same folder would empty the file under the first, which goes on
// writing at its own position and leaves a hole of zeros; so the file is opened without
// emptying it, locked, and emptied only once the lock is held. The lock lasts until the
// file is closed, and a cut after a failed write happens before that, under the lock.
#include "result_file.hpp"

#include "standard_streams.hpp"

#include <cerrno>
#include <initializer_list>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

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

opened_result_file given_up(int descriptor, int error, obstacle in_the_way)
{
    close(descriptor);
    return {-1, error, in_the_way};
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

bool output_goes_to(const struct stat& file)
{
    if (!is_file_or_fifo(file)) {
        return false;
    }
    for (const int stream : {standard_output, standard_error}) {
        struct stat output;
        if (fstat(stream, &output) == 0 && same_file(output, file)) {
            return true;
        }
    }
    return false;
}

} // namespace

opened_result_file open_result_file(const char* name)
{
    // Opening a FIFO for writing would wait for a reader, for ever if none comes; not
    // waiting, the open of a FIFO without a reader fails at once (ENXIO), as does the
    // open of a socket.
    const int descriptor =
        open(name, O_WRONLY | O_CREAT | O_NONBLOCK | O_NOCTTY | O_CLOEXEC, 0666);
    if (descriptor < 0) {
        const int error = errno;
        struct stat status;
        const bool existed = stat(name, &status) == 0 && !S_ISDIR(status.st_mode);
        if (error == ENXIO && existed && S_ISSOCK(status.st_mode)) {
            return {-1, error, obstacle::socket, true};
        }
        return {-1, error, obstacle::none, existed};
    }
    // The writes themselves wait, as for any reader that is slower than the program.
    const int flags = fcntl(descriptor, F_GETFL);
    if (flags == -1 || fcntl(descriptor, F_SETFL, flags & ~O_NONBLOCK) != 0) {
        return given_up(descriptor, errno, obstacle::none);
    }
    // Only a regular file is locked: a lock that any process anywhere held on a device
    // would keep every run out.
    struct stat status;
    if (fstat(descriptor, &status) != 0) {
        return given_up(descriptor, errno, obstacle::none);
    }
    if (S_ISREG(status.st_mode) && !lock_whole_file(descriptor)) {
        return given_up(descriptor, EAGAIN, obstacle::held_elsewhere);
    }
    return {descriptor, 0, obstacle::none};
}

int cut_result_file(int descriptor, std::uintmax_t size)
{
    struct stat status;
    if (fstat(descriptor, &status) != 0) {
        return errno;
    }
    if (!S_ISREG(status.st_mode) || static_cast<std::uintmax_t>(status.st_size) <= size) {
        return 0;
    }
    return ftruncate(descriptor, static_cast<off_t>(size)) == 0 ? 0 : errno;
}

int close_result_file(int descriptor)
{
    // After a failed close the descriptor is gone all the same: trying again could close
    // a file that another part of the program has opened meanwhile.
    return close(descriptor) == 0 ? 0 : errno;
}

bool output_goes_to(const char* name)
{
    struct stat file;
    return stat(name, &file) == 0 && output_goes_to(file);
}

bool output_goes_to(int descriptor)
{
    struct stat file;
    return fstat(descriptor, &file) == 0 && output_goes_to(file);
}

bool still_named(int descriptor, const char* name)
{
    struct stat opened;
    struct stat named;
    return fstat(descriptor, &opened) == 0 && stat(name, &named) == 0 &&
           same_file(opened, named);
}
