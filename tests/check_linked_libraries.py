#!/usr/bin/env python3
"""Checks that a Linux program loads no shared library but the C library: the program
throws and catches nothing, and needs no C++ runtime library to start.

Usage: check_linked_libraries.py READELF PROGRAM
Prints the libraries that the program needs, and exits with status 1 where one is not the
C library.
"""
import re
import subprocess
import sys

import common


def main():
    readelf, program = sys.argv[1:3]
    dynamic = subprocess.run([readelf, "-d", program], check=True, stdout=subprocess.PIPE,
                             text=True).stdout
    needed = re.findall(r"\(NEEDED\)\s+Shared library: \[([^\]]+)\]", dynamic)
    print(f"{program} needs: {', '.join(needed) or 'nothing'}")
    return common.exit_status([f"{program} needs {library}, which is not the C library"
                               for library in needed if not library.startswith("libc.so.")])


if __name__ == "__main__":
    sys.exit(main())
