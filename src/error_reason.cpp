#include "error_reason.hpp"

#include <cerrno>
#include <cstring>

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
        return "Das lesende Programm wurde beendet";
    case ENXIO: // opening a FIFO that nobody reads, without waiting for a reader
        return "Niemand liest aus der Pipe";
#ifdef ELOOP // not on Windows
    case ELOOP:
        return "Zu viele Ebenen symbolischer Links";
#endif
    case EMFILE:
    case ENFILE:
        return "Zu viele offene Dateien";
    default:
        return std::strerror(error_number);
    }
}
