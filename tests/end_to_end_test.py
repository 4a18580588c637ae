#!/usr/bin/env python3
"""Runs the built program in a fresh directory with piped input and compares exact bytes.

Usage: end_to_end_test.py [--platform wine] --holder HOLD_FILE COMMAND...
COMMAND starts the program, for example a path, or a launcher followed by a path.
HOLD_FILE is the test's helper that holds a file open as another program would, started
by the same launcher. The same cases serve a native build and a Windows build under wine,
which differ in the line end and in how some system errors are reported. Standard
output is never a console here, so the program never waits for a key.
"""
import argparse
import collections
import contextlib
import fcntl
import itertools
import os
import re
import resource
import select
import shutil
import signal
import socket
import stat
import subprocess
import sys
import tempfile
import termios
import threading
import time
import unittest

import common
from common import (BAD_REPLY, CLOSING_NOTE, DISK_FULL, FILE_CHANGED, FILE_REPLACED, IN_USE,
                    INPUT_FROM_RESULT_FILE, NOT_CREATED, NOT_OPENED, NOT_WRITTEN,
                    OUTPUT_INTO_RESULT_FILE, READER_GONE, RESULT_FILE, SENTENCE,
                    NativeTestCase, console_after_failed_write, console_after_search,
                    file_error, file_lines, lines, primes_below, process_status,
                    program_for_anyone, prompt, require_native, sentences,
                    standard_output_error)

HOLDER_COMMAND = []

EARLIER_CONTENT = b"2\n3\nfrom an earlier run\n"


class Run:
    """One run of the program in a fresh, empty working directory, or in the given one.

    Its output goes to files rather than pipes: a launcher such as wine leaves helper
    processes behind that would hold a pipe open for seconds after the program ended.
    """

    def __init__(self, reply, prepare=None, console=None, preexec=None, command=None,
                 directory=None):
        with tempfile.TemporaryDirectory() as fresh_directory, \
                tempfile.TemporaryFile() as stdout, tempfile.TemporaryFile() as stderr:
            directory = directory or fresh_directory
            if prepare:
                prepare(directory)
            completed = subprocess.run(command or common.COMMAND, input=reply,
                                       stdout=console or stdout, stderr=stderr, cwd=directory,
                                       timeout=120, preexec_fn=preexec)
            self.status = completed.returncode
            stdout.seek(0)
            self.stdout = completed.stdout if console == subprocess.PIPE else stdout.read()
            stderr.seek(0)
            self.stderr = stderr.read()
            path = os.path.join(directory, RESULT_FILE)
            self.file = None
            if os.path.isfile(path):
                with open(path, "rb") as f:
                    self.file = f.read()


def bound_socket(directory):
    """A Unix socket by the result file's name, which stays when its socket is closed."""
    with socket.socket(socket.AF_UNIX) as unix_socket:
        unix_socket.bind(os.path.join(directory, RESULT_FILE))


def links_in_a_circle(directory):
    os.symlink("b", os.path.join(directory, "a"))
    os.symlink("a", os.path.join(directory, "b"))
    os.symlink("a", os.path.join(directory, RESULT_FILE))


def small_disk(test, size):
    """A folder that is a file system of its own, of the size in bytes, for the rest of
    the test; the test is skipped where none may be mounted."""
    if os.geteuid() != 0:
        test.skipTest("mounting a small file system needs root")
    disk = tempfile.mkdtemp()
    test.addCleanup(os.rmdir, disk)
    mounted = subprocess.run(["mount", "-t", "tmpfs", "-o", f"size={size}", "tmpfs", disk],
                             stderr=subprocess.PIPE)
    if mounted.returncode != 0:
        test.skipTest(f"no tmpfs may be mounted here: {mounted.stderr.decode()}")
    test.addCleanup(subprocess.run, ["umount", disk], check=True)
    return disk


def earlier_file(directory):
    with open(os.path.join(directory, RESULT_FILE), "wb") as f:
        f.write(EARLIER_CONTENT)


def file_size_limit(size, sigxfsz=signal.SIG_IGN):
    """Lets files grow to the size and no further, as a disk that fills up: the write that
    crosses the limit stores what fits, and the next one fails with EFBIG. SIGXFSZ is
    ignored, so that it does not end the program, unless its disposition is given: a
    shell's ulimit -f leaves it at its default, which ends a program that writes past the
    limit unless it ignores the signal itself."""
    def set_limit():
        signal.signal(signal.SIGXFSZ, sigxfsz)
        resource.setrlimit(resource.RLIMIT_FSIZE, (size, size))
    return set_limit


def drain(descriptor):
    """Reads the descriptor until it ends or fails, as a terminal shows what it gets."""
    try:
        while os.read(descriptor, 65536):
            pass
    except OSError:
        pass


def skip_where_sigxfsz_is_not_kept(test):
    emulator = common.binfmt_interpreter(common.COMMAND[0])
    if emulator:
        test.skipTest(f"{common.COMMAND[0]} runs under {emulator}, which does not keep "
                      f"SIGXFSZ ignored")


def full_pipe(test):
    """A pipe that holds all that it can: returns its ends, the write end blocking again,
    and the bytes it holds."""
    read_end, write_end = os.pipe()
    test.addCleanup(os.close, read_end)
    os.set_blocking(write_end, False)
    filled = b""
    with contextlib.suppress(BlockingIOError):
        while True:
            filled += b"x" * os.write(write_end, b"x" * 4096)
    os.set_blocking(write_end, True)
    return read_end, write_end, filled


def read_until(descriptor, enough, read=b""):
    """Reads a pipe from another process, on top of what was read from it already, until
    enough(what was read) holds or the pipe's writers have closed it."""
    while not enough(read):
        chunk = os.read(descriptor, 65536)
        if not chunk:
            break
        read += chunk
    return read


