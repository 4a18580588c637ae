"""What the end-to-end tests share: one run of the built program in a fresh directory, with
piped input, whose exact bytes they compare, the helpers that set up its faults, and
the command line that every one of them takes:

Usage: TEST.py [--platform wine] --holder HOLD_FILE [--pipe-reader READER] COMMAND...
COMMAND starts the program, for example a path, or a launcher followed by a path.
HOLD_FILE is the test's helper that holds a file open as another program would, and
READER, on Windows, the one that reads a pipe of the system's own; both are started by the
same launcher. The same cases serve a native build and a Windows build under wine,
which differ in the line end and in how some system errors are reported. Standard
input and standard output are never both a console here, so the program never waits for
a key: most runs have a file or a pipe for each, and the few that give the program a
terminal give it one stream alone.
"""
import argparse
import contextlib
import os
import resource
import signal
import socket
import subprocess
import sys
import tempfile
import time
import unittest

import common
from common import (process_status, RESULT_FILE)


HOLDER_COMMAND = []
# On Windows, the helper that reads a pipe of the system's own, started by the launcher.
PIPE_READER_COMMAND = []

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


def started(test, reply, command=None, **popen):
    """The program, started with the reply on a pipe that is then closed; ended by the
    test's cleanup, also where the test fails, as everything that a test starts is."""
    program = subprocess.Popen(command or common.COMMAND, stdin=subprocess.PIPE, **popen)
    test.addCleanup(ended, program)
    program.stdin.write(reply)
    program.stdin.close()
    return program


def ended(program):
    """Kills the program unless it has ended, and waits for it."""
    program.kill()
    program.wait()
    for stream in (program.stdout, program.stderr):
        if stream:
            stream.close()


def wait_until_its_output_waits(test, program, directory):
    """Waits until the program, its result file opened, waits asleep for its output."""
    deadline = time.monotonic() + 60
    while process_status(program.pid)[0] != "S" or \
            not os.path.exists(os.path.join(directory, RESULT_FILE)):
        test.assertLess(time.monotonic(), deadline, "the program never waited")
        time.sleep(0.02)


def fresh_directory(test):
    """An empty directory for the rest of the test."""
    directory = tempfile.TemporaryDirectory()
    test.addCleanup(directory.cleanup)
    return directory.name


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


def main():
    global HOLDER_COMMAND, PIPE_READER_COMMAND
    parser = argparse.ArgumentParser()
    parser.add_argument("--holder", required=True)
    parser.add_argument("--pipe-reader")
    args, rest = common.parse_arguments(parser)
    HOLDER_COMMAND = common.COMMAND[:-1] + [args.holder]
    if args.pipe_reader:
        PIPE_READER_COMMAND = common.COMMAND[:-1] + [args.pipe_reader]
    unittest.main(argv=[sys.argv[0]] + rest, verbosity=2)
