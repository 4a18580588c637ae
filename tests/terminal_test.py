#!/usr/bin/env python3
"""Runs the built program on a pseudo-terminal, as a person at a keyboard would.

Usage: terminal_test.py PROGRAM
"""
import fcntl
import os
import re
import select
import shlex
import signal
import subprocess
import sys
import tempfile
import termios
import time
import unittest

PROGRAM = None
KEY_REQUEST = b"Druecken Sie eine beliebige Taste . . . "
CLOSING_NOTE = (b"----------------------\r\n"
                b"Primzahlen in Datei 'Primzahlen.txt' geschrieben\r\n\r\n")
TIMEOUT = 30


def make_controlling_terminal():
    fcntl.ioctl(0, termios.TIOCSCTTY, 0)


class Terminal:
    """The program running on a fresh pseudo-terminal in a fresh working directory."""

    def __init__(self, test, command=None, env=None):
        self.directory = tempfile.TemporaryDirectory()
        test.addCleanup(self.directory.cleanup)
        self.master, self.slave = os.openpty()
        test.addCleanup(os.close, self.master)
        test.addCleanup(os.close, self.slave)
        self.settings_before = termios.tcgetattr(self.slave)
        self.process = subprocess.Popen(
            command or [PROGRAM], stdin=self.slave, stdout=self.slave, stderr=self.slave,
            cwd=self.directory.name, env=env, start_new_session=True,
            preexec_fn=make_controlling_terminal)
        test.addCleanup(self.kill)
        self.screen = b""

    def kill(self):
        if self.process.poll() is None:
            self.process.kill()
            self.process.wait()

    def type(self, keys):
        os.write(self.master, keys)

    def read_for(self, seconds):
        """Reads what the program shows within the given time."""
        deadline = time.monotonic() + seconds
        while (left := deadline - time.monotonic()) > 0:
            if select.select([self.master], [], [], left)[0]:
                try:
                    self.screen += os.read(self.master, 65536)
                except OSError:  # the program has ended and closed its side
                    break

    def wait_for(self, pattern):
        """Reads until the screen matches the pattern."""
        deadline = time.monotonic() + TIMEOUT
        while not re.search(pattern, self.screen, re.DOTALL):
            if time.monotonic() > deadline:
                raise AssertionError(f"{pattern!r} not shown; the screen: {self.screen!r}")
            self.read_for(0.05)

    def status(self):
        status = self.process.wait(timeout=TIMEOUT)
        self.read_for(0.1)
        return status

    def settings(self):
        return termios.tcgetattr(self.slave)

    def wait_for_single_key_mode(self):
        """Waits until the program has switched the terminal to reading single keys."""
        deadline = time.monotonic() + TIMEOUT
        while self.settings()[3] & termios.ICANON:
            if time.monotonic() > deadline:
                raise AssertionError("the terminal was not switched to single keys")
            self.read_for(0.05)

    def result_file(self):
        with open(os.path.join(self.directory.name, "Primzahlen.txt"), "rb") as f:
            return f.read()


class Dialogue(unittest.TestCase):
    def test_a_whole_run_shows_the_prompt_waits_for_one_key_and_ends_with_status_0(self):
        terminal = Terminal(self)
        terminal.wait_for(rb"sollen\r\nLimit: $")
        terminal.type(b"10\r")
        terminal.wait_for(re.escape(KEY_REQUEST) + b"$")
        self.assertEqual(
            terminal.screen,
            b"Bitte geben sie das Limit an, bis wohin die Primzahlen berechnet werden sollen\r\n"
            b"Limit: 10\r\n"
            b"3 ist eine Primzahl\r\n5 ist eine Primzahl\r\n7 ist eine Primzahl\r\n"
            + CLOSING_NOTE + KEY_REQUEST)

        terminal.read_for(0.5)
        self.assertIsNone(terminal.process.poll(), "the pause did not wait for a key")
        terminal.type(b"x")
        self.assertEqual(terminal.status(), 0)
        self.assertTrue(terminal.screen.endswith(KEY_REQUEST + b"\r\n"),
                        "the key was echoed or the line not ended")
        self.assertEqual(terminal.settings(), terminal.settings_before)

    def test_the_terminal_is_restored_when_the_pause_is_ended_by_a_signal(self):
        endings = [
            ("Ctrl-C", lambda t: t.type(b"\x03"), signal.SIGINT),
            ("hang-up", lambda t: t.process.send_signal(signal.SIGHUP), signal.SIGHUP),
            ("termination", lambda t: t.process.terminate(), signal.SIGTERM),
        ]
        for name, end, signal_number in endings:
            with self.subTest(name):
                terminal = Terminal(self)
                terminal.wait_for(b"Limit: $")
                terminal.type(b"5\r")
                terminal.wait_for(re.escape(KEY_REQUEST) + b"$")
                end(terminal)
                self.assertEqual(terminal.status(), -signal_number)
                self.assertEqual(terminal.settings(), terminal.settings_before)


class JobControl(unittest.TestCase):
    def test_after_a_stop_and_fg_the_pause_again_takes_one_key_unechoed(self):
        # The program is started from a shell with job control: stopped on its own, a
        # session leader would be an orphan, for which the kernel drops Ctrl-Z.
        shell = ["bash", "--norc", "--noprofile", "--noediting", "-i"]
        terminal = Terminal(self, shell, env=dict(os.environ, PS1="$ "))
        terminal.wait_for(rb"\$ $")
        terminal.type(shlex.quote(PROGRAM).encode() + b"\r")
        terminal.wait_for(b"Limit: $")
        terminal.type(b"5\r")
        terminal.wait_for(re.escape(KEY_REQUEST) + b"$")
        terminal.wait_for_single_key_mode()

        terminal.type(b"\x1a")
        terminal.wait_for(rb"Stopped.*\$ $")
        self.assertEqual(terminal.settings(), terminal.settings_before)
        terminal.type(b"fg\r")
        terminal.wait_for_single_key_mode()
        shown_before_key = terminal.screen
        terminal.type(b"x")
        terminal.wait_for(re.escape(shown_before_key) + rb"\r\n\$ $")
        terminal.type(b"echo status $?\r")
        terminal.wait_for(rb"\r\nstatus 0\r\n\$ $")
        self.assertEqual(terminal.settings(), terminal.settings_before)


class InterruptedSearch(unittest.TestCase):
    def test_the_file_holds_every_prime_shown_and_at_most_one_more(self):
        terminal = Terminal(self)
        terminal.wait_for(b"Limit: $")
        terminal.type(b"2147483647\r")
        terminal.wait_for(rb"(\d+ ist eine Primzahl\r\n){2000}")
        terminal.process.send_signal(signal.SIGKILL)
        terminal.status()

        shown = re.findall(rb"(\d+) ist eine Primzahl\r\n", terminal.screen)
        in_file = terminal.result_file().splitlines()
        self.assertGreaterEqual(len(shown), 2000)
        self.assertEqual(in_file[:len(shown)], shown)
        self.assertLessEqual(len(in_file), len(shown) + 1)


if __name__ == "__main__":
    PROGRAM = sys.argv.pop(1)
    unittest.main(verbosity=2)
