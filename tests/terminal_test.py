#!/usr/bin/env python3
"""Runs the built program on a terminal, as a person at a keyboard would.

Usage: terminal_test.py [--tmux TMUX] [--platform wine] COMMAND...
COMMAND starts the program, for example a path, or a launcher followed by a path.

The terminal is a pane of tmux, on a server of the test's own: the test types into it with
send-keys and reads what a person would see with capture-pane, the cursor with display,
and the terminal's mode from the pane's pseudo-terminal. The screen is what counts, not
the bytes: wine draws its console with cursor moves in place of blanks. A whole run is
tested on every platform. How the wait for a key copes with signals and job control is
this program's own only where it stands in for the Windows PAUSE, so that is tested
natively.
"""
import argparse
import glob
import os
import re
import shlex
import shutil
import signal
import subprocess
import sys
import tempfile
import termios
import time
import unittest

import common
from common import (BAD_REPLY, CLOSING_NOTE, PROMPT, RESULT_FILE, SENTENCE, NativeTestCase,
                    file_lines, primes_below, process_status, program_for_anyone, sentence,
                    sentences)

ROWS, COLUMNS = 24, 80
TIMEOUT = 60
TMUX = "tmux"
# On Windows, the tests' helpers that give the program a pipe of Windows' own, and that
# tell its whole exit code, each started by the launcher.
PIPE_READER = []
EXIT_CODE = []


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
        test.addCleanup(self.tmux, "kill-server")
        self.tty = os.open(self.show("#{pane_tty}"), os.O_RDWR | os.O_NOCTTY)
        test.addCleanup(os.close, self.tty)
        # tmux sets the terminal up in the pane's process before it starts the holder, so
        # the mode as it was found is the one the holder finds; the command starts only
        # once that is known.
        self.tmux("wait-for", "holding")
        self.settings_before = self.settings()
        # Whatever the command started on the terminal ends with the test, also where the
        # test fails: a program that ignores the hang-up would otherwise search on.
        test.addCleanup(self.kill_all)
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
        """The processes on the terminal, beside the one that holds it, with their states."""
        holder = self.show("#{pane_pid}")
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
        """Kills every process on the terminal but the one that holds it, which ends with
        tmux."""
        try:
            pids = self.processes()
        except subprocess.CalledProcessError:  # tmux has gone, and the terminal with it
            return
        for pid in pids:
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


class Dialogue(unittest.TestCase):
    def test_a_whole_run_shows_the_prompt_waits_for_one_key_and_ends_with_status_0(self):
        terminal = Terminal(self)
        terminal.wait_for_lines(PROMPT)
        self.assertEqual(terminal.cursor(), (1, len(PROMPT[1])), "the reply's place")

        terminal.type(b"10\r")
        primes = primes_below(10)
        whole_run = [PROMPT[0], PROMPT[1] + "10"] + list(map(sentence, primes)) + CLOSING_NOTE
        key_request = common.PLATFORM.key_request
        terminal.wait_for_lines(whole_run + [key_request])
        self.assertEqual(terminal.cursor(), (len(whole_run), len(key_request)),
                         "the key's place")

        time.sleep(1)
        self.assertFalse(terminal.ended(), "the pause did not hold the console")
        terminal.type(b"x")
        self.assertEqual(terminal.status(), 0)
        self.assertEqual(terminal.lines(), whole_run + [key_request.rstrip()],
                         "the key was echoed")
        self.assertEqual(terminal.result_file(), file_lines(primes))
        self.assertEqual(terminal.settings(), terminal.settings_before)


class ReplyFromAPipe(unittest.TestCase):
    def test_the_prompt_line_ends_where_no_reply_was_typed(self):
        # The console shows no reply that it did not read, nor the Enter after it: the
        # program ends the prompt's line itself, before the sentences or the message.
        cases = [
            ("a limit", "10", 0, list(map(sentence, primes_below(10))) + CLOSING_NOTE[:-1]),
            ("a bad reply", "abc", 1, [BAD_REPLY]),
        ]
        for name, reply, status, after in cases:
            with self.subTest(name):
                terminal = Terminal(self, ["sh", "-c", f'echo {reply} | "$@"', "sh"] +
                                    common.COMMAND)
                self.assertEqual(terminal.status(), status)
                terminal.wait_for_lines(PROMPT + after)


