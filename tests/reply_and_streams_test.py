#!/usr/bin/env python3
"""The reply from standard input, and standard streams that an earlier program left
non-blocking or that go to a file, run end to end.

Usage: reply_and_streams_test.py [--platform wine] --holder HOLD_FILE [--pipe-reader READER]
       COMMAND..., as end_to_end.py says.
"""
import fcntl
import os
import select
import subprocess
import tempfile
import termios
import time
import unittest

import common
import end_to_end
from common import (BAD_REPLY, console_after_search, file_lines, messages, NativeTestCase,
                    primes_below, process_status, prompt)
from end_to_end import (cpu_seconds, EARLIER_CONTENT, earlier_file, full_pipe, read_until, Run)


class Reply(unittest.TestCase):
    """The reply from standard input, one that gives a number and one that does not; how
    each reply reads is the unit test's (tests/reply_test.cpp)."""

    def test_lists_the_primes_below_the_limit_on_the_console_and_in_the_file(self):
        run = Run(b"10\n", prepare=earlier_file)
        self.assertEqual(run.stdout, console_after_search([3, 5, 7]))
        self.assertEqual(run.file, file_lines([3, 5, 7]))
        self.assertEqual(run.stderr, b"")
        self.assertEqual(run.status, 0)

    def test_reports_a_reply_that_gives_no_number_and_keeps_the_earlier_file(self):
        run = Run(b"abc\n", prepare=earlier_file)
        self.assertEqual(run.stdout, prompt())
        self.assertEqual(run.stderr, messages(BAD_REPLY))
        self.assertEqual(run.file, EARLIER_CONTENT)
        self.assertEqual(run.status, 1)

    def test_reads_the_reply_as_bytes_as_they_are(self):
        # UTF-16 replies with the bytes 0D 0A inside their units: a reading that took them for
        # a line end would shift every later unit and find a number.
        for reply in ("fffe0d0a003500", "feff000d0a0035", "fffe20000d0a003700",
                      "feff0020000d0a0037"):
            with self.subTest(reply=reply):
                run = Run(bytes.fromhex(reply), prepare=earlier_file)
                self.assertEqual(run.stdout, prompt())
                self.assertEqual(run.stderr, messages(BAD_REPLY))
                self.assertEqual(run.file, EARLIER_CONTENT)
                self.assertEqual(run.status, 1)


class StreamsThatDoNotBlock(NativeTestCase):
    """Standard streams that an earlier program left non-blocking: the reply is waited for,
    and so is a slow reader of the output or of a message."""

    native_only = "Windows has no non-blocking standard streams"

    def test_waits_for_a_reader_that_is_slower_than_the_program(self):
        # Standard output, whose sentences fill the pipe many times over; standard error,
        # whose message finds the pipe full.
        primes = primes_below(100000)
        for stream, reply, fill, status, expected in [
                ("stdout", b"100000\n", False, 0, console_after_search(primes)),
                ("stderr", b"abc\n", True, 1, messages(BAD_REPLY))]:
            with self.subTest(stream), tempfile.TemporaryDirectory() as directory, \
                    tempfile.TemporaryFile() as other:
                if fill:
                    read_end, write_end, filled = full_pipe(self)
                else:
                    read_end, write_end = os.pipe()
                    self.addCleanup(os.close, read_end)
                    filled = b""
                os.set_blocking(write_end, False)
                streams = {"stdout": other, "stderr": other, stream: write_end}
                program = subprocess.Popen(common.COMMAND, stdin=subprocess.PIPE,
                                           cwd=directory, **streams)
                os.close(write_end)
                self.addCleanup(end_to_end.ended, program)
                program.stdin.write(reply)
                program.stdin.close()
                # The reader stalls, once the program has filled the pipe: a wait that
                # polled without sleeping would spend the stall on the processor.
                time.sleep(0.5)
                cpu_before = cpu_seconds(program.pid)
                time.sleep(2)
                self.assertLess(cpu_seconds(program.pid) - cpu_before, 0.2,
                                "CPU seconds spent while the reader stalled for 2 s")
                read = read_until(read_end, lambda read: False)
                self.assertEqual(program.wait(timeout=120), status)
                self.assertEqual(read, filled + expected)

    def test_waits_for_a_reply_that_comes_after_the_prompt(self):
        reply_end, reply = os.pipe()
        os.set_blocking(reply_end, False)
        with tempfile.TemporaryDirectory() as directory, tempfile.TemporaryFile() as stderr:
            program = subprocess.Popen(common.COMMAND, stdin=reply_end, stdout=subprocess.PIPE,
                                       stderr=stderr, cwd=directory)
            os.close(reply_end)
            self.addCleanup(end_to_end.ended, program)
            self.addCleanup(program.stdout.close)
            shown = read_until(program.stdout.fileno(), lambda shown: shown.endswith(prompt()))
            self.assertEqual(shown, prompt(), "the program ended before its prompt")
            # Asleep, it waits for the reply; ended, it has not.
            while process_status(program.pid)[0] not in "SZ":
                time.sleep(0.01)
            os.write(reply, b"10\n")
            os.close(reply)
            shown += program.stdout.read()
            self.assertEqual(program.wait(timeout=120), 0)
            stderr.seek(0)
            self.assertEqual(stderr.read(), b"")
            self.assertEqual(shown, console_after_search([3, 5, 7]))


