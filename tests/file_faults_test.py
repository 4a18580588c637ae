#!/usr/bin/env python3
"""The failures of the result file and of standard output that a user meets, run end to
end, and what the file holds after each.

Usage: file_faults_test.py [--platform wine] --holder HOLD_FILE [--pipe-reader READER]
       COMMAND..., as end_to_end.py says.
"""
import fcntl
import itertools
import os
import re
import shutil
import signal
import stat
import subprocess
import tempfile
import time
import unittest

import common
import end_to_end
from common import (CLOSING_NOTE, console_after_failed_write, console_after_search, DISK_FULL,
                    FILE_CHANGED, file_error, file_lines, FILE_REPLACED, messages, NOT_CREATED,
                    NOT_OPENED, NOT_WRITTEN, primes_below, program_for_anyone, prompt,
                    require_native, RESULT_FILE, SENTENCE, sentences, shown_primes,
                    standard_output_error)
from end_to_end import (bound_socket, EARLIER_CONTENT, earlier_file, file_size_limit,
                        links_in_a_circle, read_until, Run, skip_where_sigxfsz_is_not_kept,
                        small_disk)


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
                self.assertEqual(run.stderr, messages(file_error(failure, reason)))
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
        self.assertEqual(run.stderr, messages(file_error(NOT_OPENED, "Keine Berechtigung")))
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
                self.assertEqual(run.stderr, messages(file_error(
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
                self.assertEqual(run.stderr, messages(file_error(NOT_WRITTEN, DISK_FULL)))
                self.assertEqual(run.status, 1)

    def test_reports_standard_output_that_cannot_be_written(self):
        # The prompt on a full disk: the run stops before it touches the file. The last
        # sentences past a file-size limit, the first cut in its prime's digits and just
        # after the blank that follows them, and sentences on a small disk of its own,
        # another volume than the result file's, partly used already: a lost output does
        # not pass for success, and the file is cut back to exactly the primes whose
        # sentences were shown. The disk's own reason, on Windows too.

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
                   common.PLATFORM.file_too_large_reason)
                  for size in (len(prompt()) + 1, len(prompt()) + 2, 100, 200)]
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
                self.assertEqual(run.stderr, messages(standard_output_error(reason)))
                if written:
                    self.assertEqual(run.file, file_lines(shown_primes(written)))
                else:
                    self.assertEqual(run.file, EARLIER_CONTENT)
                self.assertEqual(run.status, 1)

    def started(self, reply, directory, stderr):
        """The program, started with the reply: its output, far more than a pipe holds,
        stops it in the middle of its search, with its file half written, until it is read."""
        return end_to_end.started(self, reply, stdout=subprocess.PIPE, stderr=stderr,
                                  cwd=directory)

    def test_reports_a_file_that_another_program_changes_during_the_run(self):
        # As the shell of a careless second run, "primzahlen > Primzahlen.txt", empties the
        # file before that run is refused: the file lacks its first lines, and the closing
        # note would claim them; as an editor saves it in place, or dd conv=notrunc writes
        # it, keeping its size; and a line appended, then the file renamed, of which the
        # first change is what the message names. On Windows no other program may write
        # the file while the program has it open, and its size is what the program checks:
        # wine lets a Linux program write it all the same, as after its last line here.
        def empty(path):
            with open(path, "wb"):
                pass

        def overwrite_in_place(path):
            descriptor = os.open(path, os.O_WRONLY)
            try:
                self.assertEqual(os.pwrite(descriptor, b"9", 0), 1)
            finally:
                os.close(descriptor)

        def appended_then_renamed(path):
            with open(path, "ab") as f:
                f.write(b"x\n")
            os.rename(path, path + ".alt")

        def appended_after_the_last_line(path):
            with open(path, "ab") as f:
                f.write(b"x" + common.PLATFORM.eol)

        # Standard output a pipe with room for the prompt and a few sentences, so that the
        # run waits with its file half written, or, for a limit whose sentences fit in one
        # buffer, with all its lines written.
        cases = [(empty, b"1000000\n", True), (overwrite_in_place, b"1000000\n", True),
                 (appended_then_renamed, b"1000000\n", True),
                 (appended_after_the_last_line, b"30\n", False)]
        for change, reply, native_only in cases:
            with self.subTest(change.__name__), tempfile.TemporaryDirectory() as directory, \
                    tempfile.TemporaryFile() as stderr:
                if native_only:
                    require_native(self, "native only: Windows keeps other writers out of the "
                                   "file")
                read_end, write_end = os.pipe()
                self.addCleanup(os.close, read_end)
                filled = b"x" * (fcntl.fcntl(read_end, fcntl.F_GETPIPE_SZ) -
                                 len(prompt()) - 100)
                self.assertEqual(os.write(write_end, filled), len(filled))
                program = end_to_end.started(self, reply, stdout=write_end, stderr=stderr,
                                             cwd=directory)
                os.close(write_end)
                path = os.path.join(directory, RESULT_FILE)
                if not native_only:
                    primes = primes_below(int(reply))
                    deadline = time.monotonic() + 60
                    while not os.path.exists(path) or \
                            os.path.getsize(path) < len(file_lines(primes)):
                        self.assertLess(time.monotonic(), deadline, "the lines never came")
                        time.sleep(0.02)
                else:
                    end_to_end.wait_until_its_output_waits(self, program, directory)
                change(path)
                rest = read_until(read_end, lambda read: False)[len(filled):]
                self.assertEqual(program.wait(timeout=120), 1)
                stderr.seek(0)
                self.assertEqual(stderr.read(), messages(f"Fehler: '{RESULT_FILE}' {FILE_CHANGED}"))
                self.assertNotIn(CLOSING_NOTE[1].encode(), rest)
                last = primes_below(int(reply))[-1:]
                self.assertTrue(rest.endswith(sentences(last)), rest[-100:])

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
                program = self.started(b"100000\n", directory, stderr)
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
                self.assertEqual(stderr.read(), messages(f"Fehler: '{RESULT_FILE}' {FILE_REPLACED}"))
                self.assertEqual(shown, console_after_failed_write(primes))


class FailuresThatTheFileSystemReports(common.StraceTestCase):
    """Failures that a file system may report and that a user seldom meets, made by
    strace's fault injection: a write that fails only at the close, and a cut back to
    whole lines that fails too."""

    def test_reports_a_write_that_the_file_system_fails_at_the_close(self):
        # As a network file system may report a write that did not reach the server: for
        # the result file, and for standard output in a file, which the program closes
        # once all is written to check just that.
        primes = primes_below(30)
        cases = [("the result file", lambda directory, stdout: os.path.join(directory, RESULT_FILE),
                  console_after_failed_write(primes),
                  messages(file_error(NOT_WRITTEN, "Ein-/Ausgabefehler"))),
                 ("standard output", lambda directory, stdout: stdout.name,
                  console_after_search(primes),
                  messages(standard_output_error("Ein-/Ausgabefehler")))]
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

    def test_reports_a_file_that_cannot_be_cut_back(self):
        # A line cut off past a file-size limit, and lines whose sentences did not reach
        # standard output, a file under that limit: the cut back to whole lines fails too,
        # and the message says so, as the file is left with what it should not hold. The
        # run's only ftruncate is the cut, as the file is new. Standard error into a pipe,
        # which the limit does not hold back.
        primes = primes_below(100000)
        line_end = len(file_lines(primes[:200]))
        cases = [("a failed line", b"100000\n", lambda: subprocess.PIPE, line_end + 1,
                  file_error(NOT_WRITTEN, common.PLATFORM.file_too_large_reason)),
                 ("a failed standard output", b"30\n", tempfile.TemporaryFile, 100,
                  standard_output_error(common.PLATFORM.file_too_large_reason))]
        for name, reply, output, size, message in cases:
            with self.subTest(name), tempfile.TemporaryDirectory() as directory, \
                    tempfile.NamedTemporaryFile() as log:
                stdout = output()
                if stdout != subprocess.PIPE:
                    self.addCleanup(stdout.close)
                completed = subprocess.run(
                    ["strace", "-f", "-qq", "-o", log.name,
                     "-P", os.path.join(directory, RESULT_FILE), "-e", "trace=ftruncate",
                     "-e", "signal=none",
                     "-e", "inject=ftruncate:error=EIO"] + common.COMMAND,
                    input=reply, stdout=stdout, stderr=subprocess.PIPE, cwd=directory,
                    timeout=120, env=self.ENVIRONMENT, preexec_fn=file_size_limit(size))
                self.assertEqual(completed.stderr, messages(message, file_error(
                    "konnte nicht auf die vollstaendigen Zeilen gekuerzt werden",
                    "Ein-/Ausgabefehler")))
                self.assertEqual(completed.returncode, 1)
                self.assertIn(b"(INJECTED)", log.read())


if __name__ == "__main__":
    end_to_end.main()
