#!/usr/bin/env python3
"""Checks what Windows users get: the ZIP holding at its top, in no folder, the 32-bit
console program and the text for Windows users, with Windows line ends, lines that Notepad
shows without scrolling, headings underlined to their length, the program's copyright and
the name of the folder that Windows' "Alle extrahieren" proposes for the ZIP; and
in the program, as in any Windows build of it given with --program, its resources (the
manifest and the version with the copyright, all marked German), no symbols or debug
sections, only the DLLs that every Windows has, and the size that docs/windows.md states.

Usage: check_windows_package.py ZIP VERSION
       check_windows_package.py --program EXE VERSION
Prints what it found and exits with status 1 at the first thing amiss.
"""
import codecs
import datetime
import os
import re
import struct
import sys
import xml.etree.ElementTree as ElementTree
import zipfile

PE32_I386 = 0x14C
PE32_AMD64 = 0x8664
CONSOLE_SUBSYSTEM = 3
GERMAN = 0x0407
RT_VERSION = 16
RT_MANIFEST = 24
# The supportedOS entries from Windows 7 on; Windows 11 shares the one of Windows 10.
SUPPORTED_OS = {
    "{35138b9a-5d96-4fbd-8e2d-a2440225f93a}": "Windows 7",
    "{4a2f28e3-53b9-4441-ba9c-d69d4a4a6e38}": "Windows 8",
    "{1f676c76-80e1-4239-95bb-83d0f6d0da78}": "Windows 8.1",
    "{8e0f7a12-bfb3-4fe8-b9a5-48fd50a15a9a}": "Windows 10 and 11",
}
ASM_V3 = "{urn:schemas-microsoft-com:asm.v3}"
COMPATIBILITY = "{urn:schemas-microsoft-com:compatibility.v1}"
# As a person reads it: the year of first publication, or the first and the latest year,
# and the holders.
COPYRIGHT = re.compile(r"Copyright \(C\) (?P<first>\d{4})(-(?P<latest>\d{4}))? "
                       r"Die Autoren von primzahlen")
# What Notepad shows of a line without word wrap in a window of the usual size.
TEXT_WIDTH = 78
# Linked statically, the program needs no DLL but those of Windows itself.
SYSTEM_DLLS = {"kernel32.dll", "msvcrt.dll"}
# The doc that states each program's size, and how far the program built may be from it.
SIZE_DOC = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "docs",
                        "windows.md")
SIZE_TOLERANCE = 0.1


def fail(message):
    sys.exit(f"{sys.argv[-2]}: {message}")


def pe_header(program):
    """The offset of the PE signature, checked."""
    if program[:2] != b"MZ":
        fail("primzahlen.exe is no Windows program")
    header = struct.unpack_from("<I", program, 0x3C)[0]
    if program[header:header + 4] != b"PE\0\0":
        fail("primzahlen.exe has no PE header")
    return header


def check_program(program, machines):
    """The PE header: a console program for one of the machines, without symbols."""
    header = pe_header(program)
    machine, _, _, symbol_table, symbol_count = struct.unpack_from("<HHIII", program,
                                                                   header + 4)
    subsystem = struct.unpack_from("<H", program, header + 24 + 68)[0]
    if machine not in machines:
        fail(f"primzahlen.exe is for machine {machine:#x}, not {machines[0]:#x}")
    if subsystem != CONSOLE_SUBSYSTEM:
        fail(f"primzahlen.exe is for subsystem {subsystem}, not the console")
    if symbol_table or symbol_count:
        fail(f"primzahlen.exe carries {symbol_count} symbols: it is not stripped")
    debug = [name for name in section_names(program) if name.startswith((".debug", "/"))]
    if debug:
        fail(f"primzahlen.exe carries the sections {debug}: it is not stripped")
    return machine


def sections(program):
    """(name, virtual address, virtual size, file offset) of each section."""
    header = pe_header(program)
    count = struct.unpack_from("<H", program, header + 6)[0]
    optional_size = struct.unpack_from("<H", program, header + 20)[0]
    table = header + 24 + optional_size
    for index in range(count):
        entry = table + 40 * index
        name = program[entry:entry + 8].rstrip(b"\0").decode("ascii", "replace")
        size, address, _, offset = struct.unpack_from("<IIII", program, entry + 8)
        yield name, address, size, offset


def section_names(program):
    return [name for name, _, _, _ in sections(program)]


def file_offset(program, address):
    for _, start, size, offset in sections(program):
        if start <= address < start + size:
            return offset + address - start
    fail(f"primzahlen.exe has no section at {address:#x}")


