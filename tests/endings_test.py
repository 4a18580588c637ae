#!/usr/bin/env python3
"""The ways a run ends, end to end: requests to end it, a reader that goes away, and what
the file holds after each.

Usage: endings_test.py [--platform wine] --holder HOLD_FILE [--pipe-reader READER]
       COMMAND..., as end_to_end.py says.
"""
import fcntl
import os
import re
import resource
import select
import signal
import subprocess
import tempfile
import threading
import time
import unittest

import common
import end_to_end
from common import (assert_file_ends_at_the_sentences, CLOSING_NOTE, console_after_failed_write,
                    console_after_search, DISK_FULL, ENDING_SIGNALS, file_error, file_lines,
                    messages, NativeTestCase, NOT_WRITTEN, primes_below, prompt, READER_GONE,
                    RESULT_FILE, SENTENCE, sentences, shown_primes,
                    skip_real_time_signals_under_an_emulator, standard_output_error)
from end_to_end import (drain, fresh_directory, read_until, small_disk, started,
                        wait_until_its_output_waits)


def result_file(directory):
    with open(os.path.join(directory, RESULT_FILE), "rb") as f:
        return f.read()


class Reader(threading.Thread):
    """Reads a pipe to its end, as fast as it comes or a chunk at a time with a pause
    after each, into read."""

    def __init__(self, descriptor, chunk=65536, pause=0.0):
        super().__init__(daemon=True)
        self.descriptor, self.chunk, self.pause = descriptor, chunk, pause
        self.read = b""
        self.start()

    def run(self):
        while chunk := os.read(self.descriptor, self.chunk):
            self.read += chunk
            time.sleep(self.pause)

    def wait_for(self, size):
        deadline = time.monotonic() + 60
        while len(self.read) < size and self.is_alive():
            assert time.monotonic() < deadline, "the output never came"
            time.sleep(0.01)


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
        # stalled pager: the write waits, and one SIGTERM ends the program all the same; a
        # second request that comes while the first is under way changes nothing. The file
        # then ends at what the pipe took.
        for name, requests in [("SIGTERM", [signal.SIGTERM]),
                               ("SIGINT, then SIGTERM 0.3 s later", [signal.SIGINT, signal.SIGTERM])]:
            with self.subTest(name):
                directory = fresh_directory(self)
                read_end, write_end = os.pipe()
                self.addCleanup(os.close, read_end)
                program = started(self, b"2000000000\n", stdout=write_end,
                                  stderr=subprocess.DEVNULL, cwd=directory)
                os.close(write_end)
                wait_until_its_output_waits(self, program, directory)
                for request in requests:
                    time.sleep(0.3)
                    program.send_signal(request)
                self.assertEqual(program.wait(timeout=20), -requests[0])
                shown = read_until(read_end, lambda read: False)
                assert_file_ends_at_the_sentences(self, result_file(directory), shown)

    def test_a_console_that_fails_before_the_first_sentence_keeps_no_line(self):
        # A piped reply at a terminal, whose line the program ends itself: when the first
        # batch of sentences fails, or the terminal's other side has closed after the
        # prompt, no sentence arrived, and the file holds no line, nor a part of one.
        for name, fail_first_batch in [("the first batch fails", True),
                                       ("the terminal closes after the prompt", False)]:
            with self.subTest(name), tempfile.TemporaryDirectory() as directory, \
                    tempfile.TemporaryFile() as stderr:
                master, terminal = os.openpty()
                injection = []
                if fail_first_batch:
                    # The prompt, then the first batch, the line end after the reply
                    # and the first sentences.
                    injection = ["-P", os.ttyname(terminal),
                                 "-e", "inject=write:error=EIO:when=2"]
                program = subprocess.Popen(
                    ["strace", "-qq", "-o", "/dev/null", "-e", "trace=write", *injection] +
                    common.COMMAND, stdin=subprocess.PIPE, stdout=terminal, stderr=stderr,
                    cwd=directory, env=self.ENVIRONMENT)
                os.close(terminal)
                self.addCleanup(end_to_end.ended, program)
                if fail_first_batch:
                    program.stdin.write(b"30\n")
                    program.stdin.close()
                    drain(master)
                    os.close(master)
                else:
                    # The reply only once the terminal has closed: the sentences, not the
                    # prompt, meet the closed terminal.
                    read_until(master, lambda read: read.endswith(b"Limit: "))
                    os.close(master)
                    program.stdin.write(b"30\n")
                    program.stdin.close()
                self.assertEqual(program.wait(timeout=60), 1)
                stderr.seek(0)
                self.assertRegex(stderr.read(), b"^Fehler: Die Ausgabe auf der Konsole konnte "
                                 b"nicht geschrieben werden:\n[^\n]*\n$")
                path = os.path.join(directory, RESULT_FILE)
                if os.path.exists(path):
                    with open(path, "rb") as f:
                        self.assertEqual(f.read(), b"")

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
            self.addCleanup(end_to_end.ended, program)
            program.stdin.write(b"3000\n")
            program.stdin.close()
            shown = program.stdout.read(len(prompt()) - 1)
            program.stdout.close()
            self.assertEqual(program.wait(timeout=60), -signal.SIGTERM)
            stderr.seek(0)
            self.assertEqual(stderr.read(), messages(standard_output_error(READER_GONE)))
            with open(os.path.join(directory, RESULT_FILE), "rb") as f:
                assert_file_ends_at_the_sentences(self, f.read(), shown)

    def test_a_request_while_the_file_is_closed_ends_the_run_without_the_closing_note(self):
        # The close held up for 1.5 s, the request once the file holds every line: the run
        # has written every line and sentence, and ends by the request, which is no
        # success.
        primes = primes_below(30)
        with tempfile.TemporaryDirectory() as directory, tempfile.TemporaryFile() as stdout, \
                tempfile.TemporaryFile() as stderr:
            program = subprocess.Popen(
                ["strace", "-f", "-qq", "-o", "/dev/null",
                 "-P", os.path.join(directory, RESULT_FILE), "-e", "trace=close",
                 "-e", "inject=close:delay_enter=1500000"] + common.COMMAND,
                stdin=subprocess.PIPE, stdout=stdout, stderr=stderr, cwd=directory,
                env=self.ENVIRONMENT, start_new_session=True)
            self.addCleanup(end_to_end.ended, program)
            program.stdin.write(b"30\n")
            program.stdin.close()
            path = os.path.join(directory, RESULT_FILE)
            deadline = time.monotonic() + 60
            while not (os.path.exists(path) and os.path.getsize(path) == len(file_lines(primes))):
                self.assertLess(time.monotonic(), deadline, "the file was never written")
                time.sleep(0.01)
            # To the program's group: strace, which started it, holds the signal off.
            os.killpg(program.pid, signal.SIGINT)
            self.assertEqual(program.wait(timeout=120), -signal.SIGINT)
            stdout.seek(0)
            stderr.seek(0)
            self.assertEqual(stdout.read(), console_after_failed_write(primes))
            self.assertEqual(stderr.read(), b"")
            with open(os.path.join(directory, RESULT_FILE), "rb") as f:
                self.assertEqual(f.read(), file_lines(primes))


