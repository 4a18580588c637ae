#!/usr/bin/env python3
"""The dialogue at a terminal, as a person at the keyboard has it: the prompt, the reply
typed, piped or ended by Ctrl-D, a long line pasted, keys typed during the run, the
sentences, the closing note and the wait for a key, on every platform.

Usage: dialogue_test.py [--tmux TMUX] [--platform wine] [--pipe-reader READER
       --exit-code EXIT_CODE] COMMAND..., as at_a_terminal.py says.
"""
import shlex
import time
import unittest

import at_a_terminal
import common
from at_a_terminal import Terminal, ending_in
from common import (BAD_REPLY, CLOSING_NOTE, file_lines, NativeTestCase, primes_below, PROMPT,
                    sentence)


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
            shell = at_a_terminal.SHELLS["bash"]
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


if __name__ == "__main__":
    at_a_terminal.main()