def cpu_seconds(pid):
    """The processor time that the running process has spent so far, in user and in system
    mode."""
    user, system = process_status(pid)[11:13]
    return (int(user) + int(system)) / os.sysconf("SC_CLK_TCK")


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
        self.assertEqual(run.stderr, lines(BAD_REPLY))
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
                ("stderr", b"abc\n", True, 1, lines(BAD_REPLY))]:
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
                self.addCleanup(program.kill)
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
            self.addCleanup(program.kill)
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


class FileAndConsoleFaults(unittest.TestCase):
    def test_reports_the_file_and_stops_at_once(self):
        # A search that went on after the failed write would run for hours.
        def read_only(directory):
            os.chmod(directory, 0o555)

        # A folder without write permission refuses the file to every user but root, who
        # may write anywhere; so root runs the program as nobody.
        def unprivileged():
            os.setgroups([])
            os.setgid(65534)
            os.setuid(65534)

        def deleted_folder():
            os.chdir("gone")
            os.rmdir("../gone")

        cases = [
            ("a directory in the way", False,
             lambda d: os.mkdir(os.path.join(d, RESULT_FILE)), None,
             NOT_CREATED, common.PLATFORM.directory_reason),
            ("a full disk", False,
             lambda d: os.symlink("/dev/full", os.path.join(d, RESULT_FILE)), None,
             NOT_WRITTEN, DISK_FULL),
            # Users and folders as Unix has them.
            ("a folder the user may not write to", True,
             read_only, unprivileged if os.geteuid() == 0 else None,
             NOT_CREATED, "Keine Berechtigung"),
            ("a working folder deleted before the run", True,
             lambda d: os.mkdir(os.path.join(d, "gone")), deleted_folder,
             NOT_CREATED, "Ordner nicht vorhanden"),
            # Files as Unix has them, none of which can be opened as a file: neither is
            # waited for.
            ("a FIFO that nobody reads", True,
             lambda d: os.mkfifo(os.path.join(d, RESULT_FILE)), None,
             NOT_OPENED, "Niemand liest aus der Pipe"),
            ("a socket", True, bound_socket, None, NOT_OPENED, "Ist ein Socket, keine Datei"),
            ("symbolic links in a circle", True, links_in_a_circle, None,
             NOT_CREATED, "Zu viele Ebenen symbolischer Links"),
        ]
        for name, native_only, prepare, preexec, failure, reason in cases:
            with self.subTest(name):
                if native_only:
                    require_native(self, "native only: users and folders as Unix has them")
                command = program_for_anyone(self) if preexec is unprivileged else None
                run = Run(b"2147483647\n", prepare=prepare, preexec=preexec, command=command)
                # Neither a sentence nor the closing note: nothing claims a prime that the
                # file lacks.
                self.assertEqual(run.stdout, console_after_failed_write([]))
                self.assertEqual(run.stderr, lines(file_error(failure, reason)))
                self.assertEqual(run.status, 1)

    def test_reports_a_file_that_exists_but_may_not_be_written_and_keeps_it(self):
        # Opened, not created. Root may write a file whatever its mode, and so may wine
        # under root, which takes the mode for the read-only attribute; the immutable flag
        # stops root too.
        directory = tempfile.mkdtemp()
        self.addCleanup(shutil.rmtree, directory)
        earlier_file(directory)
        path = os.path.join(directory, RESULT_FILE)
        if os.geteuid() == 0:
            made = subprocess.run(["chattr", "+i", path], stderr=subprocess.PIPE)
            if made.returncode != 0:
                self.skipTest(f"no immutable file here, for root: {made.stderr.decode()}")
            self.addCleanup(subprocess.run, ["chattr", "-i", path], check=True)
        else:
            os.chmod(path, 0o444)
        run = Run(b"30\n", directory=directory)
        self.assertEqual(run.stdout, console_after_failed_write([]))
        self.assertEqual(run.stderr, lines(file_error(NOT_OPENED, "Keine Berechtigung")))
        self.assertEqual(run.status, 1)
        self.assertEqual(run.file, EARLIER_CONTENT)

    def test_cuts_the_file_back_to_whole_lines_under_a_file_size_limit(self):
        primes = primes_below(100000)
        line_ends = list(itertools.accumulate(len(file_lines([p])) for p in primes))
        line_end = line_ends[1500]
        next_line_end = line_ends[1501]
        cases = [
            # The disk fills at the end of a line, one byte into the next, in its middle,
            # and one byte before its end, which with CR LF lies between the two.
            (line_end, signal.SIG_IGN),
            (line_end + 1, signal.SIG_IGN),
            (line_end + 3, signal.SIG_IGN),
            (next_line_end - 1, signal.SIG_IGN),
            # A shell's ulimit -f, with SIGXFSZ at its default.
            (line_ends[1499] + 3, signal.SIG_DFL),
        ]
        for size, sigxfsz in cases:
            with self.subTest(size=size, sigxfsz=sigxfsz.name):
                if sigxfsz == signal.SIG_DFL:
                    require_native(self, "native only: signals as Unix has them")
                skip_where_sigxfsz_is_not_kept(self)
                run = Run(b"100000\n", console=subprocess.PIPE,
                          preexec=file_size_limit(size, sigxfsz))
                shown = [p for p, end in zip(primes, line_ends) if end <= size]
                self.assertEqual(run.file, file_lines(shown))
                self.assertEqual(run.stdout, console_after_failed_write(shown))
                self.assertEqual(run.stderr, lines(file_error(
                    NOT_WRITTEN, common.PLATFORM.file_too_large_reason)))
                self.assertEqual(run.status, 1)

    def test_cuts_the_file_back_to_whole_lines_on_a_small_disk(self):
        # A file system of its own, as small as the size, which the file fills alone.
        primes = primes_below(100000)
        # Each fills the disk in the middle of a line, except 36864 with line feeds and
        # 53248 with CR LF, which fill it at a line's end.
        for size in [16384, 36864, 53248]:
            with self.subTest(size=size):
                run = Run(b"100000\n", console=subprocess.PIPE,
                          directory=small_disk(self, size))
                shown = [int(p) for p in re.findall(SENTENCE.encode(), run.stdout)]
                self.assertEqual(run.file, file_lines(shown))
                self.assertEqual(run.stdout, console_after_failed_write(shown))
                # The line cut off did not fit.
                self.assertGreater(len(file_lines(primes[:len(shown) + 1])), size)
                self.assertEqual(run.stderr, lines(file_error(NOT_WRITTEN, DISK_FULL)))
                self.assertEqual(run.status, 1)

    def test_reports_standard_output_that_cannot_be_written(self):
        # The prompt on a full disk: the run stops before it touches the file. The last
        # sentences past a file-size limit, and sentences on a small disk of its own,
        # another volume than the result file's, partly used already: a lost output does
        # not pass for success, and the file is cut back to exactly the primes whose
        # sentences arrived whole. The disk's own reason, on Windows too.

        def on_small_disk(used):
            def output(test):
                directory = small_disk(test, 65536)
                with open(os.path.join(directory, "used"), "wb") as f:
                    f.write(b"x" * used)
                return open(os.path.join(directory, "out.txt"), "w+b")
            return output

        cases = [("the prompt on a full disk", b"100000\n", lambda test: open("/dev/full", "wb"),
                  None, DISK_FULL)]
        cases += [("the last sentences past a file-size limit", b"30\n",
                   lambda test: tempfile.TemporaryFile(), file_size_limit(size),
                   common.PLATFORM.file_too_large_reason) for size in (100, 200)]
        cases += [(f"a small disk with {used} bytes used", b"100000\n", on_small_disk(used),
                   None, DISK_FULL) for used in (0, 4096, 12288, 20480)]
        for name, reply, output, preexec, reason in cases:
            with self.subTest(name):
                if preexec:
                    skip_where_sigxfsz_is_not_kept(self)
                with output(self) as stdout:
                    run = Run(reply, prepare=earlier_file, console=stdout, preexec=preexec)
                    written = b""
                    if stat.S_ISREG(os.fstat(stdout.fileno()).st_mode):
                        stdout.seek(0)
                        written = stdout.read()
                self.assertEqual(run.stderr, lines(standard_output_error(reason)))
                if written:
                    shown = [int(p) for p in re.findall(SENTENCE.encode() +
                                                        re.escape(common.PLATFORM.eol), written)]
                    self.assertEqual(run.file, file_lines(shown))
                else:
                    self.assertEqual(run.file, EARLIER_CONTENT)
                self.assertEqual(run.status, 1)

    def test_reports_a_file_that_another_program_changes_during_the_run(self):
        # As the shell of a careless second run, "primzahlen > Primzahlen.txt", empties the
        # file before that run is refused: the file lacks its first lines, and the closing
        # note would claim them; and as an editor saves it in place, or dd conv=notrunc
        # writes it, keeping its size. (On Windows no other program may write the file
        # while the program has it open.)
        require_native(self, "native only: Windows keeps other writers out of the file")

        def empty(path):
            with open(path, "wb"):
                pass

        def overwrite_in_place(path):
            descriptor = os.open(path, os.O_WRONLY)
            try:
                self.assertEqual(os.pwrite(descriptor, b"9", 0), 1)
            finally:
                os.close(descriptor)

        for change in [empty, overwrite_in_place]:
            with self.subTest(change.__name__), tempfile.TemporaryDirectory() as directory, \
                    tempfile.TemporaryFile() as stderr:
                program = subprocess.Popen(common.COMMAND, stdin=subprocess.PIPE,
                                           stdout=subprocess.PIPE, stderr=stderr,
                                           cwd=directory)
                self.addCleanup(program.kill)
                self.addCleanup(program.stdout.close)
                program.stdin.write(b"1000000\n")
                program.stdin.close()
                # The pipe fills, and the program waits with its file half written.
                program.stdout.read(len(prompt()) + 1000)
                change(os.path.join(directory, RESULT_FILE))
                rest = program.stdout.read()
                self.assertEqual(program.wait(timeout=120), 1)
                stderr.seek(0)
                self.assertEqual(stderr.read(), lines(f"Fehler: '{RESULT_FILE}' {FILE_CHANGED}"))
                self.assertNotIn(CLOSING_NOTE[1].encode(), rest)
                self.assertTrue(rest.endswith(sentences(primes_below(1000000)[-1:])), rest[-100:])

    def test_reports_a_file_deleted_or_replaced_during_the_run(self):
        # The closing note would say that the primes are in a file that is gone, or that
        # is another file. The program stands still in its search until its output is
        # read, with its file half written.
        def delete(directory):
            os.remove(os.path.join(directory, RESULT_FILE))

        def rename(directory):
            os.rename(os.path.join(directory, RESULT_FILE), os.path.join(directory, "alt.txt"))

        def replace(directory):
            rename(directory)
            with open(os.path.join(directory, RESULT_FILE), "wb") as f:
                f.write(EARLIER_CONTENT)

        primes = primes_below(100000)
        for change in [delete, rename, replace, shutil.rmtree]:
            with self.subTest(change.__name__), tempfile.TemporaryDirectory() as top, \
                    tempfile.TemporaryFile() as stderr:
                directory = os.path.join(top, "work")
                os.mkdir(directory)
                program = subprocess.Popen(common.COMMAND, stdin=subprocess.PIPE,
                                           stdout=subprocess.PIPE, stderr=stderr,
                                           cwd=directory)
                self.addCleanup(program.kill)
                self.addCleanup(program.stdout.close)
                program.stdin.write(b"100000\n")
                program.stdin.close()
                shown = read_until(program.stdout.fileno(),
                                   lambda shown: re.search(SENTENCE.encode(), shown))
                change(directory)
                shown = read_until(program.stdout.fileno(),
                                   lambda shown: shown.endswith(sentences(primes[-1:])), shown)
                self.assertEqual(program.wait(timeout=120), 1)
                # Whatever a closing note wrote is in the pipe by now.
                os.set_blocking(program.stdout.fileno(), False)
                shown += program.stdout.read() or b""
                stderr.seek(0)
                self.assertEqual(stderr.read(), lines(f"Fehler: '{RESULT_FILE}' {FILE_REPLACED}"))
                self.assertEqual(shown, console_after_failed_write(primes))


