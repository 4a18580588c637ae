#include "error_reason.hpp"

#include <cerrno>
#include <cstdlib>
#include <cstring>

#ifdef _WIN32
#include <windows.h>
#endif

const char* error_reason(int error_number)
{
    switch (error_number) {
    case EACCES:
    case EPERM:
        return "Keine Berechtigung";
    case EISDIR:
        return "Ist ein Verzeichnis";
    case ENOSPC:
        return "Kein Speicherplatz mehr auf dem Datentraeger";
    case EFBIG:
        return "Datei zu gross";
    case EROFS:
        return "Dateisystem nur lesbar";
#ifdef EDQUOT // not on Windows
    case EDQUOT:
        return "Speicherkontingent ueberschritten";
#endif
    case EIO:
        return "Ein-/Ausgabefehler";
    case ENOENT:
        return "Ordner nicht vorhanden";
    case ENOMEM:
        return "Nicht genug Arbeitsspeicher";
    case EBADF:
        return "Nicht zum Schreiben geoeffnet";
    case EPIPE:
        return "Das lesende Programm ist beendet";
    case ENXIO: // opening a FIFO that nobody reads, without waiting for a reader
        return "Niemand liest aus der Pipe";
    default:
        return std::strerror(error_number);
    }
}

int failed_write_error()
{
    const int error_number = errno;
#ifdef _WIN32
    // Wine's C runtime reports a write that fills the disk part-way as an invalid
    // argument, and leaves the system's code unset: there the free space of the folder,
    // where the result file lies, tells that the disk is full.
    if (error_number == EINVAL) {
        const unsigned long system_error = _doserrno != 0 ? _doserrno : GetLastError();
        ULARGE_INTEGER available = {};
        if (system_error == ERROR_DISK_FULL || system_error == ERROR_HANDLE_DISK_FULL ||
            (system_error == 0 &&
             GetDiskFreeSpaceExA(".", &available, nullptr, nullptr) != 0 &&
             available.QuadPart == 0)) {
            return ENOSPC;
        }
    }
#endif
    return error_number;
}
