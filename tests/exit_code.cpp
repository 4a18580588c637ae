// Starts a command line in this console, with the standard streams as they are, waits
// for it, and writes its exit code as Windows gives it (GetExitCodeProcess) to a file, in
// hexadecimal: wine hands a parent on Linux only the code's lowest byte. Ctrl-C and
// Ctrl-Break, which the console sends to every program in it, are left to that program.
// Ends with status 0 once the code is written.
// Usage: exit_code FILE COMMAND_LINE
#include <cstdio>

#include <windows.h>

namespace {

BOOL WINAPI leave_to_the_program(DWORD)
{
    return TRUE;
}

} // namespace

int main(int argc, char** argv)
{
    if (argc != 3) {
        std::fputs("usage: exit_code FILE COMMAND_LINE\n", stderr);
        return 2;
    }
    SetConsoleCtrlHandler(leave_to_the_program, TRUE);
    STARTUPINFOA start = {};
    start.cb = sizeof start;
    PROCESS_INFORMATION program = {};
    if (!CreateProcessA(nullptr, argv[2], nullptr, nullptr, TRUE, 0, nullptr, nullptr,
                        &start, &program)) {
        std::fprintf(stderr, "exit_code: cannot start %s: error %lu\n", argv[2],
                     GetLastError());
        return 2;
    }
    WaitForSingleObject(program.hProcess, INFINITE);
    DWORD exit_code = 0;
    GetExitCodeProcess(program.hProcess, &exit_code);
    std::FILE* const file = std::fopen(argv[1], "w");
    if (file == nullptr || std::fprintf(file, "0x%08lX\n", exit_code) < 0 ||
        std::fclose(file) != 0) {
        std::fprintf(stderr, "exit_code: cannot write %s\n", argv[1]);
        return 2;
    }
    return 0;
}
