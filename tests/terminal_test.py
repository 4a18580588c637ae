#!/usr/bin/env python3
"""Runs the built program on a pseudo-terminal, as a person at a keyboard would.

Usage: terminal_test.py [--platform wine] COMMAND...
COMMAND starts the program, for example a path, or a launcher followed by a path.

The screen is read as a terminal shows it, through the terminal emulator pyte: wine draws
its console with cursor moves in place of blanks and hides and shows the cursor around
each character, so its bytes are not what a person sees. A whole run is tested on every
platform. How the wait for a key copes with signals and job control is this program's
own only where it stands in for the Windows PAUSE, so that is tested natively.
"""
import argparse
import collections
import fcntl
import os
import re
import select
import shlex
import signal
import struct
import subprocess
import sys
import tempfile
import termios
import time
import unittest

import pyte

# raw_keys: the console reads every key itself, from a terminal switched to raw mode; a
# key typed before the switch would go through the terminal's own line editing, which
# turns Enter into a line feed that wine's console does not take for Enter.
Platform = collections.namedtuple("Platform", "eol key_request raw_keys")
PLATFORMS = {
    "native": Platform(b"\n", "Druecken Sie eine beliebige Taste . . . ", False),
    "wine": Platform(b"\r\n", "Press any key to continue... ", True),
}

COMMAND = []
PLATFORM = PLATFORMS["native"]
ROWS, COLUMNS = 24, 80
TIMEOUT = 60

PROMPT = ["Bitte geben sie das Limit an, bis wohin die Primzahlen berechnet werden sollen",
          "Limit: "]
CLOSING_NOTE = ["----------------------", "Primzahlen in Datei 'Primzahlen.txt' geschrieben", ""]


def make_controlling_terminal():
    fcntl.ioctl(0, termios.TIOCSCTTY, 0)


class Terminal:
    """A command running on a fresh pseudo-terminal in a fresh working directory."""

    def __init__(self, test, command=None, env=None):
        self.directory = tempfile.TemporaryDirectory()
        test.addCleanup(self.directory.cleanup)
        self.master, self.slave = os.openpty()
        test.addCleanup(os.close, self.master)
        test.addCleanup(os.close, self.slave)
        fcntl.ioctl(self.slave, termios.TIOCSWINSZ, struct.pack("HHHH", ROWS, COLUMNS, 0, 0))
        self.settings_before = termios.tcgetattr(self.slave)
        self.process = subprocess.Popen(
            command or COMMAND, stdin=self.slave, stdout=self.slave, stderr=self.slave,
            cwd=self.directory.name, env=dict(os.environ, TERM="xterm", **(env or {})),
            start_new_session=True, preexec_fn=make_controlling_terminal)
        test.addCleanup(self.kill)
        self.output = b""
        self.screen = pyte.Screen(COLUMNS, ROWS)
        self.stream = pyte.ByteStream(self.screen)

    def kill(self):
        if self.process.poll() is None:
            self.process.kill()
            self.process.wait()

    def type(self, keys):
        if PLATFORM.raw_keys:
            self.wait_for_raw_mode()
        os.write(self.master, keys)

    def read_for(self, seconds):
        """Reads what the command shows within the given time."""
        deadline = time.monotonic() + seconds
        while (left := deadline - time.monotonic()) > 0:
            if select.select([self.master], [], [], left)[0]:
                try:
                    shown = os.read(self.master, 65536)
                except OSError:  # the command has ended and closed its side
                    break
                self.output += shown
                self.stream.feed(shown)

    def lines(self):
        """The screen's lines as a person reads them, without blanks at their ends or
        empty lines below the last one written."""
        lines = [line.rstrip() for line in self.screen.display]
        while lines and not lines[-1]:
            lines.pop()
        return lines

    def wait_until(self, shown, what):
        deadline = time.monotonic() + TIMEOUT
        while not shown():
            if time.monotonic() > deadline:
                raise AssertionError(f"{what} not shown; {self.mode()}; the screen:\n" +
                                     "\n".join(self.lines()))
            self.read_for(0.05)

    def mode_flags(self):
        iflag, _, _, lflag = self.settings()[:4]
        return {"ICRNL": iflag & termios.ICRNL, "ICANON": lflag & termios.ICANON,
                "ECHO": lflag & termios.ECHO}

    def mode(self):
        return "terminal " + " ".join(("" if on else "-") + name
                                      for name, on in self.mode_flags().items())

    def wait_for_lines(self, lines):
        """Reads until the screen shows exactly these lines."""
        expected = [line.rstrip() for line in lines]
        self.wait_until(lambda: self.lines() == expected, expected)

    def wait_for(self, pattern):
        """Reads until the output so far matches the pattern."""
        self.wait_until(lambda: re.search(pattern, self.output, re.DOTALL), pattern)

    def cursor(self):
        return self.screen.cursor.y, self.screen.cursor.x

    def status(self):
        status = self.process.wait(timeout=TIMEOUT)
        self.read_for(0.1)
        return status

    def settings(self):
        return termios.tcgetattr(self.slave)

    def wait_for_single_key_mode(self):
        """Waits until the program has switched the terminal to reading single keys."""
        self.wait_until(lambda: not self.settings()[3] & termios.ICANON,
                        "the terminal switched to single keys")

    def wait_for_raw_mode(self):
        """Waits until the console has switched the terminal to passing on raw keys."""
        self.wait_until(lambda: not any(self.mode_flags().values()),
                        "the terminal switched to raw keys")

    def result_file(self):
        with open(os.path.join(self.directory.name, "Primzahlen.txt"), "rb") as f:
            return f.read()