class OneFullDisk(unittest.TestCase):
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
            said = stderr.read()
        self.assertEqual(status, 1)
        self.assertIn(said, [messages(*reported) for reported in [
            [file_error(NOT_WRITTEN, DISK_FULL)],
            [file_error(NOT_WRITTEN, DISK_FULL), standard_output_error(DISK_FULL)],
            [standard_output_error(DISK_FULL)]]])
        with open(os.path.join(disk, RESULT_FILE), "rb") as f:
            assert_file_ends_at_the_sentences(self, f.read(), shown)


class EndingSignals(NativeTestCase):
    """Every signal whose default action ends a program, and that the program was given at
    that default, ends the run as a request does: the sentences collected go out within
    the bound, the file is cut to what was shown, the status is the signal's, and the
    closing note, which would claim every prime, never comes."""

    native_only = "native only: signals as Unix has them"

    def test_each_ending_signal_ends_the_run_at_what_was_shown(self):
        for signal_number in ENDING_SIGNALS:
            for output in ["flowing", "waiting"]:
                with self.subTest(signal_number.name, output=output):
                    skip_real_time_signals_under_an_emulator(self, signal_number)
                    directory = fresh_directory(self)
                    read_end, write_end = os.pipe()
                    self.addCleanup(os.close, read_end)
                    stderr = tempfile.TemporaryFile()
                    self.addCleanup(stderr.close)
                    program = started(self, b"2147483647\n", stdout=write_end, stderr=stderr,
                                      cwd=directory)
                    os.close(write_end)
                    if output == "flowing":
                        reader = Reader(read_end)
                        reader.wait_for(200000)
                        program.send_signal(signal_number)
                    else:
                        wait_until_its_output_waits(self, program, directory)
                        program.send_signal(signal_number)
                        reader = Reader(read_end)
                    self.assertEqual(program.wait(timeout=20), -signal_number)
                    reader.join()
                    stderr.seek(0)
                    self.assertEqual(common.without_emulator_notes(stderr.read()), b"")
                    assert_file_ends_at_the_sentences(self, result_file(directory), reader.read)

    def test_a_watchdog_or_a_limit_ends_the_run_by_its_signal(self):
        # An alarm set before the program started, as perl -e 'alarm 1; exec ...' sets it,
        # and a shell's CPU time limit, ulimit -S -t 1: their signals end the run into a
        # file as a request does, also while the result file is a FIFO that its reader
        # reads slowly. (ulimit -t sets the hard limit too, which ends a program by
        # SIGKILL.)
        def alarm():
            signal.alarm(1)

        def cpu_limit():
            resource.setrlimit(resource.RLIMIT_CPU, (1, 30))

        cases = [("an alarm", alarm, signal.SIGALRM, False),
                 ("an alarm, the file a FIFO", alarm, signal.SIGALRM, True),
                 ("a CPU time limit", cpu_limit, signal.SIGXCPU, False)]
        for name, preexec, signal_number, fifo in cases:
            with self.subTest(name), tempfile.TemporaryFile() as stdout, \
                    tempfile.TemporaryFile() as stderr:
                directory = fresh_directory(self)
                path = os.path.join(directory, RESULT_FILE)
                reader = None
                if fifo:
                    os.mkfifo(path)
                    descriptor = os.open(path, os.O_RDONLY | os.O_NONBLOCK)
                    self.addCleanup(os.close, descriptor)
                program = started(self, b"2147483647\n", stdout=stdout, stderr=stderr,
                                  cwd=directory, preexec_fn=preexec)
                if fifo:
                    # Until the program opens the FIFO, a read would find no writer.
                    select.select([descriptor], [], [])
                    os.set_blocking(descriptor, True)
                    reader = Reader(descriptor, chunk=4096, pause=0.01)
                self.assertEqual(program.wait(timeout=60), -signal_number)
                stdout.seek(0)
                stderr.seek(0)
                shown = stdout.read()
                self.assertEqual(stderr.read(), b"")
                self.assertNotIn(CLOSING_NOTE[1].encode(), shown)
                if reader:
                    # What a FIFO's reader got cannot be taken back: every line of a
                    # sentence shown, and perhaps the lines of the last batch.
                    reader.join()
                    in_file = reader.read.splitlines()
                    arrived = [b"%d" % prime for prime in shown_primes(shown)]
                    self.assertEqual(in_file[:len(arrived)], arrived)
                    self.assertEqual(in_file, [b"%d" % p for p in
                                               primes_below(int(in_file[-1]) + 1)])
                else:
                    assert_file_ends_at_the_sentences(self, result_file(directory), shown)

    def test_a_request_that_also_ends_the_reader_ends_the_program_by_its_own_signal(self):
        # Ctrl-C in a shell whose pipeline's reader is slow and goes with the same Ctrl-C:
        # the last sentences find no reader, which alone would end the program by SIGPIPE;
        # the request's signal ends it, without a word.
        slow_reader = ["sh", "-c", "while dd bs=100 count=1 status=none of=/dev/null; do "
                       "sleep 0.01; done"]
        directory = fresh_directory(self)
        reader = subprocess.Popen(slow_reader, stdin=subprocess.PIPE,
                                  preexec_fn=lambda: os.setpgid(0, 0))
        self.addCleanup(end_to_end.ended, reader)
        with tempfile.TemporaryFile() as stderr:
            program = started(self, b"2147483647\n", stdout=reader.stdin, stderr=stderr,
                              cwd=directory, preexec_fn=lambda: os.setpgid(0, reader.pid))
            reader.stdin.close()
            wait_until_its_output_waits(self, program, directory)
            os.killpg(reader.pid, signal.SIGINT)
            self.assertEqual(program.wait(timeout=20), -signal.SIGINT)
            reader.wait(timeout=20)
            stderr.seek(0)
            self.assertEqual(stderr.read(), b"")
        in_file = result_file(directory).split()
        self.assertEqual(in_file, [b"%d" % p for p in primes_below(int(in_file[-1]) + 1)])


