# 32-bit Windows, the program's target.
set(mingw_triplet i686-w64-mingw32)
set(CMAKE_SYSTEM_PROCESSOR x86)
# The search's narrowest vector unit on x86 is SSE2, which it uses without asking: every
# processor that runs a current 32-bit Windows has it, and the SSE2 unit's file needs the
# flag to be compiled at all.
set(CMAKE_CXX_FLAGS_INIT "-msse2")
include(${CMAKE_CURRENT_LIST_DIR}/mingw-common.cmake)
