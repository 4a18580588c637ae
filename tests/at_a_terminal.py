#!/usr/bin/env python3
"""A terminal for the tests that run the built program as a person at a keyboard would:
a pane of tmux, on a server of the test's own. The test types into it with send-keys and
reads what a person would see with capture-pane, the cursor with display, and the
terminal's mode from the pane's pseudo-terminal. The screen is what counts, not the
bytes: wine draws its console with cursor moves in place of blanks.

The tests that use it take the command line

    TEST.py [--tmux TMUX] [--platform wine] [--pipe-reader READER --exit-code EXIT_CODE]
            COMMAND...

COMMAND starts the program, for example a path, or a launcher followed by a path; on
Windows READER and EXIT_CODE are the tests' helpers that give the program a pipe of
Windows' own and that tell its whole exit code. Run as a script with --hold, this file is
what holds the terminal for the command under test.
"""
import argparse
import glob
import os
import re
import signal
import subprocess
import sys
import tempfile
import termios
import time
import unittest

import common
from common import PROMPT, RESULT_FILE, process_status

ROWS, COLUMNS = 24, 80
TIMEOUT = 60
TMUX = "tmux"
# On Windows, the tests' helpers that give the program a pipe of Windows' own, and that
# tell its whole exit code, each started by the launcher.
PIPE_READER = []
EXIT_CODE = []


# Interactive shells, as a person at the terminal starts programs from them: bash puts
# back the terminal of a job that stops; dash does not, which shows a stop that leaves the
# terminal in single-key mode.
SHELLS = {"bash": ["bash", "--norc", "--noprofile", "--noediting", "-i"],
          "dash": ["dash", "-i"]}


def ending_in(text):
    """The pattern of a screen whose text ends in the text, but for the blanks at its end,
    which a screen does not keep."""
    return re.escape(text.rstrip()) + "$"


class Terminal:
    """A command running on a fresh terminal in a fresh working directory: as a job in the
    terminal's foreground, or orphaned, in the process group of the terminal's holder,
    whose parent is in another session, as a program is that a login shell has replaced
    with exec: the kernel drops the stop signals sent to it."""

    def __init__(self, test, command=None, env=None, orphaned=False):
        directory = tempfile.TemporaryDirectory()
        test.addCleanup(directory.cleanup)
        self.directory = os.path.join(directory.name, "work")
        os.mkdir(self.directory)
        self.socket = os.path.join(directory.name, "tmux")
        self.status_file = os.path.join(directory.name, "status")
        # The history keeps all the command's lines, not only those on the screen.
        self.tmux("set", "-g", "history-limit", "100000", ";",
                  "new-session", "-d", "-s", "test", "-x", str(COLUMNS), "-y", str(ROWS),
                  "-c", self.directory,
                  *[f"-e{name}={value}" for name, value in (env or {}).items()],
                  "--", sys.executable, os.path.abspath(__file__), "--hold", TMUX,
                  self.status_file, "orphaned" if orphaned else "job",
                  *(command or common.COMMAND))
        self.tty = os.open(self.show("#{pane_tty}"), os.O_RDWR | os.O_NOCTTY)
        test.addCleanup(os.close, self.tty)
        self.holder = self.show("#{pane_pid}")
        # Whatever the command started on the terminal ends with the test, also where the
        # test fails, and before its files are removed: tmux ends first, with the holder,
        # which could otherwise still write the command's status; then what is left of the
        # command, such as a program that ignores the hang-up and would search on.
        test.addCleanup(self.kill_all)
        test.addCleanup(self.tmux, "kill-server")
        # tmux sets the terminal up in the pane's process before it starts the holder, so
        # the mode as it was found is the one the holder finds; the command starts only
        # once that is known.
        self.tmux("wait-for", "holding")
        self.settings_before = self.settings()
        self.tmux("wait-for", "-S", "started")

    def tmux(self, *arguments):
        return subprocess.run([TMUX, "-S", self.socket, "-f", "/dev/null", *arguments],
                              check=True, stdout=subprocess.PIPE, stdin=subprocess.DEVNULL,
                              timeout=TIMEOUT).stdout.decode()

    def show(self, format):
        return self.tmux("display", "-p", "-t", "test", format).rstrip("\n")

    def type(self, keys):
        """Types the bytes, as keys that send them."""
        if common.PLATFORM.raw_keys:
            self.wait_for_raw_mode()
        self.tmux("send-keys", "-t", "test", "-H", *[f"{byte:02x}" for byte in keys])

    def lines(self, history=False):
        """The screen's lines as a person reads them, without blanks at their ends or
        empty lines below the last one written; with the history, all lines written."""
        lines = self.tmux("capture-pane", "-p", "-t", "test",
                          *(["-S", "-"] if history else [])).split("\n")
        lines = [line.rstrip() for line in lines]
        while lines and not lines[-1]:
            lines.pop()
        return lines

    def history_once_still(self):
        """All lines written, once the screen stands still: what the program wrote last
        may take tmux a moment to show."""
        screens = [None]

        def still():
            time.sleep(0.2)
            screens.append(self.lines(True))
            return screens[-1] == screens[-2]

        self.wait_until(still, "a screen that stands still")
        return screens[-1]

    def cursor(self):
        return tuple(int(n) for n in self.show("#{cursor_y} #{cursor_x}").split())

    def wait_until(self, shown, what):
        deadline = time.monotonic() + TIMEOUT
        while not shown():
            if time.monotonic() > deadline:
                raise AssertionError(f"{what} not shown; {self.mode()}; the screen:\n" +
                                     "\n".join(self.lines()))
            time.sleep(0.05)

    def wait_for_lines(self, lines):
        """Waits until the screen shows exactly these lines."""
        expected = [line.rstrip() for line in lines]
        self.wait_until(lambda: self.lines() == expected, expected)

    def wait_for(self, pattern):
        """Waits until the screen's text matches the pattern."""
        self.wait_until(lambda: re.search(pattern, "\n".join(self.lines()), re.DOTALL), pattern)

    def ended(self):
        return os.path.exists(self.status_file)

    def status(self):
        """The command's exit status once it has ended, or minus the signal that ended it."""
        self.wait_until(self.ended, "the end of the command")
        with open(self.status_file) as f:
            return int(f.read())

    def signal_foreground(self, signal_number):
        """Sends the signal to the command in the foreground, as the terminal sends Ctrl-C."""
        # Only a process of the terminal's session may ask it for its foreground; the
        # kernel tells anyone.
        os.killpg(int(process_status(self.show("#{pane_pid}"))[5]), signal_number)

    def processes(self):
        """The processes on the terminal, beside the one that holds it, with their states:
        those of the holder's session, also once tmux has ended."""
        holder = self.holder
        processes = {}
        for pid in map(os.path.basename, glob.glob("/proc/[0-9]*")):
            try:
                state, _, _, session = process_status(pid)[:4]
            except OSError:  # the process has ended meanwhile
                continue
            if session == holder and pid != holder and state != "Z":
                processes[int(pid)] = state
        return processes

    def kill_all(self):
        """Kills every process that is left on the terminal."""
        for pid in self.processes():
            try:
                os.kill(pid, signal.SIGKILL)
            except ProcessLookupError:
                pass

    def running(self, name):
        """Whether a process on the terminal runs a program of that name."""
        for pid in self.processes():
            try:
                with open(f"/proc/{pid}/cmdline", "rb") as f:
                    if f.read().split(b"\0")[0].endswith(name.encode()):
                        return True
            except OSError:  # the process has ended meanwhile
                pass
        return False

    def exit_code(self):
        """The whole exit code that the helper wrote, once the command has ended."""
        self.status()
        with open(os.path.join(self.directory, "exit_code.txt")) as f:
            return int(f.read(), 16)

    def stopped(self):
        """The processes on the terminal that are stopped."""
        return [pid for pid, state in self.processes().items() if state == "T"]

    def settings(self):
        return termios.tcgetattr(self.tty)

    def mode_flags(self):
        iflag, _, _, lflag = self.settings()[:4]
        return {"ICRNL": iflag & termios.ICRNL, "ICANON": lflag & termios.ICANON,
                "ECHO": lflag & termios.ECHO}

    def mode(self):
        return "terminal " + " ".join(("" if on else "-") + name
                                      for name, on in self.mode_flags().items())

    def wait_for_single_key_mode(self):
        """Waits until the program has switched the terminal to reading single keys."""
        self.wait_until(lambda: not self.mode_flags()["ICANON"],
                        "the terminal switched to single keys")

    def wait_for_raw_mode(self):
        """Waits until the console has switched the terminal to passing on raw keys."""
        self.wait_until(lambda: not any(self.mode_flags().values()),
                        "the terminal switched to raw keys")

    def reply_and_wait_for_the_pause(self, reply=b"5\r"):
        """Types the reply at the prompt and waits until the program waits for a key."""
        self.wait_for(ending_in(PROMPT[-1]))
        self.type(reply)
        self.wait_for(ending_in(common.PLATFORM.key_request))
        self.wait_for_single_key_mode()

    def result_file(self):
        with open(os.path.join(self.directory, RESULT_FILE), "rb") as f:
            return f.read()


