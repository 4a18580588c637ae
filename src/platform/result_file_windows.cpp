// Windows checks every open against the share modes of the opens before it: an open that
// another program's share mode forbids fails and leaves the file as it was. The file is
// opened without emptying it and emptied only once the run has all else that it needs;
// the share mode lasts until the file is closed, and a cut after a failed write happens
// before that.
#include "result_file.hpp"

#include "standard_streams.hpp"
#include "windows_handle.hpp"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <initializer_list>

#include <fcntl.h>
#include <io.h>
#include <share.h>
#include <sys/stat.h>
#include <windows.h>

namespace {

// What tells one file from every other: its volume's serial number and its index there.
// Wine names no volume for a file that the program was given open by the system it runs
// on, as by a shell's redirection; there the file's identifier and its creation time,
// which a file on another volume would share only by chance, stand in for the volume.
struct file_identity {
    bool volume_known = false;
    bool id_known = false;
    BY_HANDLE_FILE_INFORMATION file = {};
    FILE_ID_INFO id = {};
    FILE_BASIC_INFO times = {};
};

file_identity identify(HANDLE handle)
{
    file_identity identity;
    identity.volume_known = GetFileInformationByHandle(handle, &identity.file) != 0;
    identity.id_known = GetFileInformationByHandleEx(handle, FileIdInfo, &identity.id,
                                                     sizeof identity.id) != 0 &&
                        GetFileInformationByHandleEx(handle, FileBasicInfo, &identity.times,
                                                     sizeof identity.times) != 0;
    return identity;
}

bool same_file(const file_identity& a, const file_identity& b)
{
    if (a.volume_known && b.volume_known) {
        return a.file.dwVolumeSerialNumber == b.file.dwVolumeSerialNumber &&
               a.file.nFileIndexHigh == b.file.nFileIndexHigh &&
               a.file.nFileIndexLow == b.file.nFileIndexLow;
    }
    return a.id_known && b.id_known &&
           std::memcmp(&a.id.FileId, &b.id.FileId, sizeof a.id.FileId) == 0 &&
           a.times.CreationTime.QuadPart == b.times.CreationTime.QuadPart;
}

// The file of that name, opened only to ask which file it is: without access to its
// data, which no other program's share mode forbids and which forbids nothing to another
// program, and never created. Whether there is one.
bool identify(const char* name, file_identity& identity)
{
    const HANDLE file = CreateFileA(name, FILE_READ_ATTRIBUTES,
                                    FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                    nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE) {
        return false;
    }
    identity = identify(file);
    CloseHandle(file);
    return true;
}

int standard_stream_of(const file_identity& file)
{
    for (const int stream : {standard_input, standard_output, standard_error}) {
        const HANDLE opened = handle_of(stream);
        if (opened != INVALID_HANDLE_VALUE && GetFileType(opened) == FILE_TYPE_DISK &&
            same_file(identify(opened), file)) {
            return stream;
        }
    }
    return -1;
}

} // namespace

opened_result_file open_result_file(const char* name)
{
    // Others may read the file while it is written here, as a viewer does, but not
    // write it. The line ends are the program's own, written as they are stored.
    _doserrno = 0;
    const int descriptor = _sopen(name, _O_WRONLY | _O_CREAT | _O_BINARY | _O_NOINHERIT,
                                  _SH_DENYWR, _S_IREAD | _S_IWRITE);
    if (descriptor >= 0) {
        return {descriptor, 0, obstacle::none};
    }
    // The C runtime reports a file held by another program as missing permission, the
    // same as a folder that may not be written; only the system's own code tells them
    // apart.
    const int error = errno;
    const bool held =
        _doserrno == ERROR_SHARING_VIOLATION || _doserrno == ERROR_LOCK_VIOLATION;
    const DWORD attributes = GetFileAttributesA(name);
    const bool existed = attributes != INVALID_FILE_ATTRIBUTES &&
                         (attributes & FILE_ATTRIBUTE_DIRECTORY) == 0;
    return {-1, error, held ? obstacle::held_elsewhere : obstacle::none, existed};
}

int cut_result_file(int descriptor, std::uintmax_t size)
{
    struct _stat64 status;
    if (_fstat64(descriptor, &status) != 0) {
        return errno;
    }
    if ((status.st_mode & _S_IFMT) != _S_IFREG ||
        static_cast<std::uintmax_t>(status.st_size) <= size) {
        return 0;
    }
    return _chsize_s(descriptor, static_cast<__int64>(size));
}

int close_result_file(int descriptor)
{
    return _close(descriptor) == 0 ? 0 : errno;
}

int standard_stream_of(const char* name)
{
    file_identity file;
    return identify(name, file) ? standard_stream_of(file) : -1;
}

int standard_stream_of(int descriptor)
{
    const HANDLE file = handle_of(descriptor);
    return GetFileType(file) == FILE_TYPE_DISK ? standard_stream_of(identify(file)) : -1;
}

// Whatever could write the file beside the run is kept out by the share mode, so the size
// tells all that a read back would.
bool holds_exactly(int descriptor, std::uintmax_t size, const written_hash&)
{
    struct _stat64 status;
    return _fstat64(descriptor, &status) != 0 || (status.st_mode & _S_IFMT) != _S_IFREG ||
           static_cast<std::uintmax_t>(status.st_size) == size;
}

bool still_named(int descriptor, const char* name)
{
    file_identity named;
    const HANDLE file = handle_of(descriptor);
    return GetFileType(file) != FILE_TYPE_DISK ||
           (identify(name, named) && same_file(identify(file), named));
}