class Dialogue(unittest.TestCase):
    def test_a_whole_run_shows_the_prompt_waits_for_one_key_and_ends_with_status_0(self):
        terminal = Terminal(self)
        terminal.wait_for_lines(PROMPT)
        self.assertEqual(terminal.cursor(), (1, len(PROMPT[1])), "the reply's place")

        terminal.type(b"10\r")
        sentences = [f"{p} ist eine Primzahl" for p in [3, 5, 7]]
        whole_run = [PROMPT[0], PROMPT[1] + "10"] + sentences + CLOSING_NOTE
        terminal.wait_for_lines(whole_run + [PLATFORM.key_request])
        self.assertEqual(terminal.cursor(), (len(whole_run), len(PLATFORM.key_request)),
                         "the key's place")

        terminal.read_for(1)
        self.assertIsNone(terminal.process.poll(), "the pause did not hold the console")
        terminal.type(b"x")
        self.assertEqual(terminal.status(), 0)
        self.assertEqual(terminal.lines(), whole_run + [PLATFORM.key_request.rstrip()],
                         "the key was echoed")
        self.assertEqual(terminal.result_file(), b"3" + PLATFORM.eol + b"5" + PLATFORM.eol +
                         b"7" + PLATFORM.eol)
        self.assertEqual(terminal.settings(), terminal.settings_before)


class NativeTestCase(unittest.TestCase):
    """Cases that read the program's own bytes or try its own wait for a key: under wine
    the bytes are the console's drawing and the wait is the command interpreter's."""

    def setUp(self):
        if PLATFORM is not PLATFORMS["native"]:
            self.skipTest("native only")


class NativeWait(NativeTestCase):

    def start_and_wait_for_the_key_request(self, terminal, reply=b"5\r"):
        terminal.wait_for(b"Limit: $")
        terminal.type(reply)
        terminal.wait_for(re.escape(PLATFORM.key_request.encode()) + b"$")

    def test_the_terminal_is_restored_when_the_pause_is_ended_by_a_signal(self):
        endings = [
            ("Ctrl-C", lambda t: t.type(b"\x03"), signal.SIGINT),
            ("hang-up", lambda t: t.process.send_signal(signal.SIGHUP), signal.SIGHUP),
            ("termination", lambda t: t.process.terminate(), signal.SIGTERM),
        ]
        for name, end, signal_number in endings:
            with self.subTest(name):
                terminal = Terminal(self)
                self.start_and_wait_for_the_key_request(terminal)
                end(terminal)
                self.assertEqual(terminal.status(), -signal_number)
                self.assertEqual(terminal.settings(), terminal.settings_before)

    def test_after_a_stop_and_fg_the_pause_again_takes_one_key_unechoed(self):
        # The program is started from a shell with job control: stopped on its own, a
        # session leader would be an orphan, for which the kernel drops Ctrl-Z.
        shell = ["bash", "--norc", "--noprofile", "--noediting", "-i"]
        terminal = Terminal(self, shell, env={"PS1": "$ "})
        terminal.wait_for(rb"\$ $")
        terminal.type(shlex.join(COMMAND).encode() + b"\r")
        self.start_and_wait_for_the_key_request(terminal)
        terminal.wait_for_single_key_mode()

        terminal.type(b"\x1a")
        terminal.wait_for(rb"Stopped.*\$ $")
        self.assertEqual(terminal.settings(), terminal.settings_before)
        terminal.type(b"fg\r")
        terminal.wait_for_single_key_mode()
        shown_before_key = terminal.output
        terminal.type(b"x")
        terminal.wait_for(re.escape(shown_before_key) + rb"\r\n\$ $")
        terminal.type(b"echo status $?\r")
        terminal.wait_for(rb"\r\nstatus 0\r\n\$ $")
        self.assertEqual(terminal.settings(), terminal.settings_before)


class InterruptedSearch(NativeTestCase):
    def test_the_file_holds_every_prime_shown_and_at_most_one_more(self):
        terminal = Terminal(self)
        terminal.wait_for(b"Limit: $")
        terminal.type(b"2147483647\r")
        terminal.wait_for(rb"(\d+ ist eine Primzahl\r\n){2000}")
        terminal.process.send_signal(signal.SIGKILL)
        terminal.status()

        shown = re.findall(rb"(\d+) ist eine Primzahl\r\n", terminal.output)
        in_file = terminal.result_file().splitlines()
        self.assertGreaterEqual(len(shown), 2000)
        self.assertEqual(in_file[:len(shown)], shown)
        self.assertLessEqual(len(in_file), len(shown) + 1)


def main():
    global COMMAND, PLATFORM
    parser = argparse.ArgumentParser()
    parser.add_argument("--platform", choices=PLATFORMS, default="native")
    parser.add_argument("command", nargs="+")
    args, rest = parser.parse_known_args()
    COMMAND = args.command
    PLATFORM = PLATFORMS[args.platform]
    unittest.main(argv=[sys.argv[0]] + rest, verbosity=2)


if __name__ == "__main__":
    main()
