#!/usr/bin/env python3
"""Times the Windows program on wine's consoles as a person at them has it: the reply typed,
the sentences shown on the console, the pause ended with a key.

Usage: windows_console.py [--wine WINE] [--limit N] [--file-limit N] [--runs N]
                          [--consoles {pane,window,file} ...] PROGRAM
       windows_console.py --pause-gap [--wine WINE] [--limit N] [--runs N]
                          [--beside WINE PROGRAM] PROGRAM

Two consoles, taken in turns, --runs times each (3 by default), to --limit (10^7 by
default; or the largest limit, 2147483647):

- pane: a pane of 80 columns and 24 rows in a detached session of tmux, on a tmux server of
  this script's own, in which the program is started with `wine PROGRAM`. Wine draws its
  console on the terminal there. The reply is typed once the console has set the terminal to
  raw keys; the run is timed from the moment the result file appears (the program creates it
  once it has the reply) to the closing note on the screen, read every 0.05 s.
- window: wine's own console window, `wine wineconsole PROGRAM`, on an X server of this
  script's own (Xvfb), the reply typed into the window with xdotool. The run is timed from
  the moment the result file appears to the start of the command interpreter that the
  program starts for its pause once the closing note has been written, looked for every
  0.05 s among the processes of this script's wine prefix.
- file: for a yardstick, the output in a file, as `primzahlen > ausgabe.txt` typed in the
  command interpreter has it: `wine cmd /c "PROGRAM > ausgabe.txt"` in such a pane, to
  --file-limit (10^8 by default), the reply typed as above (the console shows its digits).
  The run is timed from the moment the result file appears to the end of the command. The
  file must begin with the prompt's first line and then "Limit: " and the first sentence.

Each run has a fresh working directory; its status must be 0 and its result file the primes
below the limit, checked against a sieve. Wine runs in a prefix of its own in a temporary
directory (WINEDEBUG=-all), set up by `wineboot --init` and one run to 10 on each console,
which are not counted. The script prints each run, the medians and the time that the
largest limit's 105,097,563 sentences would take at the median's pace; it ends everything
it started (the wine server of its prefix, tmux, Xvfb) and removes the temporary directory.
Needs tmux, and for the window Xvfb and xdotool (Debian: tmux, xvfb, xdotool).

With --pause-gap the script times instead what a key pressed after the closing note meets:
in such a pane, to --limit (10 by default with this option), the time from the closing note
on the screen to the pause's request there, the screen read as fast as tmux gives it (every
few milliseconds; the script prints how often). With --beside, a second program under its
own wine (the 64-bit one under wine64, say), in a prefix of its own, takes turns with the
first. Each run is checked as above, and one run of each to 10 is not counted.
"""
import argparse
import contextlib
import math
import os
import platform
import shutil
import signal
import statistics
import subprocess
import sys
import tempfile
import time

from run_benchmarks import in_raw_mode

LARGEST_LIMIT = 2_147_483_647
LARGEST_LIMIT_PRIMES = 105_097_563
# Up to this limit a run's file is checked against a sieve, byte for byte; at the largest
# limit by its count of lines.
SIEVE_UP_TO = 100_000_000
PANE_COLUMNS, PANE_ROWS = 80, 24
CLOSING_NOTE = "Primzahlen in Datei 'Primzahlen.txt' geschrieben"
PROMPT_LINE = (b"Bitte geben sie das Limit an, bis wohin die Primzahlen berechnet werden "
               b"sollen")
# The command interpreter's request in the pause, in the prefix's language.
KEY_REQUESTS = ("Press any key", "Druecken Sie", "Drücken Sie")
POLL = 0.05
# Between two reads of the screen in the measure of the pause's gap, in seconds, beside the
# time that a read takes.
GAP_POLL = 0.001
# The longest that a run may take, and that the script waits for anything else, in
# seconds.
TIMEOUT = 1800
WAIT = 120


def expected_file(limit):
    """The result file of a run on Windows: the primes from 3 to one below the limit, one a
    line, each ended by carriage return and line feed."""
    sieve = bytearray([1]) * max(limit, 2)
    sieve[0:2] = b"\0\0"
    for i in range(2, math.isqrt(limit - 1) + 1):
        if sieve[i]:
            sieve[i * i::i] = bytes(len(range(i * i, limit, i)))
    return b"".join(b"%d\r\n" % n for n in range(3, limit) if sieve[n])


