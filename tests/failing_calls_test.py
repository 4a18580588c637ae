#!/usr/bin/env python3
"""Makes the system calls of a run fail, one at a time, by strace's fault injection, and
checks each run against what any run must leave behind.

Usage: failing_calls_test.py --holder HOLD_FILE COMMAND..., as end_to_end.py says;
COMMAND starts the native Linux program. Each case fails one call of a run with the reply
1000 and an earlier file in place, or two, where the first leads to the second: a write
that would block, then the poll that waits for the descriptor; or a call and the same call
made again. The calls are those on the
run's own files (standard input, output and error, the result file), which strace's -P
picks; which call of its kind fails is found in a trace of a run without faults.

Every run must end, by itself and not by a signal, either with status 0, the whole file
and the closing note, or with status 1, one message in German, no closing note, and in the
file either the earlier content or whole lines of the right primes. A signal that
interrupts a call (EINTR) is no failure: the call is made again and the run succeeds.
"""
import errno
import os
import shutil
import subprocess
import tempfile

import common
import end_to_end
from common import (BAD_REPLY, console_after_failed_write, console_after_search, DISK_FULL,
                    file_error, file_lines, FILE_REPLACED, IN_USE, messages, NOT_OPENED,
                    NOT_WRITTEN, primes_below, RESULT_FILE, standard_output_error)
from end_to_end import EARLIER_CONTENT

REPLY = b"1000\n"
PRIMES = primes_below(1000)
# The run's files, named for strace's -P in the run's working directory.
FILES = [RESULT_FILE, "reply", "out", "errors"]
TIMEOUT = 30

REPLACED = f"Fehler: '{RESULT_FILE}' {FILE_REPLACED}"
IO_ERROR = "Ein-/Ausgabefehler"
# What the English texts of the C library would say of any error.
ENGLISH = [os.strerror(number) for number in errno.errorcode]

FIRST, LAST = False, True
# The first call of its kind and every one after it, as strace's when= has it.
EVERY = "1+"


def fault(call, text, error, last=FIRST, times=1):
    """A call that fails with the error: the first call of its kind whose line in the trace
    holds the text, or the last; or, where text is a number or EVERY, the call of that
    number or every call; with times, that call and the calls of its kind right after it,
    as many in all."""
    return (call, text, error, last, times)


# Each system call that the run makes on its files, interrupted once.
INTERRUPTED = [
    fault("fcntl", "F_GETFD", "EINTR"),
    fault("ioctl", "TCGETS", "EINTR"),
    fault("newfstatat", f'"{RESULT_FILE}"', "EINTR"),
    fault("write", 'write(1, "Bitte', "EINTR"),
    fault("newfstatat", "newfstatat(0", "EINTR"),
    fault("read", "read(0", "EINTR"),
    fault("openat", "openat(", "EINTR"),
    # Interrupted again as it is made again.
    fault("openat", "openat(", "EINTR", times=2),
    fault("fcntl", "F_GETFL", "EINTR"),
    fault("fcntl", "F_SETFL", "EINTR"),
    fault("newfstatat", "newfstatat(3", "EINTR"),
    fault("fcntl", "F_SETLK", "EINTR"),
    fault("flock", "LOCK_EX", "EINTR"),
    fault("ftruncate", "ftruncate(3", "EINTR"),
    fault("write", "write(3", "EINTR"),
    fault("newfstatat", f'"{RESULT_FILE}"', "EINTR", LAST),
    fault("pread64", "pread64(3", "EINTR"),
    fault("close", "close(3", "EINTR"),
    fault("close", "close(1", "EINTR"),
    fault("write", 'write(1, "3 ist', "EINTR"),
]

# The faults of each run, and the message that the run must end with, None where it must
# succeed.
CASES = [([interrupted], None) for interrupted in INTERRUPTED] + [
    # A descriptor that would block, and the wait for it interrupted, or failing.
    ([fault("read", "read(0", "EAGAIN"), fault("poll", 1, "EINTR")], None),
    ([fault("write", "write(3", "EAGAIN"), fault("poll", 1, "EINTR")], None),
    ([fault("read", "read(0", "EAGAIN"), fault("poll", EVERY, "ENOMEM")], BAD_REPLY),
    ([fault("write", "write(3", "EAGAIN"), fault("poll", EVERY, "ENOMEM")],
     file_error(NOT_WRITTEN, "Nicht genug Arbeitsspeicher")),
    # Failures that a user meets, or that a file system reports.
    ([fault("read", "read(0", "EIO")], BAD_REPLY),
    ([fault("write", 'write(1, "Bitte', "EIO")], standard_output_error(IO_ERROR)),
    ([fault("openat", EVERY, "EACCES")], file_error(NOT_OPENED, "Keine Berechtigung")),
    # A file that may be written but not read, and a read back that fails: the file is
    # checked by its size alone.
    ([fault("openat", "O_RDWR", "EACCES")], None),
    ([fault("pread64", "pread64(3", "EIO")], None),
    ([fault("newfstatat", "newfstatat(3", "EIO")], file_error(NOT_OPENED, IO_ERROR)),
    ([fault("fcntl", "F_SETLK", "EAGAIN")], file_error(NOT_OPENED, IN_USE)),
    # A file system that keeps no locks: the file is written unguarded.
    ([fault("fcntl", "F_SETLK", "ENOLCK")], None),
    ([fault("flock", "LOCK_EX", "ENOLCK")], None),
    ([fault("ftruncate", "ftruncate(3", "EIO")], file_error(NOT_OPENED, IO_ERROR)),
    ([fault("write", "write(3", "ENOSPC")], file_error(NOT_WRITTEN, DISK_FULL)),
    ([fault("write", 'write(3, "499', "ENOSPC")], file_error(NOT_WRITTEN, DISK_FULL)),
    ([fault("newfstatat", f'"{RESULT_FILE}"', "ENOENT", LAST)], REPLACED),
    ([fault("close", "close(3", "EIO")], file_error(NOT_WRITTEN, IO_ERROR)),
    # The first failure's reason stands: a full disk, then a close that fails too.
    ([fault("write", "write(3", "ENOSPC"), fault("close", "close(3", "EIO")],
     file_error(NOT_WRITTEN, DISK_FULL)),
    ([fault("write", 'write(1, "3 ist', "ENOSPC")], standard_output_error(DISK_FULL)),
]