class TheBound(NativeTestCase):
    """After a request, the sentences collected have a second to go out: a reader that
    comes within it gets them all, and one that never comes holds the end up that long and
    no longer, whatever SIGALRM the program was given. The bound's timer is the program's
    own."""

    native_only = "native only: signals as Unix has them"

    ALARM = {"at its default": lambda: None,
             "ignored": lambda: signal.signal(signal.SIGALRM, signal.SIG_IGN),
             "blocked": lambda: signal.pthread_sigmask(signal.SIG_BLOCK, {signal.SIGALRM})}

    def test_the_last_sentences_have_a_second_to_go_out(self):
        for alarm, preexec in self.ALARM.items():
            for reader in ["comes 0.3 s later", "never comes"]:
                with self.subTest(alarm=alarm, reader=reader):
                    directory = fresh_directory(self)
                    read_end, write_end = os.pipe()
                    self.addCleanup(os.close, read_end)
                    program = started(self, b"2147483647\n", stdout=write_end,
                                      stderr=subprocess.DEVNULL, cwd=directory,
                                      preexec_fn=preexec)
                    os.close(write_end)
                    wait_until_its_output_waits(self, program, directory)
                    program.send_signal(signal.SIGINT)
                    requested = time.monotonic()
                    if reader == "never comes":
                        self.assertEqual(program.wait(timeout=20), -signal.SIGINT)
                        ended = time.monotonic() - requested
                        self.assertGreater(ended, 0.9, "seconds from the request to the end")
                        self.assertLess(ended, 3.5, "seconds from the request to the end")
                        shown = read_until(read_end, lambda read: False)
                    else:
                        time.sleep(0.3)
                        self.assertIsNone(program.poll(), "ended before the bound")
                        shown = read_until(read_end, lambda read: False)
                        self.assertEqual(program.wait(timeout=20), -signal.SIGINT)
                        self.assertTrue(shown.endswith(common.PLATFORM.eol),
                                        "the last batch did not go out whole")
                    assert_file_ends_at_the_sentences(self, result_file(directory), shown)

    def test_a_write_that_waits_after_the_bound_is_cut_short_too(self):
        # The result file a FIFO that its reader holds but never reads, standard output a
        # pipe that is full by then: the request interrupts the line's write, which waits
        # on until the bound; then the write of the last sentences waits for the pipe, and
        # the timer's signal, which comes again every few milliseconds after the bound,
        # ends that wait too.
        directory = fresh_directory(self)
        path = os.path.join(directory, RESULT_FILE)
        os.mkfifo(path)
        fifo = os.open(path, os.O_RDONLY | os.O_NONBLOCK)
        self.addCleanup(os.close, fifo)
        # A page: the FIFO is full long before standard output's pipe.
        fcntl.fcntl(fifo, fcntl.F_SETPIPE_SZ, 4096)
        read_end, write_end = os.pipe()
        self.addCleanup(os.close, read_end)
        program = started(self, b"2147483647\n", stdout=write_end, stderr=subprocess.DEVNULL,
                          cwd=directory)
        # Another open of the same pipe, to fill it without waiting, leaving the program's
        # own open as it was.
        filler = os.open(f"/proc/self/fd/{write_end}", os.O_WRONLY | os.O_NONBLOCK)
        os.close(write_end)
        wait_until_its_output_waits(self, program, directory)
        filled = 0
        try:
            while True:
                filled += os.write(filler, b"x" * 4096)
        except BlockingIOError:
            pass
        finally:
            os.close(filler)
        program.send_signal(signal.SIGINT)
        requested = time.monotonic()
        self.assertEqual(program.wait(timeout=10), -signal.SIGINT)
        self.assertLess(time.monotonic() - requested, 3.5, "seconds from the request to the end")
        shown = read_until(read_end, lambda read: False)
        self.assertTrue(shown.endswith(b"x" * filled))
        os.set_blocking(fifo, True)
        in_file = read_until(fifo, lambda read: False).splitlines()
        arrived = [b"%d" % prime for prime in shown_primes(shown[:-filled])]
        self.assertEqual(in_file[:len(arrived)], arrived)

    def test_a_request_cuts_away_what_another_program_appended(self):
        # A line appended by another program while the output waits, as by >>, in the
        # middle of the search and once the search has listed its last prime: the request's
        # cut leaves the file at the primes shown, without it. For the second, standard
        # output is a pipe with room for the prompt alone, so that the last sentences wait.
        for name, limit, room in [("in the search", 2147483647, None),
                                  ("after the last prime", 30, len(prompt()) + 12)]:
            with self.subTest(name):
                directory = fresh_directory(self)
                read_end, write_end = os.pipe()
                self.addCleanup(os.close, read_end)
                filled = b""
                if room:
                    filled = b"x" * (fcntl.fcntl(read_end, fcntl.F_GETPIPE_SZ) - room)
                    self.assertEqual(os.write(write_end, filled), len(filled))
                program = started(self, b"%d\n" % limit, stdout=write_end,
                                  stderr=subprocess.DEVNULL, cwd=directory)
                os.close(write_end)
                wait_until_its_output_waits(self, program, directory)
                if room:
                    lines_of_all = file_lines(primes_below(limit))
                    self.assertEqual(result_file(directory), lines_of_all)
                with open(os.path.join(directory, RESULT_FILE), "ab") as f:
                    f.write(b"x" + common.PLATFORM.eol)
                program.send_signal(signal.SIGINT)
                shown = read_until(read_end, lambda read: False)
                self.assertEqual(program.wait(timeout=20), -signal.SIGINT)
                self.assertTrue(shown.startswith(filled))
                shown = shown[len(filled):]
                assert_file_ends_at_the_sentences(self, result_file(directory), shown)
                if room:
                    self.assertEqual(shown, prompt() + sentences(primes_below(limit)))


