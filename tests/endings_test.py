#!/usr/bin/env python3
"""The ways a run ends, end to end: requests to end it, a reader that goes away, and what
the file holds after each.

Usage: endings_test.py [--platform wine] --holder HOLD_FILE [--pipe-reader READER]
       COMMAND..., as end_to_end.py says.
"""
import fcntl
import os
import re
import signal
import subprocess
import tempfile
import time
import unittest

import common
import end_to_end
from common import (assert_file_ends_at_the_sentences, console_after_search, DISK_FULL, file_error,
                    file_lines, lines, NativeTestCase, NOT_WRITTEN, primes_below, process_status,
                    prompt, READER_GONE, RESULT_FILE, SENTENCE, standard_output_error)
from end_to_end import (small_disk, drain, read_until)


class Endings(common.StraceTestCase):
    """Every way that a run ends ends it by one rule: the file ends at the primes whose
    sentences arrived whole, or one more, in whole lines, and one request is enough, also
    when two come together and also while a write waits."""

    native_only = "native only: signals, ptys and strace as Linux has them"

    def test_timeout_ends_the_run_at_what_was_shown(self):
        # timeout signals the program and then its process group: two requests, which are
        # one, and the sentences collected when they came still go out.
        for name in ["TERM", "INT", "HUP"]:
            with self.subTest(name), tempfile.TemporaryDirectory() as directory, \
                    tempfile.TemporaryFile() as stdout:
                status = subprocess.run(["timeout", "--preserve-status", "-s", name, "0.3"] +
                                        common.COMMAND, input=b"100000000\n", stdout=stdout,
                                        cwd=directory, timeout=60).returncode
                self.assertEqual(status, 128 + getattr(signal, "SIG" + name))
                stdout.seek(0)
                with open(os.path.join(directory, RESULT_FILE), "rb") as f:
                    assert_file_ends_at_the_sentences(self, f.read(), stdout.read())

    def test_one_request_ends_a_run_whose_output_waits(self):
        # Standard output a pipe that its reader holds but does not read, as a FIFO or a
        # stalled pager: the write waits, and one SIGTERM ends the program all the same;
        # the file then ends at what the pipe took.
        read_end, write_end = os.pipe()
        self.addCleanup(os.close, read_end)
        with tempfile.TemporaryDirectory() as directory:
            program = subprocess.Popen(common.COMMAND, stdin=subprocess.PIPE, stdout=write_end,
                                       stderr=subprocess.DEVNULL, cwd=directory)
            os.close(write_end)
            self.addCleanup(program.kill)
            program.stdin.write(b"2000000000\n")
            program.stdin.close()
            # Asleep in its write, once the pipe is full.
            deadline = time.monotonic() + 60
            while process_status(program.pid)[0] != "S" or \
                    not os.path.exists(os.path.join(directory, RESULT_FILE)):
                self.assertLess(time.monotonic(), deadline, "the pipe never filled")
                time.sleep(0.05)
            time.sleep(0.5)
            program.send_signal(signal.SIGTERM)
            self.assertEqual(program.wait(timeout=20), -signal.SIGTERM)
            shown = read_until(read_end, lambda read: False)
            with open(os.path.join(directory, RESULT_FILE), "rb") as f:
                assert_file_ends_at_the_sentences(self, f.read(), shown)

    def test_a_console_that_fails_before_the_first_sentence_keeps_no_line(self):
        # A piped reply at a terminal, whose line the program ends itself: when the first
        # batch of sentences fails, or the terminal's other side closes after the prompt,
        # no sentence arrived, and the file holds no line, nor a part of one.
        for name, fail_first_batch in [("the first batch fails", True),
                                       ("the terminal closes after the prompt", False)]:
            with self.subTest(name), tempfile.TemporaryDirectory() as directory, \
                    tempfile.TemporaryFile() as stderr:
                master, terminal = os.openpty()
                injection = []
                if fail_first_batch:
                    # The prompt, the line end after the reply, then the first batch.
                    injection = ["-P", os.ttyname(terminal),
                                 "-e", "inject=write:error=EIO:when=3"]
                program = subprocess.Popen(
                    ["strace", "-qq", "-o", "/dev/null", "-e", "trace=write", *injection] +
                    common.COMMAND, stdin=subprocess.PIPE, stdout=terminal, stderr=stderr,
                    cwd=directory, env=self.ENVIRONMENT)
                os.close(terminal)
                self.addCleanup(program.kill)
                program.stdin.write(b"30\n")
                program.stdin.close()
                if fail_first_batch:
                    drain(master)
                else:
                    read_until(master, lambda read: read.endswith(b"Limit: "))
                os.close(master)
                self.assertEqual(program.wait(timeout=60), 1)
                stderr.seek(0)
                self.assertRegex(stderr.read(), b"^Fehler: Die Ausgabe auf der Konsole konnte "
                                 b"nicht geschrieben werden: [^\n]*\n$")
                path = os.path.join(directory, RESULT_FILE)
                if os.path.exists(path):
                    with open(path, "rb") as f:
                        self.assertEqual(f.read(), b"")

    def test_one_full_disk_for_the_file_and_standard_output(self):
        # The file's line fails first, then the last sentences on the same disk: the file
        # is cut back to what standard output received, and each failure is reported.
        disk = small_disk(self, 300 * 1024)
        with open(os.path.join(disk, "pad"), "wb") as f:
            f.write(bytes(36864))
        with tempfile.TemporaryFile() as stderr:
            with open(os.path.join(disk, "out.txt"), "w+b") as stdout:
                status = subprocess.run(common.COMMAND, input=b"2000000\n", stdout=stdout,
                                        stderr=stderr, cwd=disk, timeout=120).returncode
                stdout.seek(0)
                shown = stdout.read()
            stderr.seek(0)
            messages = stderr.read().splitlines()
        self.assertEqual(status, 1)
        self.assertTrue(messages, "no message")
        for message in messages:
            self.assertIn(message.decode(), [file_error(NOT_WRITTEN, DISK_FULL),
                                             standard_output_error(DISK_FULL)])
        with open(os.path.join(disk, RESULT_FILE), "rb") as f:
            assert_file_ends_at_the_sentences(self, f.read(), shown)

    def test_a_request_while_the_last_batch_fails(self):
        # SIGTERM comes with a line's write, which strace then holds, while the reader
        # takes less than the prompt and goes away; SIGPIPE is ignored, as some launchers
        # start programs. The last batch fails: its message, no line in the file, and the
        # end by the request.
        with tempfile.TemporaryDirectory() as directory, tempfile.TemporaryFile() as stderr:
            program = subprocess.Popen(
                ["strace", "-qq", "-o", "/dev/null",
                 "-e", "inject=write:signal=SIGTERM:delay_exit=300000:when=50"] +
                common.COMMAND, stdin=subprocess.PIPE, stdout=subprocess.PIPE, stderr=stderr,
                cwd=directory, env=self.ENVIRONMENT,
                preexec_fn=lambda: signal.signal(signal.SIGPIPE, signal.SIG_IGN))
            self.addCleanup(program.kill)
            program.stdin.write(b"3000\n")
            program.stdin.close()
            shown = program.stdout.read(len(prompt()) - 1)
            program.stdout.close()
            self.assertEqual(program.wait(timeout=60), -signal.SIGTERM)
            stderr.seek(0)
            self.assertEqual(stderr.read(), lines(standard_output_error(READER_GONE)))
            with open(os.path.join(directory, RESULT_FILE), "rb") as f:
                assert_file_ends_at_the_sentences(self, f.read(), shown)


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

    def test_the_file_keeps_every_prime_whose_sentence_the_reader_got(self):
        # A reader that takes so many bytes and closes, as "| more" does when it is quit.
        # On Windows, whose pipe says nothing of how much of the write that breaks off
        # arrived, the file keeps the lines of that whole write rather than lose some whose
        # sentences were shown. Natively the pipe holds a page, less than a buffer, so that
        # the write that breaks off is one whose start the reader may have got.
        for size in (9000, 20000, 100000):
            with self.subTest(size=size), tempfile.TemporaryDirectory() as directory:
                if end_to_end.PIPE_READER_COMMAND:
                    # The reader starts the program through Windows, by wine's drive Z:
                    # for the root.
                    program = "Z:" + os.path.abspath(common.COMMAND[-1]).replace("/", "\\")
                    reader = subprocess.run(
                        end_to_end.PIPE_READER_COMMAND + [str(size), f'"{program}"'],
                        input=b"2147483647\n", stdout=subprocess.PIPE,
                        stderr=subprocess.DEVNULL, cwd=directory, timeout=120)
                    read = reader.stdout
                    self.assertEqual(reader.returncode, 1)
                else:
                    read_end, write_end = os.pipe()
                    fcntl.fcntl(read_end, fcntl.F_SETPIPE_SZ, 4096)
                    with open(read_end, "rb", buffering=0) as reader:
                        program = subprocess.Popen(
                            common.COMMAND, stdin=subprocess.PIPE, stdout=write_end,
                            stderr=subprocess.DEVNULL, cwd=directory)
                        os.close(write_end)
                        self.addCleanup(program.kill)
                        program.stdin.write(b"2147483647\n")
                        program.stdin.close()
                        read = b""
                        while len(read) < size:
                            chunk = reader.read(size - len(read))
                            if not chunk:
                                break
                            read += chunk
                    self.assertEqual(program.wait(timeout=120), -signal.SIGPIPE)
                self.assertEqual(len(read), size)
                with open(os.path.join(directory, RESULT_FILE), "rb") as f:
                    in_file = f.read().splitlines()
                shown = re.findall(SENTENCE.encode() + re.escape(common.PLATFORM.eol), read)
                self.assertGreater(len(shown), size // 30)
                self.assertEqual(in_file[:len(shown)], shown)
                self.assertEqual(in_file,
                                 [b"%d" % p for p in primes_below(int(in_file[-1]) + 1)])


class RequestsIgnoredAtTheStart(NativeTestCase):
    native_only = "native only: signals as Unix has them"

    def test_a_request_ignored_at_the_start_does_not_end_the_search(self):
        # As under nohup, or in the background of a shell without job control: the
        # program, held in its search by a pipe that is not read, gets the signal and
        # lists on to its end.
        primes = primes_below(100000)
        for signal_number in [signal.SIGHUP, signal.SIGINT, signal.SIGQUIT, signal.SIGTERM]:
            with self.subTest(signal_number.name), tempfile.TemporaryDirectory() as directory, \
                    tempfile.TemporaryFile() as stderr:
                program = subprocess.Popen(
                    common.COMMAND, stdin=subprocess.PIPE, stdout=subprocess.PIPE,
                    stderr=stderr, cwd=directory,
                    preexec_fn=lambda: signal.signal(signal_number, signal.SIG_IGN))
                self.addCleanup(program.kill)
                self.addCleanup(program.stdout.close)
                program.stdin.write(b"100000\n")
                program.stdin.close()
                shown = read_until(program.stdout.fileno(),
                                   lambda shown: shown.count(b"\n") > 1000)
                program.send_signal(signal_number)
                shown = read_until(program.stdout.fileno(), lambda shown: False, shown)
                self.assertEqual(program.wait(timeout=120), 0)
                stderr.seek(0)
                self.assertEqual(stderr.read(), b"")
                self.assertEqual(shown, console_after_search(primes))
                with open(os.path.join(directory, RESULT_FILE), "rb") as f:
                    self.assertEqual(f.read(), file_lines(primes))


if __name__ == "__main__":
    end_to_end.main()
