#!/usr/bin/env python3
"""Standard output in batches, as the system sees the program's writes (strace on Linux,
wine's relay trace on Windows): whole buffers to a pipe, batches at the interval to a
terminal, also a slow one, slow primes soon after they are found, each message in one
write.

Usage: output_batches_test.py [--platform wine] --holder HOLD_FILE [--pipe-reader READER]
       COMMAND..., as end_to_end.py says.
"""
import collections
import os
import re
import subprocess
import tempfile
import threading
import unittest

import common
import end_to_end
from common import (BAD_REPLY, console_after_search, file_lines, lines, messages, primes_below,
                    prompt, RESULT_FILE, sentences)
from end_to_end import (drain)


class Batches(common.StraceTestCase):
    """What the program asks of the system, as strace sees it: standard output written in
    whole buffers to a pipe and in batches to a terminal, and each message in one
    write."""

    native_only = "native only: strace sees the system calls of Linux"

    def writes(self, reply, stdout, expect_status, timed=False, faults=lambda directory: [],
               delay=0.0):
        """Runs the program under strace, with the options that faults(directory) gives;
        returns the sizes of its writes by descriptor, or with timed, each write as its
        size, start and end in seconds, the end of a write that strace delayed by its
        return that delay later, as the program saw it."""
        with tempfile.TemporaryDirectory() as directory, \
                tempfile.NamedTemporaryFile() as log:
            status = subprocess.run(["strace", "-f", "-qq", "-ttt", "-T", "-e", "trace=write",
                                     "-e", "signal=none", "-o", log.name, *faults(directory)] +
                                    common.COMMAND,
                                    input=reply, stdout=stdout, stderr=subprocess.DEVNULL,
                                    cwd=directory, timeout=120,
                                    env=self.ENVIRONMENT).returncode
            self.assertEqual(status, expect_status)
            calls = re.findall(
                rb"([\d.]+) write\((\d+), .*\) += (-?\d+) (\(DELAYED\) )?<([\d.]+)>",
                log.read())
        sizes = collections.defaultdict(list)
        for start, descriptor, size, delayed, duration in calls:
            end = float(start) + float(duration) + (delay if delayed else 0.0)
            sizes[int(descriptor)].append((int(size), float(start), end) if timed else
                                          int(size))
        return sizes

    def test_a_pipe_gets_whole_buffers(self):
        primes = primes_below(100000)
        with tempfile.TemporaryFile() as stdout:
            sizes = self.writes(b"100000\n", stdout, 0)
        total = len(console_after_search(primes))
        self.assertEqual(sum(sizes[1]), total)
        # The prompt, then the sentences in blocks of 4 KiB or more, and the rest.
        self.assertLessEqual(len(sizes[1]), 1 + total // 4096 + 1)

    def terminal_writes(self, limit, faults, delay):
        """Runs the program with a terminal as standard output, under strace with the
        options that faults(directory, terminal's path) gives, which delay writes by the
        delay; returns the terminal's writes, timed, after checking that they hold every
        sentence."""
        master, terminal = os.openpty()
        self.addCleanup(os.close, master)
        reader = threading.Thread(target=drain, args=(master,), daemon=True)
        reader.start()
        path = os.ttyname(terminal)
        try:
            writes = self.writes(b"%d\n" % limit, terminal, 0, timed=True,
                                 faults=lambda directory: faults(directory, path),
                                 delay=delay)[1]
        finally:
            os.close(terminal)
        # With the line end that the prompt gets, as the terminal showed no reply from
        # the pipe.
        self.assertEqual(sum(size for size, _, _ in writes),
                         len(console_after_search(primes_below(limit))) + len(lines("")))
        return writes

    def test_a_terminal_gets_the_sentences_in_batches(self):
        # Between the prompt and the last two writes (the last sentences, then the closing
        # note), a write goes out only with a full buffer or the interval since the last
        # write's end passed; also where the terminal is slow to take a write, longer than
        # the interval (only the first writes, which keeps the run short should each
        # sentence go out alone).
        slow_terminal = ["-e", "inject=write:delay_exit=30000:when=2..30"]
        cases = [(30, lambda directory, terminal: [], 0.0),
                 (100000, lambda directory, terminal: [], 0.0),
                 (100000, lambda directory, terminal: ["-P", terminal] + slow_terminal, 0.03)]
        for limit, faults, delay in cases:
            with self.subTest(limit=limit, options=faults("", "TERMINAL")):
                writes = self.terminal_writes(limit, faults, delay)
                for (_, _, last_end), (size, start, _) in zip(writes[1:-3], writes[2:-2]):
                    self.assertTrue(size >= common.BATCH_SIZE or
                                    start - last_end >= 0.95 * common.CONSOLE_INTERVAL,
                                    f"{size} bytes {start - last_end:.4f} s after the last write")

    def test_a_terminal_gets_slow_primes_soon_after_they_are_found(self):
        # Each line of the file takes 5 ms: a batch goes out about the interval after the
        # last one, not a second later or at the end. The median, so that a machine busy
        # for a moment does not fail the test.
        def slow_file(directory, terminal):
            return ["-P", os.path.join(directory, RESULT_FILE), "-P", terminal,
                    "-e", "inject=write:delay_exit=5000"]

        writes = self.terminal_writes(2000, slow_file, 0.005)
        gaps = [start - last_end for (_, _, last_end), (_, start, _) in
                zip(writes[1:-3], writes[2:-2])]
        self.assertGreater(len(gaps), 10, "the sentences came in a few large batches")
        self.assertLess(sorted(gaps)[len(gaps) // 2], 0.06, f"gaps: {gaps}")

    def test_each_message_is_one_write(self):
        with tempfile.TemporaryFile() as stdout:
            sizes = self.writes(b"abc\n", stdout, 1)
        self.assertEqual(sizes[2], [len(messages(BAD_REPLY))])


class WindowsWrites(unittest.TestCase):
    """What the program asks of Windows, as wine's relay trace shows it: standard output in
    whole buffers, the prompt first, and each line of the file in one write. The program
    writes both itself, past the C runtime, so that nothing waits in a buffer of the
    runtime, which Windows' ending of the program on Ctrl-C would write out again."""

    WRITE_CALL = re.compile(r"^(\w+):Call KERNEL32\.WriteFile\(([0-9a-f]+),[0-9a-f]+,([0-9a-f]+),",
                            re.MULTILINE)

    def test_writes_the_output_in_whole_buffers_and_each_line_at_once(self):
        if common.PLATFORM is not common.PLATFORMS["wine"]:
            self.skipTest("the calls are counted through wine's relay trace")
        primes = primes_below(30)
        with tempfile.TemporaryDirectory() as directory, \
                tempfile.TemporaryFile() as stdout, tempfile.TemporaryFile() as trace:
            status = subprocess.run(common.COMMAND, input=b"30\n", stdout=stdout, stderr=trace,
                                    cwd=directory, timeout=120,
                                    env=dict(os.environ, WINEDEBUG="+relay")).returncode
            stdout.seek(0)
            trace.seek(0)
            self.assertEqual(stdout.read(), console_after_search(primes))
            self.assertEqual(status, 0)
            calls = [(thread, handle, int(size, 16)) for thread, handle, size in
                     self.WRITE_CALL.findall(trace.read().decode("ascii", "replace"))]
        # The prompt's write names the program's thread and standard output's handle;
        # wine's own processes write too, from other threads.
        prompt_calls = [call for call in calls if call[2] == len(prompt())]
        self.assertTrue(prompt_calls, "no write of the prompt in the trace")
        thread, output, _ = prompt_calls[0]
        to_output = [size for t, handle, size in calls if t == thread and handle == output]
        to_file = [size for t, handle, size in calls if t == thread and handle != output]
        # The sentences go out before the file is closed, so that the file can still be cut
        # back should they not arrive; the closing note after it.
        self.assertEqual(to_output, [len(prompt()), len(sentences(primes)),
                                     len(console_after_search(primes)) - len(prompt()) -
                                     len(sentences(primes))])
        self.assertEqual(to_file, [len(file_lines([p])) for p in primes])


if __name__ == "__main__":
    end_to_end.main()
