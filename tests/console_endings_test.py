#!/usr/bin/env python3
"""The ways a run at a console ends early: Ctrl-C in every phase, a request during the
search, while the terminal's output stands still, and, on Windows, while standard output
is a pipe that nobody reads; and what the file holds after each.

Usage: console_endings_test.py [--tmux TMUX] [--platform wine] [--pipe-reader READER
       --exit-code EXIT_CODE] COMMAND..., as at_a_terminal.py says.
"""
import os
import re
import shlex
import signal
import termios
import time
import unittest

import at_a_terminal
import common
from at_a_terminal import Terminal, ending_in
from common import (file_lines, NativeTestCase, primes_below, PROMPT, RESULT_FILE, SENTENCE,
                    sentences)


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
                    # At most a batch more: the sentences that fill the buffer, and the one
                    # that went past it. What the program wrote, tmux shows once
                    # the screen stands still.
                    terminal.history_once_still()
                    shown_up_to_the_file()
                    collected = in_file[in_file.index(shown[-1]) + 1:]
                    self.assertLessEqual(len(sentences(map(int, collected))),
                                         common.BATCH_SIZE + common.LONGEST_TEXT)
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
            command = at_a_terminal.EXIT_CODE + ["exit_code.txt", common.windows_path(common.COMMAND[-1])]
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
            command = ["sh", "-c", 'trap : INT; "$@" > piped.txt', "sh", *at_a_terminal.EXIT_CODE,
                       "exit_code.txt",
                       f"{common.windows_path(at_a_terminal.PIPE_READER[-1])} {size} {program} go"]
        else:
            command = ["sh", "-c", 'trap : INT; "$@" | { trap "" INT; '
                       'while [ ! -e go ]; do sleep 0.05; done; cat > piped.txt; }',
                       "sh", *at_a_terminal.EXIT_CODE, "exit_code.txt", program]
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
                self.assertLessEqual(len(sentences(ahead)), common.BATCH_SIZE + common.LONGEST_TEXT,
                                     "more than a write ahead")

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
        terminal = Terminal(self, at_a_terminal.SHELLS["bash"], env={"PS1": "$ "})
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


if __name__ == "__main__":
    at_a_terminal.main()
