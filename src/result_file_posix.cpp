// A second run in the same folder would empty the file under the first, which goes on
// writing at its own position and leaves a hole of zeros. So the file is opened without
// emptying it, locked, and emptied only once the lock is held; the lock lasts until the
// file is closed.
#include "result_file.hpp"

#include <cerrno>
#include <initializer_list>

#include <fcntl.h>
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

} // namespace

int open_result_file(const char* name, bool& in_use)
{
    in_use = false;
    const int descriptor = open(name, O_WRONLY | O_CREAT | O_CLOEXEC, 0666);
    if (descriptor < 0) {
        return -1;
    }

    // A length of zero locks the whole file, however far it grows.
    struct flock whole_file = {};
    whole_file.l_type = F_WRLCK;
    whole_file.l_whence = SEEK_SET;
    if (fcntl(descriptor, F_SETLK, &whole_file) != 0) {
        if (errno == EACCES || errno == EAGAIN) {
            in_use = true;
            return give_up(descriptor);
        }
        // Any other failure says that the file system keeps no locks, as some network
        // file systems do; there the file cannot be guarded, and is written unguarded
        // rather than not at all.
    }

    // A device such as /dev/full in the file's place has no length to cut.
    struct stat status;
    if (fstat(descriptor, &status) != 0 ||
        (S_ISREG(status.st_mode) && ftruncate(descriptor, 0) != 0)) {
        return give_up(descriptor);
    }
    return descriptor;
}

bool standard_output_is_file(const char* name)
{
    struct stat file;
    if (stat(name, &file) != 0 || !S_ISREG(file.st_mode)) {
        return false;
    }
    for (const int stream : {STDOUT_FILENO, STDERR_FILENO}) {
        struct stat output;
        if (fstat(stream, &output) == 0 && output.st_dev == file.st_dev &&
            output.st_ino == file.st_ino) {
            return true;
        }
    }
    return false;
}