def run_refused_for_a_held_file(test, directory):
    """Runs the program in the directory, whose file another program holds; returns the
    file as the refused run left it."""
    run = Run(b"10\n", directory=directory)
    test.assertEqual(run.stdout, prompt())
    test.assertEqual(run.stderr, lines(file_error(NOT_OPENED, IN_USE)))
    test.assertEqual(run.status, 1)
    return run.file


class OneRunPerResultFile(unittest.TestCase):
    """A result file that another program, or another run of this one, is writing stays
    as that one writes it: the run refuses it, changes nothing and says why."""

    def test_refuses_a_file_that_another_program_holds_open(self):
        with tempfile.TemporaryDirectory() as directory:
            earlier_file(directory)
            holder = subprocess.Popen(HOLDER_COMMAND + [RESULT_FILE], cwd=directory,
                                      stdin=subprocess.PIPE, stdout=subprocess.PIPE)
            try:
                self.assertEqual(holder.stdout.readline().strip(), b"held")
                self.assertEqual(run_refused_for_a_held_file(self, directory), EARLIER_CONTENT)
            finally:
                holder.stdin.close()
                holder.wait(timeout=60)
                holder.stdout.close()
            self.assertEqual(Run(b"10\n", directory=directory).status, 0, "not free again")

    def test_a_second_run_leaves_the_first_one_its_file(self):
        limit = 100000
        primes = primes_below(limit)
        expected = console_after_search(primes)
        with tempfile.TemporaryDirectory() as directory, \
                tempfile.TemporaryFile() as first_stderr:
            earlier_file(directory)
            first = subprocess.Popen(common.COMMAND, cwd=directory, stdin=subprocess.PIPE,
                                     stdout=subprocess.PIPE, stderr=first_stderr)
            self.addCleanup(first.stdout.close)
            self.addCleanup(first.kill)
            first.stdin.write(b"%d\n" % limit)
            first.stdin.close()
            # A sentence shows that the first run has its file. Its output, far more than
            # a pipe holds, then stops it in the middle of its search, with the file
            # half written, until it is read.
            shown = read_until(first.stdout.fileno(),
                               lambda shown: re.search(SENTENCE.encode(), shown))
            self.assertRegex(shown, SENTENCE.encode(),
                             "the first run ended before its first sentence")
            with open(os.path.join(directory, RESULT_FILE), "rb") as f:
                half_written = f.read()
            # The first run may still be adding lines until the pipe is full; it never
            # loses one.
            left = run_refused_for_a_held_file(self, directory)
            self.assertTrue(left.startswith(half_written))
            self.assertTrue(file_lines(primes).startswith(left))
            self.assertLess(len(left), len(file_lines(primes)))

            # Read to the end of what the first run writes rather than to the end of the
            # pipe, which a launcher's helper processes may keep open for a while.
            shown = read_until(first.stdout.fileno(),
                               lambda shown: len(shown) >= len(expected), shown)
            self.assertEqual(first.wait(timeout=120), 0)
            first_stderr.seek(0)
            self.assertEqual(first_stderr.read(), b"")
            self.assertEqual(shown, expected)
            with open(os.path.join(directory, RESULT_FILE), "rb") as f:
                self.assertEqual(f.read(), file_lines(primes))