class ReplyEndedByCtrlD(NativeTestCase):
    native_only = "native only: Ctrl-D ends the input of a terminal as Unix has it"

    def test_one_ctrl_d_ends_the_reply_and_the_prompt_line_ends(self):
        # Ctrl-D hands the program the digits without a line end, which ends the reply as
        # Enter would; the terminal's cursor still stands behind the reply.
        terminal = Terminal(self)
        terminal.wait_for(ending_in(PROMPT[-1]))
        terminal.type(b"10\x04")
        key_request = common.PLATFORM.key_request
        terminal.wait_for_lines([PROMPT[0], PROMPT[1] + "10"] +
                                list(map(sentence, primes_below(10))) + CLOSING_NOTE +
                                [key_request])
        terminal.wait_for_single_key_mode()
        terminal.type(b"x")
        self.assertEqual(terminal.status(), 0)


class LongReply(unittest.TestCase):
    def test_the_rest_of_a_long_reply_line_is_dropped(self):
        # A line pasted at the prompt that goes on past the number, longer than a read:
        # the rest of the line is the program's to drop, or the shell or the command
        # interpreter that started it would run it as a command once the program ends.
        # On Windows the pause would take it as its key first.
        if common.PLATFORM is common.PLATFORMS["native"]:
            shell = ["bash", "--norc", "--noprofile", "--noediting", "-i"]
            start = shlex.join(common.COMMAND).encode() + b" > out.txt\r"
            tail = b";echo INJECTED"
        else:
            shell = common.COMMAND[:-1] + ["cmd"]
            start = common.windows_path(common.COMMAND[-1]).encode() + b"\r"
            tail = b"&echo INJECTED"
        terminal = Terminal(self, shell, env={"PS1": "$ "})
        terminal.wait_for(r"[$>]$")
        terminal.type(start)
        terminal.wait_until(lambda: "S" in terminal.processes().values() and
                            len(terminal.processes()) > 1, "the program waiting for its reply")
        if common.PLATFORM is not common.PLATFORMS["native"]:
            terminal.wait_for(ending_in(PROMPT[-1]))
        terminal.type(b"17" + b"x" * 600 + tail + b"\r")
        if common.PLATFORM is not common.PLATFORMS["native"]:
            terminal.wait_for(ending_in(common.PLATFORM.key_request))
            time.sleep(1)
            terminal.wait_for(ending_in(common.PLATFORM.key_request))
            terminal.type(b"y")
        # The shell's prompt, or the command interpreter's, back after the program.
        terminal.wait_for(r"\n(\$|[^\n]*>)$")
        time.sleep(0.5)
        self.assertNotIn("INJECTED", [line.strip() for line in terminal.lines(history=True)])
        self.assertEqual(terminal.result_file(), file_lines(primes_below(17)))


class KeysTypedDuringTheRun(unittest.TestCase):
    def test_the_pause_waits_for_a_key_pressed_after_its_request(self):
        # Typed with the reply, the key waits in the terminal's or the console's input
        # through the whole search, as one typed while the primes scroll does.
        for name, typed_ahead in [("Enter", b"\r"), ("x", b"x")]:
            with self.subTest(name):
                terminal = Terminal(self)
                terminal.wait_for(ending_in(PROMPT[-1]))
                terminal.type(b"1000\r" + typed_ahead)
                terminal.wait_for(r"\n" + sentence(997) + r"\n.*" +
                                  ending_in(common.PLATFORM.key_request))
                shown = terminal.lines(history=True)
                # A pause that took the key typed ahead has ended the program by now.
                time.sleep(1)
                self.assertFalse(terminal.ended(), "the key typed ahead ended the pause")
                terminal.type(b"y")
                self.assertEqual(terminal.status(), 0)
                self.assertEqual(terminal.lines(history=True), shown)


