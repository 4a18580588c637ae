#include "interruption.hpp"
#include "standard_streams.hpp"
#include "windows_handle.hpp"

#include <cerrno>

#include <fcntl.h>
#include <io.h>
#include <windows.h>

namespace {

bool is_broken_pipe(DWORD system_error)
{
    return system_error == ERROR_BROKEN_PIPE || system_error == ERROR_NO_DATA ||
           system_error == ERROR_PIPE_NOT_CONNECTED;
}

// The C runtime's error number for the system's reason that a write failed. The C
// runtime's own _write reports several of these as an invalid argument, or a disk that
// filled up part-way through a write as no failure at all.
int error_number_of_write(DWORD system_error)
{
    switch (system_error) {
    case ERROR_DISK_FULL:
    case ERROR_HANDLE_DISK_FULL:
        return ENOSPC;
    // The reader of a pipe has ended, or is ending.
    case ERROR_BROKEN_PIPE:
    case ERROR_NO_DATA:
    case ERROR_PIPE_NOT_CONNECTED:
        return EPIPE;
    // A handle that is not there, or not open for writing.
    case ERROR_INVALID_HANDLE:
    case ERROR_ACCESS_DENIED:
        return EBADF;
    case ERROR_WRITE_PROTECT:
        return EROFS;
    case ERROR_NOT_ENOUGH_MEMORY:
    case ERROR_OUTOFMEMORY:
    case ERROR_NOT_ENOUGH_QUOTA:
        return ENOMEM;
    case ERROR_LOCK_VIOLATION:
        return EACCES;
    default:
        return EIO;
    }
}

// The performance counter's frequency, which is fixed at boot: asked once, as the program
// starts, not for every sentence on a console.
const LONGLONG counts_per_second = [] {
    LARGE_INTEGER frequency;
    QueryPerformanceFrequency(&frequency);
    return frequency.QuadPart;
}();

} // namespace

bool is_console(int stream)
{
    // The C runtime calls every character device a terminal, the device NUL included;
    // only a console has a console mode.
    DWORD mode = 0;
    return GetConsoleMode(handle_of(stream), &mode) != 0;
}

void prepare_standard_streams()
{
    // The C runtime keeps the numbers 0 to 2 for the standard streams whether the program
    // was given them or not: no file that it opens can take their place. Windows has
    // neither a file-size limit's signal nor SIGPIPE.
}

bool the_reader_ends_the_program()
{
    return false;
}

void end_if_the_reader_left(int)
{
    // A failed write is all that Windows has for a reader that went away.
}

std::size_t read_standard_input(unsigned char* bytes, std::size_t size)
{
    // Binary, as it is: in the C runtime's text mode each carriage return and line feed
    // would become a line feed, also inside a reply in UTF-16, and shift every character
    // after it.
    _setmode(standard_input, _O_BINARY);
    const int count = _read(standard_input, bytes, static_cast<unsigned>(size));
    return count > 0 ? static_cast<std::size_t>(count) : 0;
}

int write_all(int descriptor, const char* bytes, std::size_t size, std::size_t& written)
{
    written = 0;
    const HANDLE handle = handle_of(descriptor);
    if (handle == INVALID_HANDLE_VALUE) {
        return EBADF;
    }
    while (size > 0) {
        // A write takes its size in 32 bits; a gigabyte at a time keeps it there.
        const auto part = static_cast<DWORD>(size < 0x40000000 ? size : 0x40000000);
        DWORD count = 0;
        if (!WriteFile(handle, bytes, part, &count, nullptr)) {
            const DWORD error = GetLastError();
            if (error == ERROR_OPERATION_ABORTED && writing_given_up()) {
                written += count;
                return EINTR;
            }
            if (is_broken_pipe(error) && GetFileType(handle) == FILE_TYPE_PIPE) {
                // A pipe whose reader ends during a write says nothing of how much it
                // took (wine reports none): all of it may have arrived, and the file keeps
                // the lines of every sentence that its reader may have got.
                written += size;
                return EPIPE;
            }
            return error_number_of_write(error);
        }
        if (count == 0) {
            return ENOSPC;
        }
        bytes += count;
        size -= count;
        written += count;
    }
    return 0;
}

int close_standard_output()
{
    return _close(standard_output) == 0 ? 0 : errno;
}

std::int64_t monotonic_microseconds()
{
    // The counts fit in 64 bits for centuries; split so, the product does too.
    LARGE_INTEGER count;
    QueryPerformanceCounter(&count);
    return count.QuadPart / counts_per_second * 1'000'000 +
           count.QuadPart % counts_per_second * 1'000'000 / counts_per_second;
}
