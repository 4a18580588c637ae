// For the Windows files alone.
#pragma once

#include <io.h>
#include <windows.h>

// The system's handle of a descriptor of the C runtime, INVALID_HANDLE_VALUE for none.
inline HANDLE handle_of(int descriptor)
{
    return reinterpret_cast<HANDLE>(_get_osfhandle(descriptor));
}