# The cases from here on read the program's own output or try its own wait for a key,
# natively only: under wine the output is the console's drawing and the wait is the
# command interpreter's.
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

    # bash puts back the terminal of a job that stops; dash does not, which shows a stop
    # that leaves the terminal in single-key mode.
    SHELLS = {"bash": ["bash", "--norc", "--noprofile", "--noediting", "-i"],
              "dash": ["dash", "-i"]}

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
        for name, shell in self.SHELLS.items():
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
                terminal = self.start_in(self.SHELLS["bash"])
                terminal.type(b"\x1a")
                self.wait_until_stopped(terminal)
                for command in continuation:
                    terminal.type(command.encode() + b"\r")
                    self.wait_until_stopped(terminal)
                job = terminal.stopped()
                terminal.type(b"kill %1\r")
                terminal.wait_until(lambda: job[0] not in terminal.processes(), "the job's end")
                self.assertEqual(terminal.settings(), terminal.settings_before)


class InterruptedSearch(unittest.TestCase):
    def test_the_file_holds_every_prime_shown_and_at_most_one_more(self):
        # Ended by a request that the program can take: it writes out the sentences that it
        # has collected, each once, even where a request comes in the middle of a write,
        # and then ends as the request ends a program. On Linux the terminal keeps what it
        # has not shown yet (stty noflsh), so that the screen shows all that the program
        # wrote. Killed, it can write out nothing: the screen then lags the file by at most
        # a batch of sentences. On Windows the request comes from another thread. Each is
        # tried a few times, as what could go wrong would happen only now and then.
        if common.PLATFORM is common.PLATFORMS["native"]:
            def sending(signal_number):
                return lambda terminal: terminal.signal_foreground(signal_number)
            endings = [("Ctrl-C", lambda terminal: terminal.type(b"\x03"), -signal.SIGINT)] * 3
            endings += [("Ctrl-\\", lambda terminal: terminal.type(b"\x1c"), -signal.SIGQUIT),
                        ("SIGHUP", sending(signal.SIGHUP), -signal.SIGHUP),
                        ("SIGTERM", sending(signal.SIGTERM), -signal.SIGTERM),
                        ("SIGKILL", sending(signal.SIGKILL), -signal.SIGKILL)]
        else:
            emulator = common.binfmt_interpreter(common.COMMAND[0])
            if emulator:
                # Seen to leave the program running after Ctrl-C once in four runs there.
                self.skipTest(f"{common.COMMAND[0]} runs under {emulator}, which does not "
                              f"pass on Ctrl-C reliably")
            # Windows' exit code for a program that Ctrl-C ends, STATUS_CONTROL_C_EXIT,
            # of which wine's process gives its parent the lowest byte. A second Ctrl-C is
            # the same request, and ends the program no other way.
            control_c_exit = 0xC000013A & 0xFF
            endings = [("Ctrl-C", lambda terminal: terminal.type(b"\x03"), control_c_exit)] * 3
            endings += [("Ctrl-C twice", lambda terminal: terminal.type(b"\x03\x03"),
                         control_c_exit)]
        for name, end, expected_status in endings:
            with self.subTest(name):
                terminal = Terminal(self)
                iflag, oflag, cflag, lflag, *rest = terminal.settings()
                termios.tcsetattr(terminal.tty, termios.TCSANOW,
                                  [iflag, oflag, cflag, lflag | termios.NOFLSH, *rest])
                terminal.wait_for(ending_in(PROMPT[-1]))
                terminal.type(b"2147483647\r")
                terminal.wait_until(lambda: int(terminal.show("#{history_size}")) >= 2000,
                                    "2000 sentences")
                requested = time.monotonic()
                end(terminal)
                status = terminal.status()
                ended = time.monotonic() - requested
                self.assertEqual(status, expected_status)
                if common.PLATFORM is common.PLATFORMS["wine"]:
                    # The program has written out and ended itself, long before the bound
                    # after which the request's own thread would end it.
                    self.assertLess(ended, 1.0, "seconds from the request to the end")
                in_file = terminal.result_file().decode().splitlines()
                self.assertEqual(in_file, [str(p) for p in common.primes_below(
                    int(in_file[-1]) + 1)])
                # What the program wrote last may take tmux a moment to show.
                shown = []

                def shown_up_to_the_file():
                    # The terminal echoes the key, as ^C or ^\, amid a sentence.
                    screen = re.sub(r"\^[C\\]", "", "\n".join(terminal.lines(True)))
                    shown[:] = re.findall(f"^{SENTENCE}$", screen, re.MULTILINE)
                    return shown and shown[-1] in in_file[-2:]

                if expected_status == -signal.SIGKILL:
                    # At most a batch more: the sentences that fill the buffer's 8 KiB, and
                    # the one that went past it. What the program wrote, tmux shows once
                    # the screen stands still.
                    terminal.history_once_still()
                    shown_up_to_the_file()
                    collected = in_file[in_file.index(shown[-1]) + 1:]
                    self.assertLessEqual(len(sentences(map(int, collected))), 8192 + 512)
                else:
                    terminal.wait_until(shown_up_to_the_file, "the file's last line or the one before")
                self.assertGreaterEqual(len(shown), 2000)
                self.assertEqual(len(set(shown)), len(shown), "a sentence shown twice")
                # Wine's console draws only the last of the lines that scroll past between
                # two of its redraws, so there the screen may skip some.
                if common.PLATFORM is common.PLATFORMS["native"]:
                    self.assertEqual(in_file[:len(shown)], shown)