class ReaderThatGoesAway(unittest.TestCase):
    """Standard output into a pipe whose reader ends before the program does."""

    def test_a_reader_that_goes_away_ends_the_program_at_once(self):
        # By the signal, as Unix tools end; where the signal is ignored, as some launchers
        # start programs, and on Windows, which has no such signal, by the failed write.
        # Either way the file keeps every prime whose sentence was written, and a program
        # that searched on would run for hours.
        gone = messages(standard_output_error(READER_GONE))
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
                self.addCleanup(end_to_end.ended, program)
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
        # the write that breaks off is one whose start the reader may have got. A reader
        # that takes the prompt alone goes away before the first sentence.
        for size in (len(prompt()), 9000, 20000, 100000):
            with self.subTest(size=size), tempfile.TemporaryDirectory() as directory:
                if end_to_end.PIPE_READER_COMMAND:
                    # The reader starts the program through Windows.
                    program = common.windows_path(common.COMMAND[-1])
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
                        self.addCleanup(end_to_end.ended, program)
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
                    in_file = f.read()
                self.assertTrue(not in_file or in_file.endswith(common.PLATFORM.eol))
                in_file = in_file.splitlines()
                shown = [b"%d" % prime for prime in shown_primes(read)]
                if size > len(prompt()):
                    self.assertGreater(len(shown), size // 30)
                self.assertEqual(in_file[:len(shown)], shown)
                self.assertEqual(in_file, [b"%d" % p for p in primes_below(
                    int(in_file[-1]) + 1 if in_file else 0)])


class SignalsIgnoredOrBlockedAtTheStart(NativeTestCase):
    native_only = "native only: signals as Unix has them"

    def test_a_signal_ignored_or_blocked_at_the_start_does_not_end_the_search(self):
        # As under nohup, in the background of a shell without job control, or from a
        # parent that blocks a signal for its children: the program, held in its search by
        # a pipe that is not read for a while, gets the signal while its write waits, and
        # lists on to its end. A periodic alarm inherited with SIGALRM ignored or blocked
        # comes all the while, and neither ends the run nor cuts a write short.
        def ignoring(*signal_numbers):
            return lambda: [signal.signal(number, signal.SIG_IGN) for number in signal_numbers]

        def blocking(*signal_numbers):
            return lambda: signal.pthread_sigmask(signal.SIG_BLOCK, signal_numbers)

        def with_an_alarm_every_millisecond(start):
            return lambda: (start(), signal.setitimer(signal.ITIMER_REAL, 0.001, 0.001))

        cases = [(f"{number.name} ignored", ignoring(number), number) for number in
                 [signal.SIGHUP, signal.SIGINT, signal.SIGQUIT, signal.SIGTERM,
                  signal.SIGALRM, signal.SIGUSR1]]
        cases += [(f"{number.name} blocked", blocking(number), number) for number in
                  [signal.SIGTERM, signal.SIGALRM, signal.SIGUSR1]]
        cases += [("an alarm every millisecond, ignored",
                   with_an_alarm_every_millisecond(ignoring(signal.SIGALRM)), None),
                  ("an alarm every millisecond, blocked",
                   with_an_alarm_every_millisecond(blocking(signal.SIGALRM)), None)]
        primes = primes_below(100000)
        for name, preexec, signal_number in cases:
            with self.subTest(name), tempfile.TemporaryFile() as stderr:
                directory = fresh_directory(self)
                program = started(self, b"100000\n", stdout=subprocess.PIPE, stderr=stderr,
                                  cwd=directory, preexec_fn=preexec)
                shown = read_until(program.stdout.fileno(),
                                   lambda shown: shown.count(b"\n") > 1000)
                wait_until_its_output_waits(self, program, directory)
                # Three times: a write that has written part of its bytes when a signal
                # interrupts it returns as a write; the next one waits from its start.
                for _ in range(3 if signal_number else 0):
                    program.send_signal(signal_number)
                    time.sleep(0.05)
                time.sleep(0.2)
                shown = read_until(program.stdout.fileno(), lambda shown: False, shown)
                self.assertEqual(program.wait(timeout=120), 0)
                stderr.seek(0)
                self.assertEqual(stderr.read(), b"")
                self.assertEqual(shown, console_after_search(primes))
                self.assertEqual(result_file(directory), file_lines(primes))

    def test_one_request_ends_a_stalled_run_whatever_the_alarm_was_given_as(self):
        # SIGALRM blocked in the mask that the program inherits, or ignored: the bound's
        # timer takes a signal that the program holds, and one request still ends a run
        # whose output waits within the bound.
        for name, preexec in TheBound.ALARM.items():
            with self.subTest(name):
                directory = fresh_directory(self)
                read_end, write_end = os.pipe()
                self.addCleanup(os.close, read_end)
                program = started(self, b"2147483647\n", stdout=write_end,
                                  stderr=subprocess.DEVNULL, cwd=directory, preexec_fn=preexec)
                os.close(write_end)
                wait_until_its_output_waits(self, program, directory)
                program.send_signal(signal.SIGTERM)
                self.assertEqual(program.wait(timeout=5), -signal.SIGTERM)
                shown = read_until(read_end, lambda read: False)
                assert_file_ends_at_the_sentences(self, result_file(directory), shown)


if __name__ == "__main__":
    end_to_end.main()
