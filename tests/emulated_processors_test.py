#!/usr/bin/env python3
"""Runs the x86-64 Linux build on emulated processors without the wider vector units.

Usage: emulated_processors_test.py [--qemu QEMU] PRIMZAHLEN PRIME_SEARCH_TEST

The program chooses its vector unit once per run, by asking the processor. Under qemu's
user-mode emulation (Debian's qemu-user-static), a Nehalem has SSE2 but no AVX, and a
Haswell has AVX2 but no AVX-512. On each, a whole run of the program must write the very
bytes, on the console and in the file, that it writes natively, with nothing on standard
error and without stopping on an illegal instruction; and the unit tests must pass for
the units that the emulated processor has, and on no other.
"""
import argparse
import os
import re
import subprocess
import sys
import tempfile

import common
from common import RESULT_FILE

# The vector units of each emulated processor, as the unit tests name them.
PROCESSORS = {"Nehalem": ["SSE2"], "Haswell": ["AVX2", "SSE2"]}
LIMIT = 30000


def whole_run(command):
    """Runs the program in a fresh directory; returns status, console, errors and file."""
    with tempfile.TemporaryDirectory() as directory:
        completed = subprocess.run(command, input=b"%d\n" % LIMIT, capture_output=True,
                                   cwd=directory)
        result_path = os.path.join(directory, RESULT_FILE)
        lines = open(result_path, "rb").read() if os.path.exists(result_path) else None
    # qemu notes on standard error the processor features that it cannot emulate.
    errors = b"".join(line for line in completed.stderr.splitlines(keepends=True)
                      if not line.startswith(b"qemu-"))
    return completed.returncode, completed.stdout, errors, lines


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--qemu", default="qemu-x86_64-static")
    parser.add_argument("program")
    parser.add_argument("unit_tests")
    arguments = parser.parse_args()
    arguments.program = os.path.abspath(arguments.program)
    arguments.unit_tests = os.path.abspath(arguments.unit_tests)
    faults = []
    native = whole_run([arguments.program])
    if native[0] != 0 or native[2] or not native[3]:
        faults.append(f"the native run failed: status {native[0]}, {native[2]!r}")
    for processor, units in PROCESSORS.items():
        emulated = [arguments.qemu, "-cpu", processor]
        run = whole_run(emulated + [arguments.program])
        if run != native:
            faults.append(f"on a {processor}, the run differs from the native one: status "
                          f"{run[0]}, standard error {run[2][-300:]!r}, console "
                          f"{'the same' if run[1] == native[1] else 'different'}, file "
                          f"{'the same' if run[3] == native[3] else 'different'}")
        else:
            print(f"{processor}: the run to {LIMIT} writes the native bytes")
        # /proc/cpuinfo is the machine's under qemu, not the emulated processor's.
        tests = subprocess.run(emulated + [arguments.unit_tests, "--gtest_filter="
                                           "-ProcessorFeatures.AreThoseThatTheSystemReports"],
                               capture_output=True, text=True)
        found = [line for line in tests.stdout.splitlines() if line.startswith("This ")]
        ran = sorted(set(re.findall(r"^\[       OK \] \S+/(\w+) \(", tests.stdout, re.M)))
        if tests.returncode != 0 or ran != units:
            faults.append(f"on a {processor}, the unit tests ended with status "
                          f"{tests.returncode}, passing on {ran} of {units}:\n"
                          f"{tests.stdout[-2000:]}")
        else:
            print(f"{processor}: the unit tests pass on {', '.join(ran)}; {found}")
    return common.exit_status(faults)


if __name__ == "__main__":
    sys.exit(main())
