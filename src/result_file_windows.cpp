// Windows checks every open against the share modes of the opens before it: an open that
// another program's share mode forbids fails and leaves the file as it was. The file is
// opened without emptying it and emptied only once the run has all else that it needs;
// the share mode lasts until the file is closed, and a cut after a failed write happens
// before that.
#include "result_file.hpp"

#include <cerrno>
#include <cstdlib>

#include <fcntl.h>
#include <io.h>
#include <share.h>
#include <sys/stat.h>
#include <windows.h>

namespace {

bool is_regular_file(int descriptor)
{
    struct _stat64 status;
    return _fstat64(descriptor, &status) == 0 && (status.st_mode & _S_IFMT) == _S_IFREG;
}

} // namespace

int open_result_file(const char* name, bool& in_use)
{
    // Others may read the file while it is written here, as a viewer does, but not
    // write it. The line ends are the program's own, written as they are stored.
    _doserrno = 0;
    const int descriptor = _sopen(name, _O_WRONLY | _O_CREAT | _O_BINARY | _O_NOINHERIT,
                                  _SH_DENYWR, _S_IREAD | _S_IWRITE);
    // The C runtime reports a file held by another program as missing permission, the
    // same as a folder that may not be written; only the system's own code tells them
    // apart.
    in_use = descriptor < 0 &&
             (_doserrno == ERROR_SHARING_VIOLATION || _doserrno == ERROR_LOCK_VIOLATION);
    return descriptor;
}

bool empty_result_file(int descriptor)
{
    return !is_regular_file(descriptor) || _chsize_s(descriptor, 0) == 0;
}

bool write_result_file(int descriptor, const char* bytes, std::size_t size)
{
    while (size > 0) {
        const int written = _write(descriptor, bytes, static_cast<unsigned>(size));
        if (written < 0) {
            return false;
        }
        if (written == 0) {
            errno = ENOSPC;
            return false;
        }
        bytes += written;
        size -= static_cast<std::size_t>(written);
    }
    return true;
}

bool cut_result_file(int descriptor, std::uintmax_t size)
{
    struct _stat64 status;
    if (_fstat64(descriptor, &status) != 0) {
        return false;
    }
    return (status.st_mode & _S_IFMT) != _S_IFREG ||
           static_cast<std::uintmax_t>(status.st_size) <= size ||
           _chsize_s(descriptor, static_cast<__int64>(size)) == 0;
}

bool close_result_file(int descriptor)
{
    return _close(descriptor) == 0;
}
