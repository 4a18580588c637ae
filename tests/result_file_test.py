#!/usr/bin/env python3
"""The result file as one run's own, end to end: held by another program or run, never a
standard stream, and as Unix has it.

Usage: result_file_test.py [--platform wine] --holder HOLD_FILE [--pipe-reader READER]
       COMMAND..., as end_to_end.py says.
"""
import fcntl
import itertools
import os
import re
import resource
import select
import subprocess
import tempfile
import time
import unittest

import common
import end_to_end
from common import (BAD_REPLY, console_after_failed_write, console_after_search, file_error,
                    file_lines, IN_USE, INPUT_FROM_RESULT_FILE, messages, NativeTestCase,
                    NOT_OPENED, NOT_WRITTEN, OUTPUT_INTO_RESULT_FILE, primes_below, prompt,
                    READER_GONE, require_native, RESULT_FILE, SENTENCE, standard_output_error)
from end_to_end import (EARLIER_CONTENT, earlier_file, file_size_limit, full_pipe, read_until, Run,
                        skip_where_sigxfsz_is_not_kept, small_disk)


def run_refused_for_a_held_file(test, directory):
    """Runs the program in the directory, whose file another program holds; returns the
    file as the refused run left it."""
    run = Run(b"10\n", directory=directory)
    test.assertEqual(run.stdout, prompt())
    test.assertEqual(run.stderr, messages(file_error(NOT_OPENED, IN_USE)))
    test.assertEqual(run.status, 1)
    return run.file


class OneRunPerResultFile(unittest.TestCase):
    """A result file that another program, or another run of this one, is writing stays
    as that one writes it: the run refuses it, changes nothing and says why."""

    def test_refuses_a_file_that_another_program_holds_open(self):
        with tempfile.TemporaryDirectory() as directory:
            earlier_file(directory)
            holder = subprocess.Popen(end_to_end.HOLDER_COMMAND + [RESULT_FILE], cwd=directory,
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
                self.assertEqual(file, found + messages(OUTPUT_INTO_RESULT_FILE))
                self.assertEqual(other.read(), b"")
            else:
                self.assertEqual(file, found)
                self.assertEqual(other.read(), messages(OUTPUT_INTO_RESULT_FILE))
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
            self.addCleanup(end_to_end.ended, program)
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
                self.assertEqual(done.stderr, messages(INPUT_FROM_RESULT_FILE))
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


class AFailedRun(unittest.TestCase):
    def test_a_failed_run_leaves_the_next_run_its_file(self):
        # The failed run cuts its file back while the file is still its own. Here its
        # message stands still in a full pipe after that, as on a terminal stopped with
        # Ctrl-S, while a second run writes the whole file.
        skip_where_sigxfsz_is_not_kept(self)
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


class NativeResultFile(NativeTestCase):
    """The result file as Unix has it: FIFOs, devices, locks, the umask, closed standard
    streams, address-space limits, and another run in the same folder."""

    native_only = "native only: files, locks and limits as Unix has them"

    def test_writes_a_fifo_for_as_long_as_its_reader_reads(self):
        # A reader that waits a second before it reads all, and one that reads a line and
        # goes away: a vanished reader is a failed write like any other, not the end of
        # the program by SIGPIPE. The lines of the second run are far more than the FIFO
        # holds, so that the reader certainly goes away before the last one.
        for name, limit in [("a slow reader", 100000), ("a reader that goes away", 1000000)]:
            reads_all = limit == 100000
            primes = primes_below(limit)
            with self.subTest(name), tempfile.TemporaryDirectory() as directory:
                path = os.path.join(directory, RESULT_FILE)
                os.mkfifo(path)
                reader = os.open(path, os.O_RDONLY | os.O_NONBLOCK)
                with tempfile.TemporaryFile() as stdout, tempfile.TemporaryFile() as stderr:
                    program = subprocess.Popen(common.COMMAND, stdin=subprocess.PIPE,
                                               stdout=stdout, stderr=stderr, cwd=directory)
                    self.addCleanup(end_to_end.ended, program)
                    program.stdin.write(b"%d\n" % limit)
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
                    self.assertEqual(errors, messages(file_error(NOT_WRITTEN, READER_GONE)))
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

    def test_takes_output_of_the_same_inode_number_on_another_file_system_for_another_file(self):
        # The first file made on a fresh tmpfs gets the same inode number on each: standard
        # output such a file on one, the result file on the other.
        output_disk, directory = small_disk(self, 1 << 20), small_disk(self, 1 << 20)
        earlier_file(directory)
        with open(os.path.join(output_disk, "out.txt"), "w+b") as stdout:
            if os.fstat(stdout.fileno()).st_ino != os.stat(
                    os.path.join(directory, RESULT_FILE)).st_ino:
                self.skipTest("the first files of two fresh tmpfs differ in their inode number")
            run = Run(b"30\n", console=stdout, directory=directory)
            stdout.seek(0)
            self.assertEqual(stdout.read(), console_after_search(primes_below(30)))
        self.assertEqual(run.stderr, b"")
        self.assertEqual(run.status, 0)
        self.assertEqual(run.file, file_lines(primes_below(30)))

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
            ("stdin", 0, None, prompt(), messages(BAD_REPLY), EARLIER_CONTENT),
            ("stdout", 1, None, b"",
             messages(standard_output_error("Nicht zum Schreiben geoeffnet")), EARLIER_CONTENT),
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
        stopped = messages(file_error(NOT_WRITTEN, "Datei zu gross"))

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

if __name__ == "__main__":
    end_to_end.main()