def start_as_a_shell_does(job):
    """What a shell does in a command it starts: as a job, it takes the terminal for the
    command's own process group; and it puts the signals of job control at their default,
    where tmux leaves SIGTTIN and SIGTTOU ignored in the pane."""
    def start():
        if job:
            signal.pthread_sigmask(signal.SIG_BLOCK, {signal.SIGTTOU})
            os.setpgid(0, 0)
            os.tcsetpgrp(0, os.getpgrp())
            signal.pthread_sigmask(signal.SIG_UNBLOCK, {signal.SIGTTOU})
        for signal_number in [signal.SIGTSTP, signal.SIGTTIN, signal.SIGTTOU]:
            signal.signal(signal_number, signal.SIG_DFL)
    return start


def hold(tmux, status_file, group, command):
    """Runs the command in the foreground of this terminal, as a shell runs a job, or in
    this process's own group, once the test has read the terminal's mode; writes its status
    to the file; and then keeps the terminal open, so that the test can read what the
    command left."""
    subprocess.run([tmux, "wait-for", "-S", "holding"], check=True)
    subprocess.run([tmux, "wait-for", "started"], check=True)
    status = subprocess.run(command, preexec_fn=start_as_a_shell_does(group == "job")
                            ).returncode
    with open(status_file + ".new", "w") as f:
        f.write(str(status))
    os.rename(status_file + ".new", status_file)
    while True:
        signal.pause()


def main():
    """Parses the tests' command line and runs the tests of the script that calls it."""
    global TMUX
    parser = argparse.ArgumentParser()
    parser.add_argument("--tmux", default=TMUX)
    parser.add_argument("--pipe-reader")
    parser.add_argument("--exit-code")
    args, rest = common.parse_arguments(parser)
    TMUX = args.tmux
    if args.pipe_reader:
        PIPE_READER[:] = common.COMMAND[:-1] + [args.pipe_reader]
        EXIT_CODE[:] = common.COMMAND[:-1] + [args.exit_code]
    unittest.main(module="__main__", argv=[sys.argv[0]] + rest, verbosity=2)


if __name__ == "__main__" and sys.argv[1:2] == ["--hold"]:
    hold(sys.argv[2], sys.argv[3], sys.argv[4], sys.argv[5:])
