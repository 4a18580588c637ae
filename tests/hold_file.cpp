// Holds a file open for writing, as another program that has it open would, until its
// standard input ends: on Windows without sharing it, as a spreadsheet program does,
// elsewhere under the lock that such a program takes. Says "held" once it holds it.
// Usage: hold_file FILE
#include <cstdio>

#ifdef _WIN32
#include <windows.h>
#else
#include <fcntl.h>
#include <unistd.h>
#endif

int main(int argc, char** argv)
{
    if (argc != 2) {
        std::fputs("usage: hold_file FILE\n", stderr);
        return 2;
    }
#ifdef _WIN32
    const HANDLE file = CreateFileA(argv[1], GENERIC_READ | GENERIC_WRITE, 0, nullptr,
                                    OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE) {
        std::fprintf(stderr, "hold_file: cannot open %s: error %lu\n", argv[1],
                     GetLastError());
        return 1;
    }
#else
    const int file = open(argv[1], O_RDWR | O_CREAT, 0666);
    struct flock whole_file = {};
    whole_file.l_type = F_WRLCK;
    whole_file.l_whence = SEEK_SET;
    if (file < 0 || fcntl(file, F_SETLK, &whole_file) != 0) {
        std::perror("hold_file");
        return 1;
    }
#endif
    std::puts("held");
    std::fflush(stdout);
    while (std::getchar() != EOF) {
    }
    return 0;
}