class CtrlCInEveryPhase(unittest.TestCase):
    def test_ctrl_c_ends_every_phase_with_its_own_status(self):
        # At the prompt, in the middle of a reply, in the search, and in the pause after a
        # whole run and after a bad reply: one end everywhere, Ctrl-C's own status, on
        # Windows its whole exit code, 0xC000013A, as a batch file sees it, whatever the
        # runtime's own default would give; the file as the run left it.
        wine = common.PLATFORM is common.PLATFORMS["wine"]
        command = common.COMMAND
        if wine:
            command = EXIT_CODE + ["exit_code.txt", common.windows_path(common.COMMAND[-1])]
        key_request = ending_in(common.PLATFORM.key_request)
        phases = [("at the prompt", b"", None, None),
                  ("in a reply", b"12", None, None),
                  ("in the search", b"2147483647\r", "2000 sentences", "some"),
                  ("in the pause", b"10\r", key_request, file_lines(primes_below(10))),
                  ("in the pause after a bad reply", b"abc\r", key_request, None)]
        for name, typed, wait, in_file in phases:
            with self.subTest(name):
                terminal = Terminal(self, command)
                terminal.wait_for(ending_in(PROMPT[-1]))
                terminal.type(typed)
                if wait == "2000 sentences":
                    terminal.wait_until(lambda: int(terminal.show("#{history_size}")) >= 2000,
                                        wait)
                elif wait:
                    terminal.wait_for(wait)
                    if not wine:
                        terminal.wait_for_single_key_mode()
                else:
                    time.sleep(0.3)
                terminal.type(b"\x03")
                if wine:
                    self.assertEqual(hex(terminal.exit_code()), hex(0xC000013A))
                else:
                    self.assertEqual(terminal.status(), -signal.SIGINT)
                path = os.path.join(terminal.directory, RESULT_FILE)
                if in_file == "some":
                    found = terminal.result_file().split()
                    self.assertEqual(found, [b"%d" % p for p in
                                             primes_below(int(found[-1]) + 1)])
                elif in_file:
                    self.assertEqual(terminal.result_file(), in_file)
                else:
                    self.assertFalse(os.path.exists(path), "the file was touched")