class RedirectedOutput(unittest.TestCase):
    # Typed at a terminal, with the output in a file, as `primzahlen > out.txt`: the
    # request to press a key would land in the file, so nothing may wait for one.
    def test_does_not_wait_for_a_key_when_its_output_goes_to_a_file(self):
        master, terminal = os.openpty()
        self.addCleanup(os.close, master)
        self.addCleanup(os.close, terminal)

        def drain(seconds):
            """Reads what goes to the terminal, wine's drawing of its console, so that it
            never fills."""
            if select.select([master], [], [], seconds)[0]:
                try:
                    os.read(master, 65536)
                except OSError:  # the program has ended and closed its side
                    pass

        def make_controlling_terminal():
            fcntl.ioctl(0, termios.TIOCSCTTY, 0)

        with tempfile.TemporaryDirectory() as directory, \
                tempfile.TemporaryFile() as stdout, tempfile.TemporaryFile() as stderr:
            earlier_file(directory)
            process = subprocess.Popen(common.COMMAND, stdin=terminal, stdout=stdout,
                                       stderr=stderr, cwd=directory,
                                       start_new_session=True,
                                       preexec_fn=make_controlling_terminal)
            self.addCleanup(process.wait)
            self.addCleanup(process.kill)
            reply = b"10\n"
            if common.PLATFORM is common.PLATFORMS["wine"]:
                # Wine's console takes keys only once it has switched the terminal to raw
                # mode; a key typed before goes through the terminal's line editing. Enter
                # is then a carriage return.
                raw_flags = [(0, termios.ICRNL), (3, termios.ICANON), (3, termios.ECHO)]
                while any(termios.tcgetattr(terminal)[i] & flag for i, flag in raw_flags):
                    self.assertIsNone(process.poll(), "ended before it read the reply")
                    drain(0.05)
                reply = b"10\r"
            os.write(master, reply)
            # Only a program that waits for a key would take this long.
            deadline = time.monotonic() + 120
            while process.poll() is None:
                if time.monotonic() > deadline:
                    self.fail("waits for a key with its output in a file")
                drain(0.05)
            stdout.seek(0)
            stderr.seek(0)
            self.assertEqual(stdout.read(), console_after_search([3, 5, 7]))
            self.assertEqual(stderr.read(), b"")
            self.assertEqual(process.returncode, 0)


if __name__ == "__main__":
    end_to_end.main()