class OutputIntoTheResultFile(unittest.TestCase):
    """As "primzahlen > Primzahlen.txt": the output would land among the file's lines."""

    # The shell empties the file for > and keeps it for >>.
    MODES = {">": (os.O_TRUNC, b""), ">>": (os.O_APPEND, EARLIER_CONTENT)}

    def assert_output_refused(self, stream, found, run):
        """Runs the program by run(directory, other), with the stream that is not redirected
        into the file going to the file other."""
        with tempfile.TemporaryDirectory() as directory, tempfile.TemporaryFile() as other:
            earlier_file(directory)
            status = run(directory, other)
            other.seek(0)
            path = os.path.join(directory, RESULT_FILE)
            file = None
            if os.path.isfile(path):
                with open(path, "rb") as f:
                    file = f.read()
            # The message goes where standard error was sent, into the file too.
            if stream == "stderr":
                self.assertEqual(file, found + lines(OUTPUT_INTO_RESULT_FILE))
                self.assertEqual(other.read(), b"")
            else:
                self.assertEqual(file, found)
                self.assertEqual(other.read(), lines(OUTPUT_INTO_RESULT_FILE))
            self.assertEqual(status, 1)

    def test_refuses_before_the_prompt_and_leaves_the_file_as_found(self):
        for stream, (mode, (flag, found)) in itertools.product(["stdout", "stderr"],
                                                               self.MODES.items()):
            def run(directory, other):
                with open(os.open(os.path.join(directory, RESULT_FILE),
                                  os.O_WRONLY | flag)) as redirected:
                    streams = {"stdout": other, "stderr": other, stream: redirected}
                    return subprocess.run(common.COMMAND, input=b"10\n", cwd=directory,
                                          timeout=120, **streams).returncode

            with self.subTest(stream=stream, mode=mode):
                self.assert_output_refused(stream, found, run)

    def test_refuses_the_file_by_any_way_to_it(self):
        # Through a symbolic link to the file, to a FIFO of that name whose reader gets
        # the output, and to a file that standard output is moved to while the program
        # waits for the reply: refused then before the file is emptied.
        def through_a_link(directory, other):
            target = os.path.join(directory, "ziel.txt")
            os.rename(os.path.join(directory, RESULT_FILE), target)
            os.symlink("ziel.txt", os.path.join(directory, RESULT_FILE))
            with open(target, "ab") as redirected:
                return subprocess.run(common.COMMAND, input=b"10\n", cwd=directory,
                                      stdout=redirected, stderr=other, timeout=120).returncode

        def into_a_fifo(directory, other):
            path = os.path.join(directory, RESULT_FILE)
            os.remove(path)
            os.mkfifo(path)
            reader = os.open(path, os.O_RDONLY | os.O_NONBLOCK)
            self.addCleanup(os.close, reader)
            with open(path, "wb") as redirected:
                return subprocess.run(common.COMMAND, input=b"10\n", cwd=directory,
                                      stdout=redirected, stderr=other, timeout=120).returncode

        def moved_while_waiting(directory, other):
            moved = os.path.join(directory, "ausgabe.txt")
            os.remove(os.path.join(directory, RESULT_FILE))
            with open(moved, "wb") as redirected:
                program = subprocess.Popen(common.COMMAND, stdin=subprocess.PIPE,
                                           stdout=redirected, stderr=other, cwd=directory)
            self.addCleanup(program.kill)
            deadline = time.monotonic() + 120
            while os.path.getsize(moved) < len(prompt()):
                self.assertLess(time.monotonic(), deadline, "no prompt")
                time.sleep(0.01)
            os.rename(moved, os.path.join(directory, RESULT_FILE))
            program.stdin.write(b"10\n")
            program.stdin.close()
            return program.wait(timeout=120)

        cases = [
            (through_a_link, True, EARLIER_CONTENT),
            (into_a_fifo, True, None),
            (moved_while_waiting, False, prompt()),
        ]
        for run, native_only, found in cases:
            with self.subTest(run.__name__):
                if native_only:
                    require_native(self, "native only: links and FIFOs as Unix has them")
                self.assert_output_refused("stdout", found, run)

    def test_refuses_input_from_the_file(self):
        # "primzahlen < Primzahlen.txt" would read the primes of an earlier run as the reply;
        # through a FIFO of that name, or a link to the program's own standard input, the
        # program would read back the primes that it writes, or wait for ever once the pipe
        # is full.
        def from_the_file(directory):
            with open(os.path.join(directory, RESULT_FILE), "rb") as file:
                return subprocess.run(common.COMMAND, stdin=file, capture_output=True,
                                      cwd=directory, timeout=120)

        def from_a_fifo(directory):
            path = os.path.join(directory, RESULT_FILE)
            os.remove(path)
            os.mkfifo(path)
            writer = subprocess.Popen(["sh", "-c", 'echo 200000 > "$1"', "sh", path])
            self.addCleanup(writer.kill)
            with open(path, "rb") as fifo:
                return subprocess.run(common.COMMAND, stdin=fifo, capture_output=True,
                                      cwd=directory, timeout=120)

        def through_a_link_to_standard_input(directory):
            path = os.path.join(directory, RESULT_FILE)
            os.remove(path)
            os.symlink("/proc/self/fd/0", path)
            return subprocess.run(common.COMMAND, input=b"1000\n", capture_output=True,
                                  cwd=directory, timeout=120)

        for run, native_only in [(from_the_file, False), (from_a_fifo, True),
                                 (through_a_link_to_standard_input, True)]:
            with self.subTest(run.__name__), tempfile.TemporaryDirectory() as directory:
                if native_only:
                    require_native(self, "native only: FIFOs and /proc as Linux has them")
                earlier_file(directory)
                done = run(directory)
                self.assertEqual(done.stderr, lines(INPUT_FROM_RESULT_FILE))
                self.assertEqual(done.stdout, b"")
                self.assertEqual(done.returncode, 1)
                if run is from_the_file:
                    with open(os.path.join(directory, RESULT_FILE), "rb") as f:
                        self.assertEqual(f.read(), EARLIER_CONTENT)

    def test_refuses_output_that_the_command_interpreter_redirects(self):
        # The file is then a handle of Windows' own, as for a user at the command prompt.
        if common.PLATFORM is not common.PLATFORMS["wine"]:
            self.skipTest("the command interpreter is Windows'")
        program = "Z:" + os.path.abspath(common.COMMAND[-1]).replace("/", "\\")
        for (stream, number), (mode, (_, found)) in itertools.product(
                [("stdout", ""), ("stderr", "2")], self.MODES.items()):
            def run(directory, other):
                line = f"{program} {number}{mode} {RESULT_FILE}"
                return subprocess.run(common.COMMAND[:-1] + ["cmd", "/c", line], input=b"10\n",
                                      stdout=other, stderr=other, cwd=directory,
                                      timeout=120).returncode

            with self.subTest(stream=stream, mode=mode):
                self.assert_output_refused(stream, found, run)