def data_directory(program, index):
    """(address, size) of a data directory of the optional header, whose table starts
    further in for PE32+ (64-bit) than for PE32."""
    optional = pe_header(program) + 24
    magic = struct.unpack_from("<H", program, optional)[0]
    directories = optional + (96 if magic == 0x10B else 112)
    return struct.unpack_from("<II", program, directories + 8 * index)


def resources(program):
    """(type, name, language, data) of each resource: a tree of three levels of
    directories, whose leaves give the address and size of the data."""
    address, size = data_directory(program, 2)
    if not size:
        return []
    base = file_offset(program, address)

    def entries(offset):
        named, numbered = struct.unpack_from("<HH", program, base + offset + 12)
        for index in range(named + numbered):
            key, target = struct.unpack_from("<II", program, base + offset + 16 + 8 * index)
            yield key, target & 0x7FFFFFFF

    found = []
    for kind, names in entries(0):
        for name, languages in entries(names):
            for language, leaf in entries(languages):
                data_address, data_size = struct.unpack_from("<II", program, base + leaf)
                start = file_offset(program, data_address)
                found.append((kind, name, language, program[start:start + data_size]))
    return found


def imported_dlls(program):
    """The names of the DLLs in the import directory, the second data directory: a table of
    descriptors of 20 bytes, each naming its DLL at offset 12, ended by one of zeros."""
    address, size = data_directory(program, 1)
    names = []
    entry = file_offset(program, address) if size else None
    while entry is not None and any(program[entry:entry + 20]):
        start = file_offset(program, struct.unpack_from("<I", program, entry + 12)[0])
        names.append(program[start:program.index(b"\0", start)].decode("ascii"))
        entry += 20
    return names


def check_imports(program):
    names = imported_dlls(program)
    if {name.lower() for name in names} - SYSTEM_DLLS:
        fail(f"primzahlen.exe imports {names}, not only {sorted(SYSTEM_DLLS)}")
    return "imports " + ", ".join(names)


def check_documented_size(program, machine):
    """The size that docs/windows.md states, "N KiB for the 32-bit one" (or 64-bit),
    against the program's, within the tolerance."""
    bits = 32 if machine == PE32_I386 else 64
    with open(SIZE_DOC) as f:
        doc = " ".join(f.read().split())
    stated = re.search(rf"(\d+) KiB for the {bits}-bit one", doc)
    if not stated:
        fail(f"docs/windows.md states no size 'N KiB for the {bits}-bit one'")
    size = len(program) / 1024
    if abs(size - int(stated.group(1))) > int(stated.group(1)) * SIZE_TOLERANCE:
        fail(f"primzahlen.exe has {size:.0f} KiB, docs/windows.md states "
             f"{stated.group(1)} KiB for the {bits}-bit one")
    return f"{len(program)} bytes ({size:.0f} KiB, docs/windows.md: {stated.group(1)} KiB)"


def check_resources(program):
    """All resources German, a version and a manifest that runs the program as the user
    who starts it, on every Windows from 7 on. Returns what it found, to show."""
    found = resources(program)
    languages = {language for _, _, language, _ in found}
    if languages != {GERMAN}:
        fail(f"primzahlen.exe has resources in the languages "
             f"{sorted(hex(language) for language in languages)}, not only German")
    kinds = [kind for kind, _, _, _ in found]
    if RT_VERSION not in kinds:
        fail("primzahlen.exe has no version resource")
    manifests = [data for kind, _, _, data in found if kind == RT_MANIFEST]
    if len(manifests) != 1:
        fail(f"primzahlen.exe has {len(manifests)} manifests, not one")
    try:
        manifest = ElementTree.fromstring(manifests[0])
    except ElementTree.ParseError as error:
        fail(f"the manifest is no XML: {error}")
    levels = [element.get("level") for element in
              manifest.iter(ASM_V3 + "requestedExecutionLevel")]
    if levels != ["asInvoker"]:
        fail(f"the manifest asks for the execution levels {levels}, not asInvoker")
    systems = {element.get("Id") for element in
               manifest.iter(COMPATIBILITY + "supportedOS")}
    if systems != set(SUPPORTED_OS):
        fail(f"the manifest names the systems {sorted(systems)}, not those of "
             f"{', '.join(SUPPORTED_OS.values())}")
    return "resources German, manifest asInvoker for " + ", ".join(SUPPORTED_OS.values())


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