def strace(directory, log, *options):
    """Runs the program under strace in the directory, its streams the files named there;
    returns its exit status, or minus the signal that ended it."""
    with open(os.path.join(directory, "reply"), "rb") as reply, \
            open(os.path.join(directory, "out"), "wb") as out, \
            open(os.path.join(directory, "errors"), "wb") as errors:
        paths = [option for name in FILES for option in ["-P", name]]
        return subprocess.run(["strace", "--quiet=all", "-o", log, *paths, *options,
                               *common.COMMAND], stdin=reply, stdout=out, stderr=errors,
                              cwd=directory, env=common.StraceTestCase.ENVIRONMENT,
                              timeout=TIMEOUT).returncode


def prepared_directory(test):
    directory = tempfile.mkdtemp()
    test.addCleanup(shutil.rmtree, directory)
    with open(os.path.join(directory, RESULT_FILE), "wb") as f:
        f.write(EARLIER_CONTENT)
    with open(os.path.join(directory, "reply"), "wb") as f:
        f.write(REPLY)
    return directory


def read(directory, name):
    with open(os.path.join(directory, name), "rb") as f:
        return f.read()


class FailingCalls(common.StraceTestCase):
    def setUp(self):
        super().setUp()
        if len(common.COMMAND) > 1 or common.binfmt_interpreter(common.COMMAND[0]):
            self.skipTest("the program runs under an emulator, whose own system calls strace "
                          "would see and fail")
        self.calls = self.trace_without_faults()

    def trace_without_faults(self):
        """The calls of a run without faults, as strace shows them, each a line."""
        directory = prepared_directory(self)
        log = os.path.join(directory, "trace")
        status = strace(directory, log)
        traced = read(directory, "trace").decode()
        if status != 0 and "ptrace" in read(directory, "errors").decode():
            self.skipTest(f"strace may not trace here: {read(directory, 'errors').decode()}")
        self.assertEqual(status, 0, read(directory, "errors"))
        self.assertEqual(read(directory, "out"), console_after_search(PRIMES))
        return traced.splitlines()

    def injection(self, call, text, error, last, times):
        """strace's option that fails the call."""
        if isinstance(text, int) or text == EVERY:
            when = text
        else:
            of_its_kind = [line for line in self.calls if line.startswith(call + "(")]
            found = [n for n, line in enumerate(of_its_kind, 1) if text in line]
            self.assertTrue(found, f"no call {call} with {text} in a run without faults")
            when = found[-1] if last else found[0]
        if times > 1:
            when = f"{when}..{when + times - 1}"
        return ["-e", f"inject={call}:error={error}:when={when}"]

    def test_each_failure_ends_the_run_whole_or_with_its_reason(self):
        for faults, message in CASES:
            name = " then ".join(f"{call} {text} {error}" + (" (last)" if last else "") +
                                 (f" {times} times" if times > 1 else "")
                                 for call, text, error, last, times in faults)
            with self.subTest(name):
                directory = prepared_directory(self)
                options = [option for f in faults for option in self.injection(*f)]
                log = os.path.join(directory, "trace")
                try:
                    status = strace(directory, log, *options)
                except subprocess.TimeoutExpired:
                    self.fail(f"no end within {TIMEOUT} s")
                stdout, stderr = read(directory, "out"), read(directory, "errors")
                file = read(directory, RESULT_FILE)
                injected = [line for line in read(directory, "trace").decode().splitlines()
                            if line.endswith("(INJECTED)")]
                for call, text, error, _, times in faults:
                    self.assertGreaterEqual(
                        len([line for line in injected if line.startswith(call + "(") and
                             f" {error} " in line and
                             (isinstance(text, int) or text == EVERY or text in line)]),
                        times, f"{call} {text} {error} not injected {times} times")
                self.assertGreaterEqual(status, 0, "ended by a signal")
                if message is None:
                    self.assertEqual((status, stderr), (0, b""))
                    self.assertEqual(stdout, console_after_search(PRIMES))
                    self.assertEqual(file, file_lines(PRIMES))
                    continue
                self.assertEqual((status, stderr), (1, messages(message)))
                self.assertFalse([text for text in ENGLISH if text.encode() in stderr])
                self.assertTrue(console_after_failed_write(PRIMES).startswith(stdout),
                                stdout[-200:])
                whole_lines = [file_lines(PRIMES[:n]) for n in range(len(PRIMES) + 1)]
                self.assertIn(file, [EARLIER_CONTENT] + whole_lines, file[-100:])


if __name__ == "__main__":
    end_to_end.main()
