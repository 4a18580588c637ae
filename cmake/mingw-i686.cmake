# 32-bit Windows, the program's target.
set(mingw_triplet i686-w64-mingw32)
set(CMAKE_SYSTEM_PROCESSOR x86)
# Every processor that runs a current 32-bit Windows has SSE2. Without it, floating-point
# arithmetic goes to the x87 unit, which must switch its rounding mode around every
# conversion to an integer, and the search converts once per divisor.
set(CMAKE_CXX_FLAGS_INIT "-msse2 -mfpmath=sse")
include(${CMAKE_CURRENT_LIST_DIR}/mingw-common.cmake)