class NativeResultFile(NativeTestCase):
    """The result file as Unix has it: FIFOs, devices, locks, the umask, closed standard
    streams, address-space limits, and another run in the same folder."""

    native_only = "native only: files, locks and limits as Unix has them"

    def test_writes_a_fifo_for_as_long_as_its_reader_reads(self):
        # A reader that waits a second before it reads all, and one that reads a line and
        # goes away: a vanished reader is a failed write like any other, not the end of
        # the program by SIGPIPE.
        primes = primes_below(100000)
        for name, reads_all in [("a slow reader", True), ("a reader that goes away", False)]:
            with self.subTest(name), tempfile.TemporaryDirectory() as directory:
                path = os.path.join(directory, RESULT_FILE)
                os.mkfifo(path)
                reader = os.open(path, os.O_RDONLY | os.O_NONBLOCK)
                with tempfile.TemporaryFile() as stdout, tempfile.TemporaryFile() as stderr:
                    program = subprocess.Popen(common.COMMAND, stdin=subprocess.PIPE,
                                               stdout=stdout, stderr=stderr, cwd=directory)
                    self.addCleanup(program.kill)
                    program.stdin.write(b"100000\n")
                    program.stdin.close()
                    # Until the program opens the FIFO, a read would find no writer.
                    select.select([reader], [], [])
                    os.set_blocking(reader, True)
                    if reads_all:
                        time.sleep(1)
                        read = read_until(reader, lambda read: False)
                    else:
                        read = os.read(reader, 2)
                    os.close(reader)
                    status = program.wait(timeout=120)
                    stdout.seek(0)
                    stderr.seek(0)
                    shown = stdout.read()
                    errors = stderr.read()
                if reads_all:
                    self.assertEqual((status, errors, read, shown),
                                     (0, b"", file_lines(primes), console_after_search(primes)))
                else:
                    self.assertEqual(read, b"3\n")
                    self.assertEqual(errors, lines(file_error(NOT_WRITTEN, READER_GONE)))
                    self.assertEqual(status, 1)
                    self.assertTrue(console_after_failed_write(primes).startswith(shown))

    def test_does_not_lock_a_device_that_the_whole_machine_shares(self):
        # Any process anywhere may hold a lock on /dev/null; this one does.
        with open(os.devnull, "wb") as null:
            fcntl.lockf(null, fcntl.LOCK_EX | fcntl.LOCK_NB)
            run = Run(b"30\n", prepare=lambda d: os.symlink(os.devnull,
                                                            os.path.join(d, RESULT_FILE)))
        self.assertEqual(run.stderr, b"")
        self.assertEqual(run.stdout, console_after_search(primes_below(30)))
        self.assertEqual(run.status, 0)

    def test_refuses_a_file_under_either_kind_of_lock(self):
        # The lock of fcntl and lockf, and the one of flock, which the shell tool flock
        # takes; this test's process holds it, as another program would: for writing, or
        # shared, for reading, as `flock -s` holds it.
        for name, lock, mode, kind in [("lockf", fcntl.lockf, "ab", fcntl.LOCK_EX),
                                       ("lockf shared", fcntl.lockf, "rb", fcntl.LOCK_SH),
                                       ("flock", fcntl.flock, "ab", fcntl.LOCK_EX),
                                       ("flock shared", fcntl.flock, "rb", fcntl.LOCK_SH)]:
            with self.subTest(name), tempfile.TemporaryDirectory() as directory:
                earlier_file(directory)
                with open(os.path.join(directory, RESULT_FILE), mode) as held:
                    lock(held, kind | fcntl.LOCK_NB)
                    left = run_refused_for_a_held_file(self, directory)
                self.assertEqual(left, EARLIER_CONTENT)

    def test_creates_the_file_for_everyone_that_the_umask_allows(self):
        for umask, mode in [(0o022, 0o644), (0o077, 0o600), (0, 0o666)]:
            with self.subTest(umask=oct(umask)), tempfile.TemporaryDirectory() as directory:
                Run(b"10\n", directory=directory, preexec=lambda: os.umask(umask))
                file_mode = os.stat(os.path.join(directory, RESULT_FILE)).st_mode
                self.assertEqual(file_mode & 0o777, mode)

    def test_a_closed_standard_stream_takes_no_output_of_the_file(self):
        # The file, opened later, would get the closed stream's number, and with it the
        # sentences or the messages meant for that stream.
        primes = primes_below(100000)
        size = len(file_lines(primes[:1500])) + 3
        cases = [
            ("stdin", 0, None, prompt(), lines(BAD_REPLY), EARLIER_CONTENT),
            ("stdout", 1, None, b"",
             lines(standard_output_error("Nicht zum Schreiben geoeffnet")), EARLIER_CONTENT),
            ("stderr", 2, file_size_limit(size), console_after_failed_write(primes[:1500]),
             b"", file_lines(primes[:1500])),
        ]
        for name, descriptor, limit, stdout, stderr, left in cases:
            def close_stream(descriptor=descriptor, limit=limit):
                if limit:
                    limit()
                os.close(descriptor)
            with self.subTest(name):
                run = Run(b"100000\n", prepare=earlier_file, console=subprocess.PIPE,
                          preexec=close_stream)
                self.assertEqual(run.stdout, stdout)
                self.assertEqual(run.stderr, stderr)
                self.assertEqual(run.file, left)
                self.assertEqual(run.status, 1)

    def test_takes_what_it_needs_before_it_empties_the_file(self):
        # Under an address-space limit, as a shell's ulimit -v sets, a run either has all
        # it needs before it empties the file, or leaves the file as it was. The largest
        # limit needs the search's largest tables; a file-size limit ends the run soon
        # after its search has started.
        primes = primes_below(1000)
        size = len(file_lines(primes[:100])) + 2
        stopped = lines(file_error(NOT_WRITTEN, "Datei zu gross"))

        def searches(kib):
            def limits():
                file_size_limit(size)()
                resource.setrlimit(resource.RLIMIT_AS, (kib * 1024, kib * 1024))
            run = Run(b"2147483647\n", prepare=earlier_file, console=subprocess.PIPE,
                      preexec=limits)
            if run.file == EARLIER_CONTENT:
                # Once it has started and asked, it says why it stopped, in German; it
                # never ends by a signal, as an abort for want of memory would.
                if run.stdout:
                    self.assertTrue(run.status == 1 and run.stderr.startswith(b"Fehler: "),
                                    f"{kib} KiB: status {run.status}, {run.stderr[-200:]!r}")
                return False
            self.assertEqual((run.file, run.stderr, run.status),
                             (file_lines(primes[:100]), stopped, 1), f"{kib} KiB")
            return True

        low, high = 1024, 262144
        if not searches(high):
            self.skipTest(f"does not start within {high} KiB of address space, as a "
                          f"sanitizer's build does not")
        while high - low > 4:
            middle = (low + high) // 2
            low, high = (low, middle) if searches(middle) else (middle, high)
        for kib in range(high - 4, max(high - 1024, 0), -16):
            searches(kib)

    def test_a_failed_run_leaves_the_next_run_its_file(self):
        # The failed run cuts its file back while the file is still its own. Here its
        # message stands still in a full pipe after that, as on a terminal stopped with
        # Ctrl-S, while a second run writes the whole file.
        primes = primes_below(100000)
        read_end, write_end, _ = full_pipe(self)
        with tempfile.TemporaryDirectory() as directory:
            path = os.path.join(directory, RESULT_FILE)
            failing = subprocess.Popen(common.COMMAND, stdin=subprocess.PIPE,
                                       stdout=subprocess.DEVNULL, stderr=write_end,
                                       cwd=directory,
                                       preexec_fn=file_size_limit(len(file_lines(primes[:9]))
                                                                  + 1))
            os.close(write_end)
            self.addCleanup(failing.wait)
            self.addCleanup(failing.kill)
            failing.stdin.write(b"100000\n")
            failing.stdin.close()

            def holds_the_file():
                for descriptor in os.listdir(f"/proc/{failing.pid}/fd"):
                    try:
                        if os.readlink(f"/proc/{failing.pid}/fd/{descriptor}") == path:
                            return True
                    except OSError:
                        pass
                return False

            deadline = time.monotonic() + 60
            while not os.path.exists(path) or holds_the_file():
                self.assertIsNone(failing.poll(), "the failing run ended early")
                self.assertLess(time.monotonic(), deadline, "the failing run went on")
                time.sleep(0.01)
            second = Run(b"100000\n", directory=directory)
            self.assertEqual(second.status, 0)
            read_until(read_end, lambda message: b"\n" in message)
            self.assertEqual(failing.wait(timeout=60), 1)
            with open(path, "rb") as f:
                self.assertEqual(f.read(), file_lines(primes))