def to_windows_path(path):
    """The path as a Windows program under wine finds it, on drive Z:."""
    return "Z:" + path.replace("/", "\\")


def wait_for(condition, what, step=POLL, timeout=WAIT):
    """What the condition gives first that is true, asked every step seconds."""
    deadline = time.monotonic() + timeout
    while True:
        found = condition()
        if found:
            return found
        if time.monotonic() > deadline:
            raise SystemExit(f"{what}: not within {timeout} s")
        time.sleep(step)


def prefix_of(console):
    """The wine prefix of a console: one for wine's console window, one for the consoles
    that wine draws on a terminal."""
    return "window" if console == "window" else "terminal"


class Measure:
    """The temporary directory, a wine prefix in it for each console, and what the script
    starts there. Each console has a prefix of its own: wine's desktop process, which a
    prefix's server keeps for all its programs, draws windows only where the first program
    had an X display."""

    def __init__(self, wine, consoles):
        self.wine = wine
        self.root = tempfile.mkdtemp(prefix="primzahlen-windows-console-")
        self.env = dict(os.environ, WINEDEBUG="-all")
        self.env.pop("DISPLAY", None)
        self.prefixes = {prefix_of(console): os.path.join(self.root,
                                                          f"prefix-{prefix_of(console)}")
                         for console in consoles}
        beside = os.path.join(os.path.dirname(os.path.abspath(wine)), "wineserver")
        self.wineserver = beside if os.path.exists(beside) else "wineserver"
        self.tmux_socket = os.path.join(self.root, "tmux")
        self.xvfb = None
        self.display = None
        self.runs = 0

    def __enter__(self):
        return self

    def __exit__(self, *exception):
        # The server of a prefix ends every wine process that runs in it.
        for prefix in self.prefixes.values():
            if os.path.exists(prefix):
                subprocess.run([self.wineserver, "-k"],
                               env=dict(self.env, WINEPREFIX=prefix),
                               stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        self.end_tmux()
        if self.xvfb:
            self.xvfb.terminate()
            self.xvfb.wait()
        shutil.rmtree(self.root)

    def set_up_wine(self):
        for prefix in self.prefixes.values():
            env = dict(self.env, WINEPREFIX=prefix)
            subprocess.run([self.wine, "wineboot", "--init"], env=env, check=True,
                           stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
            # One server for all runs, so that none starts while the last one's is ending.
            subprocess.run([self.wineserver, "-w"], env=env, check=True)
            subprocess.run([self.wineserver, "-p"], env=env, check=True)

    def start_x_server(self):
        read, write = os.pipe()
        self.xvfb = subprocess.Popen(["Xvfb", "-displayfd", str(write), "-screen", "0",
                                      "1280x1024x24", "-nolisten", "tcp"],
                                     pass_fds=[write], stdout=subprocess.DEVNULL,
                                     stderr=subprocess.DEVNULL)
        os.close(write)
        with os.fdopen(read) as number:
            self.display = ":" + number.readline().strip()
        if self.display == ":":
            raise SystemExit("Xvfb did not start")

    def work_directory(self):
        self.runs += 1
        directory = os.path.join(self.root, f"run{self.runs}")
        os.mkdir(directory)
        return directory

    # The console in a pane of tmux.

    def tmux(self, *arguments):
        return subprocess.run(["tmux", "-S", self.tmux_socket, "-f", "/dev/null",
                               *arguments], check=True, stdout=subprocess.PIPE,
                              stdin=subprocess.DEVNULL).stdout.decode(errors="replace")

    def screen(self):
        return self.tmux("capture-pane", "-p", "-t", "bench")

    def raw_mode(self):
        return in_raw_mode(self.tmux("display", "-p", "-t", "bench", "#{pane_tty}").strip())

    def end_tmux(self):
        subprocess.run(["tmux", "-S", self.tmux_socket, "kill-server"],
                       stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)

    @contextlib.contextmanager
    def in_pane(self, command):
        """The command in the pane, in a fresh working directory: yields the directory and
        the file that the command's status goes to when it ends; tmux ends after."""
        work = self.work_directory()
        status = os.path.join(self.root, f"status{self.runs}")
        self.tmux("new-session", "-d", "-s", "bench", "-x", str(PANE_COLUMNS), "-y",
                  str(PANE_ROWS), "-c", work,
                  "-e", f"WINEPREFIX={self.prefixes['terminal']}", "-e", "WINEDEBUG=-all",
                  "--", "sh", "-c", '"$@"; echo $? > "$0"', status, *command)
        try:
            yield work, status
        finally:
            self.end_tmux()

    def end_the_pause(self, status):
        """Ends the pause with a key, once it has asked, and waits for the program's end."""
        self.tmux("send-keys", "-t", "bench", "x")
        wait_for(lambda: os.path.exists(status), "the end of the run")

    def type_reply(self, work, limit):
        """Types the reply once the console takes keys; returns the moment the program has
        it, when its result file appears."""
        wait_for(self.raw_mode, "the console's raw keys")
        self.tmux("send-keys", "-t", "bench", "-l", str(limit))
        self.tmux("send-keys", "-t", "bench", "Enter")
        return wait_for(lambda: os.path.exists(os.path.join(work, "Primzahlen.txt"))
                        and time.monotonic(), "the result file", step=0.005)

    def run_to_file(self, program, limit):
        with self.in_pane([self.wine, "cmd", "/c",
                           f"{to_windows_path(program)} > ausgabe.txt"]) as (work, status):
            started = self.type_reply(work, limit)
            wait_for(lambda: os.path.exists(status), "the end of the run", timeout=TIMEOUT)
            seconds = time.monotonic() - started
        with open(os.path.join(work, "ausgabe.txt"), "rb") as f:
            start = f.read(200)
        if not start.startswith(PROMPT_LINE + b"\r\nLimit: 3 ist eine Primzahl\r\n"):
            raise SystemExit(f"ausgabe.txt begins with {start!r}")
        with open(status) as f:
            return work, int(f.read()), seconds

    def run_in_pane(self, program, limit):
        with self.in_pane([self.wine, program]) as (work, status):
            wait_for(lambda: self.screen().rstrip().endswith("Limit:"), "the prompt")
            started = self.type_reply(work, limit)
            wait_for(lambda: CLOSING_NOTE in self.screen(), "the closing note",
                     timeout=TIMEOUT)
            seconds = time.monotonic() - started
            wait_for(lambda: any(request in self.screen() for request in KEY_REQUESTS),
                     "the key request")
            self.end_the_pause(status)
        with open(status) as f:
            return work, int(f.read()), seconds

    def run_pause_gap(self, program, limit):
        """The program in the pane to the limit; returns its directory, its status, the
        time from the closing note on the screen to the pause's request, and the times
        between the reads of the screen."""
        with self.in_pane([self.wine, program]) as (work, status):
            wait_for(lambda: self.screen().rstrip().endswith("Limit:"), "the prompt")
            wait_for(self.raw_mode, "the console's raw keys")
            self.tmux("send-keys", "-t", "bench", "-l", str(limit))
            self.tmux("send-keys", "-t", "bench", "Enter")
            reads, noted = [], None
            deadline = time.monotonic() + TIMEOUT
            while time.monotonic() < deadline:
                screen = self.screen()
                reads.append(time.monotonic())
                if noted is None and CLOSING_NOTE in screen:
                    noted = reads[-1]
                if noted is not None and any(request in screen for request in KEY_REQUESTS):
                    break
                time.sleep(GAP_POLL)
            else:
                raise SystemExit(f"the closing note and the key request: not within "
                                 f"{TIMEOUT} s")
            gap = reads[-1] - noted
            self.end_the_pause(status)
        with open(status) as f:
            return work, int(f.read()), gap, [b - a for a, b in zip(reads, reads[1:])]

    # Wine's console window on Xvfb.

    def xdotool(self, *arguments):
        return subprocess.run(["xdotool", *arguments], check=True, stdout=subprocess.PIPE,
                              env=self.window_env(), timeout=60).stdout.decode()

    def window_env(self):
        return dict(self.env, WINEPREFIX=self.prefixes["window"], DISPLAY=self.display)

    def key(self, window):
        """Presses a key in the window, while there is one."""
        for command in [["windowfocus", "--sync", window], ["key", "x"]]:
            subprocess.run(["xdotool", *command], env=self.window_env(),
                           stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, timeout=60)
        return False

    def pause_started(self):
        """Whether a command interpreter runs in this script's prefix: the one that the
        program starts for its pause."""
        for pid in os.listdir("/proc"):
            try:
                with open(f"/proc/{pid}/cmdline", "rb") as f:
                    command = f.read()
                if b"cmd.exe" not in command.split(b"\0")[0].lower():
                    continue
                with open(f"/proc/{pid}/environ", "rb") as f:
                    prefix = self.prefixes["window"]
                    if f"WINEPREFIX={prefix}".encode() in f.read().split(b"\0"):
                        return True
            except OSError:
                continue
        return False

    def run_in_window(self, program, limit):
        work = self.work_directory()
        console = subprocess.Popen([self.wine, "wineconsole", program], cwd=work,
                                   env=self.window_env(),
                                   stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        try:
            window = wait_for(lambda: subprocess.run(
                ["xdotool", "search", "--name", "primzahlen.exe"], stdout=subprocess.PIPE,
                env=self.window_env()).stdout.split(), "the window", step=0.2)[0]
            window = window.decode()
            self.geometry = self.xdotool("getwindowgeometry", window).split("\n")[2].strip()
            self.xdotool("windowfocus", "--sync", window)
            self.xdotool("type", "--delay", "20", str(limit))
            self.xdotool("key", "Return")
            started = wait_for(lambda: os.path.exists(os.path.join(work, "Primzahlen.txt"))
                               and time.monotonic(), "the result file", step=0.005)
            wait_for(self.pause_started, "the pause", timeout=TIMEOUT)
            seconds = time.monotonic() - started
            # A key that comes before the command interpreter reads is taken all the same;
            # one more each second, should one be lost.
            wait_for(lambda: self.key(window) or console.poll() is not None,
                     "the end of the run", step=1)
        finally:
            if console.poll() is None:
                console.kill()
            status = console.wait()
        return work, status, seconds


def checked(run, expected):
    """The run's seconds, once its status and its file are right: the file is the expected
    bytes, or holds the expected count of lines."""
    work, status, seconds = run
    if status != 0:
        raise SystemExit(f"a run ended with status {status}")
    with open(os.path.join(work, "Primzahlen.txt"), "rb") as f:
        if isinstance(expected, int):
            lines = sum(block.count(b"\n") for block in iter(lambda: f.read(1 << 20), b""))
            right = lines == expected
        else:
            right = f.read() == expected
    if not right:
        raise SystemExit("a run's Primzahlen.txt is not the primes below the limit")
    shutil.rmtree(work)
    return seconds


def expected_of(limit):
    """What a run's file must be, as checked() takes it, and the count of its primes."""
    if limit <= SIEVE_UP_TO:
        expected = expected_file(limit)
        return expected, expected.count(b"\n")
    if limit == LARGEST_LIMIT:
        return LARGEST_LIMIT_PRIMES, LARGEST_LIMIT_PRIMES
    raise SystemExit(f"a limit of at most {SIEVE_UP_TO:,}, or {LARGEST_LIMIT}, please")


def run_pause_gaps(programs, limit, runs):
    """The pause's gap of each program, given as (wine, program), in turns."""
    print(f"{platform.node()}: {os.cpu_count()} processors, load average "
          f"{os.getloadavg()[0]:.2f} at the start; " + ", ".join(
              f"{wine}: " + subprocess.run([wine, "--version"], stdout=subprocess.PIPE,
                                           text=True).stdout.strip()
              for wine, _ in programs))
    expected = {n: expected_of(n)[0] for n in {10, limit}}
    gaps = {index: [] for index in range(len(programs))}
    between_reads = []
    for ending in [signal.SIGTERM, signal.SIGHUP]:
        signal.signal(ending, lambda number, frame: sys.exit(f"ended by signal {number}"))
    with contextlib.ExitStack() as stack:
        measures = [stack.enter_context(Measure(wine, ["pane"])) for wine, _ in programs]
        for measure in measures:
            measure.set_up_wine()
        for measure, (_, program) in zip(measures, programs):
            work, status, _, _ = measure.run_pause_gap(program, 10)
            checked((work, status, None), expected[10])
        for number in range(1, runs + 1):
            for index, (measure, (wine, program)) in enumerate(zip(measures, programs)):
                work, status, gap, reads = measure.run_pause_gap(program, limit)
                checked((work, status, gap), expected[limit])
                gaps[index].append(gap)
                between_reads += reads
                print(f"run {number}, {program} under {wine}: {gap * 1000:.0f} ms",
                      flush=True)
    print(f"load average {os.getloadavg()[0]:.2f} at the end; the screen read every "
          f"{statistics.median(between_reads) * 1000:.1f} ms (median; "
          f"{min(between_reads) * 1000:.1f} to {max(between_reads) * 1000:.1f})\n")
    print(f"From the closing note to the pause's request on the screen, to {limit:,}, "
          f"{runs} runs each in turns:")
    for index, (wine, program) in enumerate(programs):
        ms = [gap * 1000 for gap in gaps[index]]
        print(f"{program} under {wine}: min {min(ms):.0f} ms, median "
              f"{statistics.median(ms):.0f} ms, max {max(ms):.0f} ms")


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n")[0])
    parser.add_argument("program")
    parser.add_argument("--wine", default="wine")
    parser.add_argument("--limit", type=int)
    parser.add_argument("--file-limit", type=int, default=100_000_000)
    parser.add_argument("--runs", type=int, default=3)
    parser.add_argument("--consoles", nargs="+", choices=["pane", "window", "file"],
                        default=["pane", "window"])
    parser.add_argument("--pause-gap", action="store_true",
                        help="time from the closing note to the pause's request in the pane")
    parser.add_argument("--beside", nargs=2, metavar=("WINE", "PROGRAM"),
                        help="with --pause-gap: a second program, in turns with the first")
    args = parser.parse_args()
    program = os.path.abspath(args.program)
    if args.pause_gap:
        programs = [(args.wine, program)]
        if args.beside:
            programs.append((args.beside[0], os.path.abspath(args.beside[1])))
        run_pause_gaps(programs, args.limit or 10, args.runs)
        return
    if args.beside:
        parser.error("--beside goes with --pause-gap")
    if args.limit is None:
        args.limit = 10_000_000
    limits = {console: args.file_limit if console == "file" else args.limit
              for console in args.consoles}
    expected = {limit: expected_of(limit) for limit in {10, *limits.values()}}
    print(f"{platform.node()}: {os.cpu_count()} processors, load average "
          f"{os.getloadavg()[0]:.2f} at the start; "
          + subprocess.run([args.wine, "--version"], stdout=subprocess.PIPE,
                           text=True).stdout.strip())
    times = {console: [] for console in args.consoles}
    # Ended from outside, the script still ends what it started.
    for ending in [signal.SIGTERM, signal.SIGHUP]:
        signal.signal(ending, lambda number, frame: sys.exit(f"ended by signal {number}"))
    with Measure(args.wine, args.consoles) as measure:
        measure.set_up_wine()
        if "window" in args.consoles:
            measure.start_x_server()
        runners = {"pane": measure.run_in_pane, "window": measure.run_in_window,
                   "file": measure.run_to_file}
        for console in args.consoles:
            checked(runners[console](program, 10), expected[10][0])
        for number in range(1, args.runs + 1):
            for console in args.consoles:
                file, primes = expected[limits[console]]
                seconds = checked(runners[console](program, limits[console]), file)
                times[console].append(seconds)
                print(f"run {number}, {console}: {seconds:.2f} s, "
                      f"{primes / seconds:,.0f} sentences a second", flush=True)
        if "window" in args.consoles:
            print(f"the window: {measure.geometry}")
    print(f"load average {os.getloadavg()[0]:.2f} at the end\n")
    print(f"Medians of {args.runs} runs (range):")
    for console, seconds in times.items():
        primes = expected[limits[console]][1]
        median = statistics.median(seconds)
        rate = primes / median
        print(f"{console:<7} to {limits[console]:,} ({primes:,} primes): {median:.2f} s "
              f"({min(seconds):.2f} to {max(seconds):.2f}), {rate:,.0f} sentences a "
              f"second; the largest limit's {LARGEST_LIMIT_PRIMES:,} at that pace: "
              f"{LARGEST_LIMIT_PRIMES / rate / 60:.1f} minutes")


if __name__ == "__main__":
    main()
