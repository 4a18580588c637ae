#!/usr/bin/env python3
"""The wait for a key where the program stands in for the Windows PAUSE, natively: the
terminal put back after every signal that ends it, job control, keys typed ahead, a
terminal that is not the controlling one or that an earlier program left non-blocking.
Under wine the wait is the command interpreter's, and the output the console's drawing.

Usage: pause_test.py [--tmux TMUX] [--platform wine] [--pipe-reader READER
       --exit-code EXIT_CODE] COMMAND..., as at_a_terminal.py says.
"""
import os
import re
import shlex
import shutil
import signal
import sys
import termios

import at_a_terminal
import common
from at_a_terminal import Terminal, ending_in
from common import (NativeTestCase, program_for_anyone, PROMPT, SENTENCE)


class NativeWait(NativeTestCase):
    def test_the_terminal_is_restored_when_the_pause_is_ended_by_a_signal(self):
        endings = [
            ("Ctrl-C", lambda t: t.type(b"\x03"), signal.SIGINT),
            ("Ctrl-\\", lambda t: t.type(b"\x1c"), signal.SIGQUIT),
        ]
        # Sent from elsewhere, as by kill: every signal whose default action ends a
        # program, but for the faults, which come from the program itself.
        endings += [(number.name, lambda t, number=number: t.signal_foreground(number),
                     number) for number in common.ENDING_SIGNALS + [signal.SIGPIPE]]
        for name, end, signal_number in endings:
            with self.subTest(name):
                common.skip_real_time_signals_under_an_emulator(self, signal_number)
                terminal = Terminal(self)
                terminal.reply_and_wait_for_the_pause()
                end(terminal)
                self.assertEqual(terminal.status(), -signal_number)
                self.assertEqual(terminal.settings(), terminal.settings_before)

    def test_a_kill_ends_the_pause_while_its_request_waits_for_stopped_output(self):
        # Stopped with Ctrl-Z, and continued while the terminal's output stands still, as
        # after Ctrl-S: the request, shown again, waits for the output to go on, and the
        # signal must end the program all the same, with the terminal as it was found.
        terminal = Terminal(self)
        terminal.reply_and_wait_for_the_pause()
        terminal.signal_foreground(signal.SIGTSTP)
        terminal.wait_until(terminal.stopped, "the program stopped")
        program = terminal.stopped()[0]
        termios.tcflow(terminal.tty, termios.TCOOFF)
        self.addCleanup(termios.tcflow, terminal.tty, termios.TCOON)
        os.kill(program, signal.SIGCONT)
        terminal.wait_until(lambda: not terminal.stopped(), "the program continued")
        os.kill(program, signal.SIGTERM)
        self.assertEqual(terminal.status(), -signal.SIGTERM)
        self.assertEqual(terminal.settings(), terminal.settings_before)

    def test_signals_ignored_at_the_start_stay_ignored_in_the_pause(self):
        # As under nohup, or in a background job of a shell without job control.
        ignoring = ["sh", "-c", 'trap "" INT QUIT HUP TERM USR1 ALRM; exec "$@"',
                    "sh"] + common.COMMAND
        terminal = Terminal(self, ignoring)
        terminal.reply_and_wait_for_the_pause()
        terminal.type(b"\x03\x1c")
        for signal_number in [signal.SIGHUP, signal.SIGTERM, signal.SIGUSR1, signal.SIGALRM]:
            terminal.signal_foreground(signal_number)
        terminal.type(b"x")
        self.assertEqual(terminal.status(), 0)
        self.assertEqual(terminal.settings(), terminal.settings_before)

    def as_another_user(self):
        """The command as the user nobody, through su, which starts it in a session of its
        own, from a copy of the program that any user may start."""
        if os.getuid() != 0 or not shutil.which("su"):
            self.skipTest("su to another user needs root")
        return ["su", "-s", "/bin/sh", "nobody", "-c", shlex.join(program_for_anyone(self))]

    def test_the_pause_waits_on_a_terminal_that_is_not_the_controlling_one(self):
        # In a session of its own the program has no controlling terminal: no job shares
        # this one with it, and none can stop it. One that gave up its controlling
        # terminal (TIOCNOTTY) stays in the session, where a stop would hold it for good.
        giving_up = [sys.executable, "-c", "import fcntl, os, sys, termios; "
                     "fcntl.ioctl(0, termios.TIOCNOTTY); os.execvp(sys.argv[1], sys.argv[1:])"]
        for name, starting in [("setsid", lambda: ["setsid", "-w"] + common.COMMAND),
                               ("su", self.as_another_user),
                               ("TIOCNOTTY", lambda: giving_up + common.COMMAND)]:
            with self.subTest(name):
                terminal = Terminal(self, starting())
                os.chmod(terminal.directory, 0o777)  # for another user's result file
                terminal.reply_and_wait_for_the_pause()
                shown = terminal.lines()
                terminal.type(b"x")
                self.assertEqual(terminal.status(), 0)
                # Had the program not waited, the x would show at the terminal.
                self.assertEqual(terminal.lines(), shown)
                self.assertEqual(terminal.settings(), terminal.settings_before)

    def test_keys_typed_before_the_request_do_not_end_the_pause(self):
        for name, typed_ahead in [("a second Enter", b"\r"), ("an arrow key", b"\x1b[A")]:
            with self.subTest(name):
                terminal = Terminal(self)
                terminal.reply_and_wait_for_the_pause(b"5\r" + typed_ahead)
                shown = terminal.lines()
                terminal.type(b"x")
                self.assertEqual(terminal.status(), 0)
                # Had a key typed ahead ended the pause, the x would show at the shell.
                self.assertEqual(terminal.lines(), shown)

    def test_no_pause_unless_both_input_and_output_are_the_terminal(self):
        cases = [
            ("output to a file", ["sh", "-c", 'exec "$@" > out.txt', "sh"], b"10\r"),
            ("input from a pipe", ["sh", "-c", 'echo 10 | "$@"', "sh"], b""),
        ]
        for name, redirecting, typed in cases:
            with self.subTest(name):
                terminal = Terminal(self, redirecting + common.COMMAND)
                terminal.type(typed)
                self.assertEqual(terminal.status(), 0)
                self.assertNotIn(common.PLATFORM.key_request.rstrip(),
                                 "\n".join(terminal.lines()))
                self.assertEqual(terminal.settings(), terminal.settings_before)

