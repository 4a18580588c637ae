#!/usr/bin/env python3
"""Checks the ZIP for Windows users: one folder holding the 32-bit console program, with
its version resource, and the text for Windows users, with Windows line ends.

Usage: check_windows_package.py ZIP VERSION
Prints what it found and exits with status 1 at the first thing amiss.
"""
import struct
import sys
import zipfile

PE32_I386 = 0x14C
CONSOLE_SUBSYSTEM = 3


def fail(message):
    sys.exit(f"{sys.argv[1]}: {message}")


def check_program(program):
    """The PE header: a 32-bit Intel 80386 console program."""
    if program[:2] != b"MZ":
        fail("primzahlen.exe is no Windows program")
    header = struct.unpack_from("<I", program, 0x3C)[0]
    if program[header:header + 4] != b"PE\0\0":
        fail("primzahlen.exe has no PE header")
    machine = struct.unpack_from("<H", program, header + 4)[0]
    subsystem = struct.unpack_from("<H", program, header + 24 + 68)[0]
    if machine != PE32_I386:
        fail(f"primzahlen.exe is for machine {machine:#x}, not Intel 80386")
    if subsystem != CONSOLE_SUBSYSTEM:
        fail(f"primzahlen.exe is for subsystem {subsystem}, not the console")


def version_value(program, key):
    """A value of the version resource: the key in UTF-16 ended by a zero, zeros that pad
    it to four bytes, then the value, also in UTF-16 and ended by a zero."""
    start = program.find((key + "\0").encode("utf-16-le"))
    if start < 0:
        fail(f"primzahlen.exe has no {key} in its version resource")
    value = start + 2 * (len(key) + 1)
    while program[value:value + 2] == b"\0\0":
        value += 2
    end = value
    while program[end:end + 2] != b"\0\0":
        end += 2
    return program[value:end].decode("utf-16-le")


def main():
    archive, version = sys.argv[1], sys.argv[2]
    folder = f"primzahlen-{version}-win32/"
    with zipfile.ZipFile(archive) as package:
        names = sorted(package.namelist())
        expected = [folder + "LIESMICH.txt", folder + "primzahlen.exe"]
        if names != expected:
            fail(f"holds {names}, not {expected}")
        program = package.read(folder + "primzahlen.exe")
        text = package.read(folder + "LIESMICH.txt")

    check_program(program)
    values = {key: version_value(program, key) for key in
              ["ProductName", "FileDescription", "ProductVersion", "FileVersion"]}
    if values["ProductName"] != "primzahlen":
        fail(f"the product name is {values['ProductName']!r}")
    if values["ProductVersion"] != version or values["FileVersion"] != version:
        fail(f"the version is {values['ProductVersion']!r}, not {version!r}")
    if not values["FileDescription"]:
        fail("the description is empty")

    if text.replace(b"\r\n", b"").count(b"\n") or not text.endswith(b"\r\n"):
        fail("LIESMICH.txt has lines that do not end in CR LF")
    if not text.isascii() or b"Primzahlen.txt" not in text:
        fail("LIESMICH.txt is not plain ASCII or does not name Primzahlen.txt")

    print(f"{archive}: {', '.join(names)}; 32-bit console program, version resource "
          f"{values}; LIESMICH.txt with CR LF")


if __name__ == "__main__":
    main()
