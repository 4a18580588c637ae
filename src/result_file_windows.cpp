// Windows checks every open against the share modes of the opens before it, in the same
// step that empties the file: an open that another program's share mode forbids fails
// and leaves the file as it was.
#include "result_file.hpp"

#include <cstdlib>

#include <fcntl.h>
#include <io.h>
#include <share.h>
#include <sys/stat.h>
#include <windows.h>

int open_result_file(const char* name, bool& in_use)
{
    // Others may read the file while it is written here, as a viewer does, but not
    // write it.
    _doserrno = 0;
    const int descriptor =
        _sopen(name, _O_WRONLY | _O_CREAT | _O_TRUNC | _O_TEXT | _O_NOINHERIT, _SH_DENYWR,
               _S_IREAD | _S_IWRITE);
    // The C runtime reports a file held by another program as missing permission, the
    // same as a folder that may not be written; only the system's own code tells them
    // apart.
    in_use = descriptor < 0 &&
             (_doserrno == ERROR_SHARING_VIOLATION || _doserrno == ERROR_LOCK_VIOLATION);
    return descriptor;
}
