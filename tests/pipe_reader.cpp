// Starts a program with its standard output a pipe of the system's own, as the command
// interpreter's "|" gives it, reads so many bytes from the pipe and closes it, as "more"
// does when it is quit; copies what it read to its own standard output and ends with the
// program's exit code. Standard input and error go to the program as they are. Given a
// file, it reads nothing until that file exists, as a reader that stalls until the test
// lets it go on. Ctrl-C and Ctrl-Break, which the console sends to every program in it,
// are left to the program.
// Usage: pipe_reader SIZE COMMAND_LINE [FILE]
#include <cstdio>
#include <cstdlib>

#include <windows.h>

namespace {

BOOL WINAPI leave_to_the_program(DWORD)
{
    return TRUE;
}

} // namespace

int main(int argc, char** argv)
{
    if (argc != 3 && argc != 4) {
        std::fputs("usage: pipe_reader SIZE COMMAND_LINE [FILE]\n", stderr);
        return 2;
    }
    unsigned long size = std::strtoul(argv[1], nullptr, 10);
    SetConsoleCtrlHandler(leave_to_the_program, TRUE);
    SECURITY_ATTRIBUTES inherited = {sizeof inherited, nullptr, TRUE};
    HANDLE read_end = nullptr;
    HANDLE write_end = nullptr;
    if (!CreatePipe(&read_end, &write_end, &inherited, 0) ||
        !SetHandleInformation(read_end, HANDLE_FLAG_INHERIT, 0)) {
        std::fprintf(stderr, "pipe_reader: no pipe: error %lu\n", GetLastError());
        return 2;
    }
    STARTUPINFOA start = {};
    start.cb = sizeof start;
    start.dwFlags = STARTF_USESTDHANDLES;
    start.hStdInput = GetStdHandle(STD_INPUT_HANDLE);
    start.hStdOutput = write_end;
    start.hStdError = GetStdHandle(STD_ERROR_HANDLE);
    PROCESS_INFORMATION program = {};
    if (!CreateProcessA(nullptr, argv[2], nullptr, nullptr, TRUE, 0, nullptr, nullptr,
                        &start, &program)) {
        std::fprintf(stderr, "pipe_reader: cannot start %s: error %lu\n", argv[2],
                     GetLastError());
        return 2;
    }
    // The program's end alone holds the pipe open now.
    CloseHandle(write_end);
    while (argc == 4 && GetFileAttributesA(argv[3]) == INVALID_FILE_ATTRIBUTES) {
        Sleep(10);
    }
    const HANDLE output = GetStdHandle(STD_OUTPUT_HANDLE);
    static char bytes[65536];
    while (size > 0) {
        DWORD count = 0;
        if (!ReadFile(read_end, bytes, size < sizeof bytes ? size : sizeof bytes, &count,
                      nullptr) ||
            count == 0) {
            break;
        }
        DWORD copied = 0;
        WriteFile(output, bytes, count, &copied, nullptr);
        size -= count;
    }
    CloseHandle(read_end);
    WaitForSingleObject(program.hProcess, INFINITE);
    DWORD exit_code = 2;
    GetExitCodeProcess(program.hProcess, &exit_code);
    return static_cast<int>(exit_code);
}