def check_version(program, version):
    values = {key: version_value(program, key) for key in
              ["ProductName", "CompanyName", "LegalCopyright", "FileDescription",
               "ProductVersion", "FileVersion"]}
    # Explorer shows each of them in the file's properties, an empty one as a gap.
    for key in ["ProductName", "CompanyName"]:
        if "primzahlen" not in values[key]:
            fail(f"the {key} is {values[key]!r}, without the project's name")
    check_copyright(values["LegalCopyright"])
    if values["ProductVersion"] != version or values["FileVersion"] != version:
        fail(f"the version is {values['ProductVersion']!r}, not {version!r}")
    if not values["FileDescription"]:
        fail("the description is empty")
    return values


def check_copyright(copyright):
    form = COPYRIGHT.fullmatch(copyright)
    if not form:
        fail(f"the copyright is {copyright!r}, not 'Copyright (C) YEAR Die Autoren von "
             f"primzahlen' (or FIRST-LATEST for YEAR)")
    years = [int(year) for year in form.group("first", "latest") if year]
    if years != sorted(set(years)) or years[-1] > datetime.date.today().year:
        fail(f"the copyright's years {years} are not in order or lie ahead")


def check_text(text, copyright, folder):
    """LIESMICH.txt: UTF-8 with a byte-order mark, by which Notepad, also Windows 7's,
    shows its umlauts right, and Windows line ends; each line within what Notepad shows,
    the title and each heading underlined to their length, the program's copyright on a
    line of its own, and the folder that the files land in, which "Alle extrahieren"
    names after the ZIP."""
    if text.replace(b"\r\n", b"").count(b"\n") or not text.endswith(b"\r\n"):
        fail("LIESMICH.txt has lines that do not end in CR LF")
    if not text.startswith(codecs.BOM_UTF8) or b"Primzahlen.txt" not in text:
        fail("LIESMICH.txt does not start with UTF-8's byte-order mark or does not name "
             "Primzahlen.txt")
    try:
        lines = text[len(codecs.BOM_UTF8):].decode("utf-8").split("\r\n")[:-1]
    except UnicodeDecodeError as error:
        fail(f"LIESMICH.txt is not UTF-8: {error}")
    for number, line in enumerate(lines, 1):
        if len(line) > TEXT_WIDTH:
            fail(f"LIESMICH.txt line {number} has {len(line)} characters, more than "
                 f"{TEXT_WIDTH}: {line!r}")
    if len(lines) < 2 or set(lines[1]) != {"="}:
        fail("LIESMICH.txt does not start with a title underlined by '='")
    for number, line in enumerate(lines[1:], 2):
        if len(set(line)) == 1 and line[0] in "=-" and len(line) != len(lines[number - 2]):
            fail(f"LIESMICH.txt line {number} underlines {lines[number - 2]!r} "
                 f"with {len(line)} characters")
    if copyright not in lines:
        fail(f"LIESMICH.txt has no line {copyright!r}, the program's copyright")
    if folder not in {word.strip(".,;:()\"'") for word in " ".join(lines).split()}:
        fail(f"LIESMICH.txt does not name the folder {folder!r}, which 'Alle extrahieren' "
             f"proposes for the ZIP")


def check_built_program(path, version):
    with open(path, "rb") as f:
        program = f.read()
    machine = check_program(program, [PE32_I386, PE32_AMD64])
    values = check_version(program, version)
    print(f"{path}: console program for machine {machine:#x}, stripped, "
          f"{check_documented_size(program, machine)}; {check_imports(program)}; "
          f"{check_resources(program)}; version resource {values}")


def main():
    if sys.argv[1] == "--program":
        check_built_program(sys.argv[2], sys.argv[3])
        return
    archive, version = sys.argv[1], sys.argv[2]
    # Both files at the top: "Alle extrahieren" already makes a folder for them, named
    # after the ZIP, and a folder in the ZIP would land inside that one.
    folder = f"primzahlen-{version}-win32"
    if os.path.basename(archive) != folder + ".zip":
        fail(f"is not named {folder + '.zip'!r}")
    with zipfile.ZipFile(archive) as package:
        names = sorted(package.namelist())
        expected = ["LIESMICH.txt", "primzahlen.exe"]
        if names != expected:
            fail(f"holds {names}, not {expected} at its top")
        program = package.read("primzahlen.exe")
        text = package.read("LIESMICH.txt")

    check_program(program, [PE32_I386])
    size = check_documented_size(program, PE32_I386)
    imports = check_imports(program)
    resources_found = check_resources(program)
    values = check_version(program, version)

    check_text(text, values["LegalCopyright"], folder)

    print(f"{archive}: {', '.join(names)} at its top; 32-bit console program, stripped, "
          f"{size}; {imports}; "
          f"{resources_found}; version resource {values}; LIESMICH.txt with CR LF, "
          f"lines within {TEXT_WIDTH} characters, headings underlined to their length, "
          f"the copyright, the folder {folder}")


if __name__ == "__main__":
    main()