class NonBlockingTerminal(NativeTestCase):
    def test_a_terminal_left_non_blocking_waits_for_the_reply_and_the_key(self):
        # As an earlier program that ended without putting its terminal back leaves it.
        leaving_non_blocking = [sys.executable, "-c",
                                "import os, sys; os.set_blocking(0, False); "
                                "os.execvp(sys.argv[1], sys.argv[1:])"]
        terminal = Terminal(self, leaving_non_blocking + common.COMMAND)
        terminal.wait_for(ending_in(PROMPT[-1]))
        # Typed once the program waits, asleep, so that its first read finds nothing.
        terminal.wait_until(lambda: terminal.ended() or "S" in terminal.processes().values(),
                            "the program waiting for the reply")
        # Thousands of sentences keep the terminal busy, so that a write finds it full.
        terminal.type(b"100000\r")
        terminal.wait_for(ending_in(common.PLATFORM.key_request))
        terminal.wait_for_single_key_mode()
        shown = re.findall(f"^{SENTENCE}$", "\n".join(terminal.lines(history=True)),
                           re.MULTILINE)
        self.assertEqual(shown, [str(p) for p in common.primes_below(100000)])
        terminal.type(b"x")
        self.assertEqual(terminal.status(), 0)
        self.assertEqual(terminal.settings(), terminal.settings_before)