class SystemCalls(NativeTestCase):
    """What the program asks of the system, as strace sees it: standard output written in
    whole buffers to a pipe and in batches to a terminal, and each message in one
    write."""

    native_only = "native only: strace sees the system calls of Linux"

    def setUp(self):
        super().setUp()
        if not shutil.which("strace"):
            self.fail("strace is missing; on Debian: apt-get install strace")

    # LeakSanitizer, in a sanitizer's build, cannot run under a tracer.
    ENVIRONMENT = dict(os.environ, ASAN_OPTIONS="detect_leaks=0")

    def writes(self, reply, stdout, expect_status, timed=False):
        """Runs the program under strace; returns the sizes of its writes by descriptor, or
        with timed, each write as its size, start and end in seconds."""
        with tempfile.TemporaryDirectory() as directory, \
                tempfile.NamedTemporaryFile() as log:
            status = subprocess.run(["strace", "-f", "-qq", "-ttt", "-T", "-e", "trace=write",
                                     "-e", "signal=none", "-o", log.name] + common.COMMAND,
                                    input=reply, stdout=stdout, stderr=subprocess.DEVNULL,
                                    cwd=directory, timeout=120,
                                    env=self.ENVIRONMENT).returncode
            self.assertEqual(status, expect_status)
            calls = re.findall(rb"([\d.]+) write\((\d+), .*\) += (-?\d+) <([\d.]+)>",
                               log.read())
        sizes = collections.defaultdict(list)
        for start, descriptor, size, duration in calls:
            sizes[int(descriptor)].append(
                (int(size), float(start), float(start) + float(duration)) if timed else
                int(size))
        return sizes

    def test_a_pipe_gets_whole_buffers(self):
        primes = primes_below(100000)
        with tempfile.TemporaryFile() as stdout:
            sizes = self.writes(b"100000\n", stdout, 0)
        total = len(console_after_search(primes))
        self.assertEqual(sum(sizes[1]), total)
        # The prompt, then the sentences in blocks of 4 KiB or more, and the rest.
        self.assertLessEqual(len(sizes[1]), 1 + total // 4096 + 1)

    def test_a_terminal_gets_the_sentences_in_batches(self):
        # Every sentence is written by the end of the run, with the line end that the
        # prompt gets, as the terminal showed no reply from the pipe. Between the prompt
        # and the last two writes (the last sentences, then the closing note), a write goes
        # out only with a full buffer or the interval since the last write's end passed.
        for limit in (30, 100000):
            with self.subTest(limit=limit):
                master, terminal = os.openpty()
                self.addCleanup(os.close, master)
                reader = threading.Thread(target=drain, args=(master,), daemon=True)
                reader.start()
                try:
                    writes = self.writes(b"%d\n" % limit, terminal, 0, timed=True)[1]
                finally:
                    os.close(terminal)
                primes = primes_below(limit)
                self.assertEqual(sum(size for size, _, _ in writes),
                                 len(console_after_search(primes)) + len(lines("")))
                for (_, _, last_end), (size, start, _) in zip(writes[1:-3], writes[2:-2]):
                    self.assertTrue(size >= 8192 or start - last_end >= 0.0095,
                                    f"{size} bytes {start - last_end:.4f} s after the last write")

    def test_reports_a_write_that_the_file_system_fails_at_the_close(self):
        # As a network file system may report a write that did not reach the server: for
        # the result file, and for standard output in a file, which the program closes
        # once all is written to check just that.
        primes = primes_below(30)
        cases = [("the result file", lambda directory, stdout: os.path.join(directory, RESULT_FILE),
                  console_after_failed_write(primes),
                  lines(file_error(NOT_WRITTEN, "Ein-/Ausgabefehler"))),
                 ("standard output", lambda directory, stdout: stdout.name,
                  console_after_search(primes),
                  lines(standard_output_error("Ein-/Ausgabefehler")))]
        for name, path, console, message in cases:
            with self.subTest(name), tempfile.TemporaryDirectory() as directory, \
                    tempfile.NamedTemporaryFile() as stdout, tempfile.TemporaryFile() as stderr:
                status = subprocess.run(
                    ["strace", "-f", "-qq", "-o", "/dev/null", "-P", path(directory, stdout),
                     "-e", "trace=close", "-e", "inject=close:error=EIO"] + common.COMMAND,
                    input=b"30\n", stdout=stdout, stderr=stderr, cwd=directory, timeout=120,
                    env=self.ENVIRONMENT).returncode
                stdout.seek(0)
                stderr.seek(0)
                self.assertEqual(stdout.read(), console)
                self.assertEqual(stderr.read(), message)
                self.assertEqual(status, 1)

    def test_each_message_is_one_write(self):
        with tempfile.TemporaryFile() as stdout:
            sizes = self.writes(b"abc\n", stdout, 1)
        self.assertEqual(sizes[2], [len(lines(BAD_REPLY))])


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


class SystemWrites(unittest.TestCase):
    """What the program asks of Windows, as wine's relay trace shows it: standard output in
    whole buffers, the prompt first, and each line of the file in one write. The program
    writes both itself, past the C runtime, so that nothing waits in a buffer of the
    runtime, which Windows' ending of the program on Ctrl-C would write out again."""

    WRITE_CALL = re.compile(r"^(\w+):Call KERNEL32\.WriteFile\(([0-9a-f]+),[0-9a-f]+,([0-9a-f]+),",
                            re.MULTILINE)

    def test_writes_the_output_in_whole_buffers_and_each_line_at_once(self):
        if common.PLATFORM is not common.PLATFORMS["wine"]:
            self.skipTest("the calls are counted through wine's relay trace")
        primes = primes_below(30)
        with tempfile.TemporaryDirectory() as directory, \
                tempfile.TemporaryFile() as stdout, tempfile.TemporaryFile() as trace:
            status = subprocess.run(common.COMMAND, input=b"30\n", stdout=stdout, stderr=trace,
                                    cwd=directory, timeout=120,
                                    env=dict(os.environ, WINEDEBUG="+relay")).returncode
            stdout.seek(0)
            trace.seek(0)
            self.assertEqual(stdout.read(), console_after_search(primes))
            self.assertEqual(status, 0)
            calls = [(thread, handle, int(size, 16)) for thread, handle, size in
                     self.WRITE_CALL.findall(trace.read().decode("ascii", "replace"))]
        # The prompt's write names the program's thread and standard output's handle;
        # wine's own processes write too, from other threads.
        prompt_calls = [call for call in calls if call[2] == len(prompt())]
        self.assertTrue(prompt_calls, "no write of the prompt in the trace")
        thread, output, _ = prompt_calls[0]
        to_output = [size for t, handle, size in calls if t == thread and handle == output]
        to_file = [size for t, handle, size in calls if t == thread and handle != output]
        # The sentences go out before the file is closed, so that the file can still be cut
        # back should they not arrive; the closing note after it.
        self.assertEqual(to_output, [len(prompt()), len(sentences(primes)),
                                     len(console_after_search(primes)) - len(prompt()) -
                                     len(sentences(primes))])
        self.assertEqual(to_file, [len(file_lines([p])) for p in primes])


class ReaderThatGoesAway(unittest.TestCase):
    """Standard output into a pipe whose reader ends before the program does."""

    def test_a_reader_that_goes_away_ends_the_program_at_once(self):
        # By the signal, as Unix tools end; where the signal is ignored, as some launchers
        # start programs, and on Windows, which has no such signal, by the failed write.
        # Either way the file keeps every prime whose sentence was written, and a program
        # that searched on would run for hours.
        gone = lines(standard_output_error(READER_GONE))
        if common.PLATFORM is common.PLATFORMS["native"]:
            cases = [(signal.SIG_DFL, -signal.SIGPIPE, b""), (signal.SIG_IGN, 1, gone)]
        else:
            cases = [(signal.SIG_DFL, 1, gone)]
        for sigpipe, status, message in cases:
            with self.subTest(sigpipe=sigpipe), tempfile.TemporaryDirectory() as directory, \
                    tempfile.TemporaryFile() as stderr:
                program = subprocess.Popen(
                    common.COMMAND, stdin=subprocess.PIPE, stdout=subprocess.PIPE, stderr=stderr,
                    cwd=directory, preexec_fn=lambda: signal.signal(signal.SIGPIPE, sigpipe))
                self.addCleanup(program.kill)
                program.stdin.write(b"2147483647\n")
                program.stdin.close()
                read = b"".join(program.stdout.readline() for _ in range(1000))
                program.stdout.close()
                self.assertEqual(program.wait(timeout=120), status)
                stderr.seek(0)
                self.assertEqual(stderr.read(), message)
                with open(os.path.join(directory, RESULT_FILE), "rb") as f:
                    in_file = f.read().splitlines()
            shown = re.findall(SENTENCE.encode() + re.escape(common.PLATFORM.eol), read)
            self.assertGreater(len(shown), 900)
            self.assertEqual(in_file[:len(shown)], shown)
            self.assertEqual(in_file,
                             [b"%d" % p for p in primes_below(int(in_file[-1]) + 1)])


def main():
    global HOLDER_COMMAND
    parser = argparse.ArgumentParser()
    parser.add_argument("--holder", required=True)
    args, rest = common.parse_arguments(parser)
    HOLDER_COMMAND = common.COMMAND[:-1] + [args.holder]
    unittest.main(argv=[sys.argv[0]] + rest, verbosity=2)


if __name__ == "__main__":
    main()