class CtrlCWhileAPipeWaits(unittest.TestCase):
    """Windows: Ctrl-C while standard output is a pipe that nobody reads. The run's thread
    waits in its write, which the handler gives up after the bound: a pipe of Windows' own
    lets it cancel the write, and the run ends itself with the file at what arrived; a
    write to a pipe of Linux's, as a Linux shell gives wine, cannot be cancelled, and the
    handler ends the program itself after the second bound. That end cannot know how much
    of the waiting write arrived: the file then holds whole lines, every prime whose
    sentence arrived, and at most that write's more."""

    def setUp(self):
        if common.PLATFORM is not common.PLATFORMS["wine"]:
            self.skipTest("Windows' console handler; a POSIX program ends by its signal, "
                          "as endings_test tries")

    def start(self, pipe, size=1000000000):
        """The program on a terminal, its output into the pipe, piped.txt what arrived; a
        pipe of Windows' own is closed once that many bytes are read."""
        program = common.windows_path(common.COMMAND[-1])
        # Wine takes Ctrl-C as the terminal's SIGINT to the whole job: the shell and the
        # pipe's reader must outlive it. A trapped signal is the default again for the
        # shell's commands.
        if pipe == "Windows'":
            # The reader reads nothing until the file "go" exists.
            command = ["sh", "-c", 'trap : INT; "$@" > piped.txt', "sh", *EXIT_CODE,
                       "exit_code.txt",
                       f"{common.windows_path(PIPE_READER[-1])} {size} {program} go"]
        else:
            command = ["sh", "-c", 'trap : INT; "$@" | { trap "" INT; '
                       'while [ ! -e go ]; do sleep 0.05; done; cat > piped.txt; }',
                       "sh", *EXIT_CODE, "exit_code.txt", program]
        terminal = Terminal(self, command)
        # The prompt goes into the pipe: the console shows nothing but the reply.
        terminal.type(b"100000000\r")
        terminal.wait_until(lambda: os.path.exists(os.path.join(terminal.directory,
                                                                RESULT_FILE)),
                            "the result file")
        time.sleep(1)
        return terminal

    def piped(self, terminal):
        with open(os.path.join(terminal.directory, "piped.txt"), "rb") as f:
            return f.read()

    def test_the_file_ends_at_what_arrived_or_at_most_a_write_ahead(self):
        for pipe in ["Windows'", "Linux's"]:
            with self.subTest(pipe=pipe):
                terminal = self.start(pipe)
                terminal.type(b"\x03")
                requested = time.monotonic()
                terminal.wait_until(lambda: not terminal.running("primzahlen.exe"),
                                    "the program's end")
                ended = time.monotonic() - requested
                open(os.path.join(terminal.directory, "go"), "w").close()
                self.assertEqual(hex(terminal.exit_code()), hex(0xC000013A))
                in_file, shown = terminal.result_file(), self.piped(terminal)
                if pipe == "Windows'":
                    self.assertLess(ended, 1.8, "seconds from Ctrl-C to the end")
                    common.assert_file_ends_at_the_sentences(self, in_file, shown)
                    continue
                self.assertLess(ended, 3.0, "seconds from Ctrl-C to the end")
                self.assertTrue(in_file.endswith(common.PLATFORM.eol), "a line cut in two")
                in_file = in_file.split()
                self.assertEqual(in_file, [b"%d" % p for p in primes_below(int(in_file[-1]) + 1)])
                arrived = common.shown_primes(shown)
                self.assertEqual([int(p) for p in in_file[:len(arrived)]], arrived)
                ahead = [int(p) for p in in_file[len(arrived):]]
                self.assertLessEqual(len(sentences(ahead)), 8192 + 512, "more than a write ahead")

    def test_a_request_while_the_last_batch_fails(self):
        # The reader of a pipe of Windows' own reads a little and goes away 0.3 s after
        # Ctrl-C, within the bound: the last batch fails, its message comes, and the end
        # is the request's. The file keeps the lines of the whole write that broke off,
        # which the reader may have got.
        terminal = self.start("Windows'", size=100)
        terminal.type(b"\x03")
        time.sleep(0.3)
        open(os.path.join(terminal.directory, "go"), "w").close()
        self.assertEqual(hex(terminal.exit_code()), hex(0xC000013A))
        terminal.wait_for(re.escape(common.messages(
            common.standard_output_error(common.READER_GONE)).decode().replace("\r", "")
            .rstrip()))
        in_file = terminal.result_file().split()
        self.assertEqual(in_file, [b"%d" % p for p in primes_below(int(in_file[-1]) + 1)])