class JobControl(NativeTestCase):
    """The pause, stopped and continued from shells with job control. A program stopped
    on its own would be a session leader without a shell, an orphan, for which the kernel
    drops Ctrl-Z."""


    def start_in(self, shell):
        terminal = Terminal(self, shell, env={"PS1": "$ "})
        terminal.wait_for(r"\$$")
        terminal.type(shlex.join(common.COMMAND).encode() + b"\r")
        terminal.reply_and_wait_for_the_pause()
        return terminal

    def wait_until_stopped(self, terminal):
        """Waits until the shell has the terminal back from a stopped job."""
        terminal.wait_until(lambda: terminal.stopped() and terminal.lines()[-1] == "$",
                            "the job stopped")
        self.assertEqual(terminal.settings(), terminal.settings_before)

    def test_after_each_stop_and_fg_the_pause_asks_again_and_takes_one_key(self):
        for name, shell in at_a_terminal.SHELLS.items():
            with self.subTest(name):
                terminal = self.start_in(shell)
                # The second time, the job is continued in the background first, where it
                # must leave the terminal alone and stop again.
                for continuation in [[], ["bg"]]:
                    terminal.type(b"\x1a")
                    self.wait_until_stopped(terminal)
                    for command in continuation:
                        terminal.type(command.encode() + b"\r")
                        self.wait_until_stopped(terminal)
                    terminal.type(b"fg\r")
                    terminal.wait_for(r"\n\$ fg\n[^\n]*\n" +
                                      ending_in(common.PLATFORM.key_request))
                    terminal.wait_for_single_key_mode()
                # An arrow key sends several bytes, of which the shell must get none.
                terminal.type(b"\x1b[A")
                terminal.wait_for(r"\n\$$")
                terminal.type(b"echo status $?\r")
                terminal.wait_for(r"\n\$ echo status \$\?\nstatus 0\n\$$")
                self.assertEqual(terminal.settings(), terminal.settings_before)

    def test_a_ctrl_z_that_cannot_stop_the_pause_does_not_ask_again(self):
        if common.under_an_emulator():
            self.skipTest("under qemu's user-mode emulation the stop that the kernel refuses "
                          "the program stops the emulator")
        terminal = Terminal(self, orphaned=True)
        terminal.reply_and_wait_for_the_pause()
        shown = terminal.lines()
        for _ in range(2):
            # The program puts back the settings it found before it tries to stop, and
            # takes single-key mode again after: a mark set on the settings meanwhile is
            # gone once it has done both.
            marked = terminal.settings()
            marked[3] ^= termios.ECHOPRT
            termios.tcsetattr(terminal.tty, termios.TCSANOW, marked)
            terminal.type(b"\x1a")
            terminal.wait_until(lambda: terminal.settings() != marked and
                                not terminal.mode_flags()["ICANON"],
                                "single-key mode taken again")
        terminal.type(b"x")
        self.assertEqual(terminal.status(), 0)
        # The line end written after the key comes after any request written again.
        terminal.wait_until(lambda: terminal.cursor()[1] == 0, "the line end after the key")
        self.assertEqual(terminal.lines(), shown)
        self.assertEqual(terminal.settings(), terminal.settings_before)

    def test_kill_ends_a_job_stopped_in_the_pause(self):
        # bash's kill continues a stopped job after the termination signal; dash's does
        # not, so that its job ends only when continued, as any other would.
        for continuation in [[], ["bg"]]:
            with self.subTest(continuation=continuation):
                terminal = self.start_in(at_a_terminal.SHELLS["bash"])
                terminal.type(b"\x1a")
                self.wait_until_stopped(terminal)
                for command in continuation:
                    terminal.type(command.encode() + b"\r")
                    self.wait_until_stopped(terminal)
                job = terminal.stopped()
                terminal.type(b"kill %1\r")
                terminal.wait_until(lambda: job[0] not in terminal.processes(), "the job's end")
                self.assertEqual(terminal.settings(), terminal.settings_before)


if __name__ == "__main__":
    at_a_terminal.main()
