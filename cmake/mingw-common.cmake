# Cross build for Windows with MinGW-w64, from the triplet set by the including file.
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_C_COMPILER ${mingw_triplet}-gcc)
set(CMAKE_CXX_COMPILER ${mingw_triplet}-g++)
set(CMAKE_RC_COMPILER ${mingw_triplet}-windres)
set(CMAKE_FIND_ROOT_PATH /usr/${mingw_triplet})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

# The C++ runtime is linked in, so primzahlen.exe runs on a Windows machine with
# nothing else installed.
set(CMAKE_EXE_LINKER_FLAGS_INIT "-static")
# The release build is what users download, and is tested as such: without the symbols
# and the debug sections of the runtime linked in, which are half its size and of no use
# to them.
set(CMAKE_EXE_LINKER_FLAGS_RELEASE_INIT "-s")
