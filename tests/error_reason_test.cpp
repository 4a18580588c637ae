#include "error_reason.hpp"

#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>
#include <string>

namespace {

TEST(ErrorReason, GivesGermanForTheReasonsThatAUserMeets)
{
    struct reason {
        int error_number;
        const char* text;
    };
    const reason reasons[] = {
        {EACCES, "Keine Berechtigung"},
        {EPERM, "Keine Berechtigung"},
        {EISDIR, "Ist ein Verzeichnis"},
        {ENOSPC, "Kein Speicherplatz mehr auf dem Datentraeger"},
        {EFBIG, "Datei zu gross"},
        {EROFS, "Dateisystem nur lesbar"},
#ifdef EDQUOT
        {EDQUOT, "Speicherkontingent ueberschritten"},
#endif
        {EIO, "Ein-/Ausgabefehler"},
        {ENOENT, "Ordner nicht vorhanden"},
        {ENOMEM, "Nicht genug Arbeitsspeicher"},
        {EBADF, "Nicht zum Schreiben geoeffnet"},
        {EPIPE, "Das lesende Programm ist beendet"},
        {ENXIO, "Niemand liest aus der Pipe"},
#ifdef ELOOP
        {ELOOP, "Zu viele Ebenen symbolischer Links"},
#endif
        {EMFILE, "Zu viele offene Dateien"},
        {ENFILE, "Zu viele offene Dateien"},
    };
    for (const auto& r : reasons) {
        EXPECT_EQ(std::string(error_reason(r.error_number)), r.text) << r.error_number;
    }
}

TEST(ErrorReason, GivesTheSystemsTextForAnyOther)
{
    EXPECT_EQ(std::string(error_reason(EDOM)), std::strerror(EDOM));
}

} // namespace