class RequestsWhileTheOutputWaits(NativeTestCase):
    """One request ends a run whose output cannot go on: a terminal stopped with Ctrl-S,
    and a job stopped for its output in the background. The file then ends at what the
    terminal took."""

    def test_one_kill_ends_a_run_on_a_terminal_stopped_with_ctrl_s(self):
        # A request, and a stray alarm, which ends the program as a request does.
        for signal_number in [signal.SIGTERM, signal.SIGALRM]:
            with self.subTest(signal_number.name):
                terminal = Terminal(self)
                terminal.wait_for(ending_in(PROMPT[-1]))
                terminal.type(b"2147483647\r")
                terminal.wait_until(lambda: int(terminal.show("#{history_size}")) >= 2000,
                                    "2000 sentences")
                termios.tcflow(terminal.tty, termios.TCOOFF)
                self.addCleanup(termios.tcflow, terminal.tty, termios.TCOON)
                # The program's write waits, once the terminal's buffer is full.
                terminal.wait_until(lambda: list(terminal.processes().values()) == ["S"],
                                    "the program waiting for the terminal")
                time.sleep(0.5)
                os.kill(next(iter(terminal.processes())), signal_number)
                self.assertEqual(terminal.status(), -signal_number)
                termios.tcflow(terminal.tty, termios.TCOON)
                # The screen shows, once it stands still, what the terminal took: a sentence
                # whose line end it did not take leaves the cursor behind it, and was shown
                # where its prime and the blank after it are on the screen.
                screen = "\n".join(terminal.history_once_still())
                shown = re.findall(r"^(\d+) ", screen, re.MULTILINE)
                in_file = terminal.result_file().decode().split()
                self.assertGreaterEqual(len(shown), 2000)
                self.assertEqual(in_file[:len(shown)], shown)
                self.assertIn(len(in_file) - len(shown), (0, 1))

    def test_kill_ends_a_job_stopped_for_its_output(self):
        # With stty tostop, a job that writes to the terminal from the background stops;
        # bash's kill %1 continues it after the termination signal, and its last writes
        # must not stop it again.
        terminal = Terminal(self, JobControl.SHELLS["bash"], env={"PS1": "$ "})
        terminal.wait_for(r"\$$")
        terminal.type(b"stty tostop; " + shlex.join(common.COMMAND).encode() + b"\r")
        terminal.wait_for(ending_in(PROMPT[-1]))
        terminal.type(b"2147483647\r")
        terminal.wait_until(lambda: int(terminal.show("#{history_size}")) >= 2000,
                            "2000 sentences")
        terminal.type(b"\x1a")
        terminal.wait_until(lambda: terminal.stopped() and terminal.lines()[-1] == "$",
                            "the job stopped")
        job = terminal.stopped()
        terminal.type(b"kill %1\r")
        terminal.wait_until(lambda: job[0] not in terminal.processes(), "the job's end")
        in_file = terminal.result_file()
        self.assertTrue(in_file.endswith(b"\n"))
        self.assertEqual(in_file.split(), [b"%d" % p for p in
                                           primes_below(int(in_file.split()[-1]) + 1)])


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
    global TMUX
    if sys.argv[1:2] == ["--hold"]:
        hold(sys.argv[2], sys.argv[3], sys.argv[4], sys.argv[5:])
        return
    parser = argparse.ArgumentParser()
    parser.add_argument("--tmux", default=TMUX)
    parser.add_argument("--pipe-reader")
    parser.add_argument("--exit-code")
    args, rest = common.parse_arguments(parser)
    TMUX = args.tmux
    if args.pipe_reader:
        PIPE_READER[:] = common.COMMAND[:-1] + [args.pipe_reader]
        EXIT_CODE[:] = common.COMMAND[:-1] + [args.exit_code]
    unittest.main(argv=[sys.argv[0]] + rest, verbosity=2)


if __name__ == "__main__":
    main()
