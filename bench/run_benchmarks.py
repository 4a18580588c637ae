#!/usr/bin/env python3
"""Runs the benchmarks: the search alone, and whole runs of primzahlen against the output alone;
or, with --console, the program on a console.

Usage: run_benchmarks.py --search BENCHMARK --program PRIMZAHLEN --reference OUTPUT_ONLY
                         --top-search TOP_SEARCH [--time GNU_TIME] [--runs N]
                         [--repetitions N] [--whole-range]
                         [--windows-top-search TOP_SEARCH_EXE --wine WINE]
       run_benchmarks.py --console --program PRIMZAHLEN [--runs N] [--terminal-limit N] [--cat]
                         [--write-count-limits N...] [--strace STRACE] [--tmux TMUX]
                         [--windows-program PRIMZAHLEN_EXE --wine WINE64
                          [--wine-limits N...]]

The search alone is Google Benchmark's list_primes_counting; its times give the growth
exponent of the search, fitted by least squares on a log-log scale. The same benchmark
times the search on each vector unit that the processor has against the integer
remainder: to 10^7, for the
10^5 candidates below 2^31, and for 32 slices of 20,000 candidates spread evenly over the
whole range, from which it estimates the search to 2^31 - 1; and it names the unit that the
program chooses. A whole run is the
program started in a fresh directory with the limit on standard input and standard output
on /dev/null; its cost is the CPU time (user and system) and the peak memory that the
kernel accounts for the process, as GNU time reports them. The reference writes the same
bytes from primes computed up front, so the ratio of the two is what the search adds to
what the output costs anyway. GNU time gives seconds to two decimals, so a ratio is shown
only where both runs take a tenth of a second or more. With --whole-range, the whole runs
end with the largest limit, 2147483647, once each: it takes minutes.

Last, the search of a prime at the top against the output of a prime, on each vector unit:
top_search times the search of the 10^5 candidates below 2^31 - 1 per prime found (CPU
time, median of its runs taken in turns), and the output of a prime is the CPU time of the output alone
at the limit 10^7 (its sieve included) per prime listed. With --windows-top-search, the
Windows program's top_search runs under wine beside the native one; that compares the two
only where the machine runs the Windows program's code itself, not under an emulator.

The console measure runs the program in a terminal: a pane of 120 columns and 40 rows in a
detached session of tmux, on a tmux server of its own, each run in a session and a fresh
working directory of its own. In the pane this script starts the program with the limit
piped to its standard input, so that standard output alone is the terminal and the program
does not pause, and times it from its start to its end; tmux's own start is not counted.
The same run with standard output on /dev/null, in a pane all the same, is the yardstick:
the two are taken in turns, and the ratio of their median wall times is what the terminal
costs. Beside it stands the ratio of the program's own CPU time, user and system, which
leaves out the time spent waiting for the terminal and for the processor. With --cat, a
third run in each turn is `cat` of the same sentences, written to a file beforehand, into
such a pane: the terminal's own cost of those bytes, which no program that writes them can
undercut. In another such run strace counts the writes: those to standard output, the
terminal, and all of them, the result file's included. With --windows-program, the Windows
program runs under wine in such a pane, on the console that wine gives it there, with its
standard input the terminal as a person would have it: the reply is typed into the pane,
and the time from the reply to the closing note on the screen gives the sentences a second,
the primes listed over that time. The pause is then ended with a key. Wall times of a
shared machine scatter: the measure gives the range beside each median.
"""
import argparse
import functools
import json
import math
import os
import re
import resource
import shutil
import statistics
import subprocess
import sys
import tempfile
import termios
import time

WHOLE_RUN_LIMITS = [1000, 100_000, 1_000_000, 4_000_000, 10_000_000]
# The whole run whose output alone gives the output of a prime.
OUTPUT_LIMIT = 10_000_000
LARGEST_LIMIT = 2_147_483_647
# The slices of the whole range: 32 of 20,000 candidates, out of the candidates from 3 to
# 2^31 - 2.
SLICES = "whole range in 32 slices"
SLICED_FRACTION = 32 * 20_000 / (LARGEST_LIMIT - 3)


def growth_exponent(points):
    """The slope of log time over log n, by least squares."""
    return statistics.linear_regression([math.log(n) for n, _ in points],
                                        [math.log(t) for _, t in points]).slope


def run_search_benchmark(search, repetitions):
    with tempfile.NamedTemporaryFile(suffix=".json") as results:
        # Random interleaving takes the repetitions of all the benchmarks in turns, which
        # spreads the machine's noise evenly over them.
        subprocess.run([search, f"--benchmark_out={results.name}",
                        "--benchmark_out_format=json",
                        f"--benchmark_repetitions={repetitions}",
                        "--benchmark_enable_random_interleaving=true",
                        "--benchmark_report_aggregates_only=true"], check=True)
        report = json.load(results)
    medians = {b["run_name"]: b["cpu_time"] for b in report["benchmarks"]
               if b.get("aggregate_name") == "median"}
    points = sorted((int(name.split("/")[1]), t) for name, t in medians.items()
                    if name.startswith("list_primes_counting/"))
    limits = [n for n, _ in points]
    print("\nThe search alone, on the program's vector unit, medians:\n")
    for limit, time in points:
        print(f"{limit:>12,} {time:>12,.3f} ms")
    bounded = growth_exponent([(n, n ** 1.5 / math.log(n)) for n in limits])
    unbounded = growth_exponent([(n, n ** 2 / math.log(n)) for n in limits])
    print(f"\nThe search's time grows as n^{growth_exponent(points):.2f} over limits "
          f"{limits[0]:,} to {limits[-1]:,}.\nOver the same limits, n^1.5 / log n (trial "
          f"division up to the square root) grows as n^{bounded:.2f}, and n^2 / log n "
          f"(all divisors up to the candidate) as n^{unbounded:.2f}.\n")

    context = report["context"]
    print(f"The search on each vector unit against the integer remainder, CPU time, "
          f"medians of {repetitions} "
          f"repetitions taken in turns. The program divides on "
          f"{context['vector unit of the program']}; this processor lacks: "
          f"{context['vector units lacking']}. The whole range is estimated from its 32 "
          f"slices.\n")
    ranges = ["search to 10^7", "10^5 candidates below 2^31", SLICES]
    reference = "integer remainder"
    # The units in the order of the search's table, narrowest first, as the benchmark names
    # those it measured.
    units = context["vector units measured"].split()
    for name in ranges:
        scale = 1 / SLICED_FRACTION / 1000 if name == SLICES else 1
        unit_of_time = "s" if name == SLICES else "ms"
        title = "whole range to 2^31 - 1 (estimated)" if name == SLICES else name
        print(f"{title}:\n{'':<18}{'time':>12} {'ratio':>6}")
        remainder = medians[f"{name}/{reference}"]
        print(f"{reference:<18}{remainder * scale:>9,.1f} {unit_of_time:<2} {1:>6.2f}")
        for unit in units:
            time = medians[f"{name}/{unit}"]
            print(f"{unit:<18}{time * scale:>9,.2f} {unit_of_time:<2} "
                  f"{time / remainder:>6.3f}")
        print()


def whole_run(time, program, limit, directory):
    """Runs the program once; returns its CPU seconds, its peak memory in KiB and its file."""
    with open(os.devnull, "wb") as null:
        completed = subprocess.run([time, "-f", "%U %S %M", program], input=b"%d\n" % limit,
                                   stdout=null, stderr=subprocess.PIPE, cwd=directory)
    if completed.returncode != 0:
        raise SystemExit(f"{program} ended with status {completed.returncode}: "
                         f"{completed.stderr.decode(errors='replace')}")
    user, system, peak = completed.stderr.split(b"\n")[-2].split()
    with open(os.path.join(directory, "Primzahlen.txt"), "rb") as result_file:
        lines = result_file.read()
    return float(user) + float(system), int(peak), lines


def run_whole_runs(time, program, reference, runs, whole_range):
    print(f"Whole runs, standard output to /dev/null, medians of {runs} runs"
          f"{' (the largest limit once)' if whole_range else ''}:\n")
    print(f"{'limit':>13} {'primzahlen':>11} {'output alone':>13} {'ratio':>6} "
          f"{'peak memory':>12}")
    limits = WHOLE_RUN_LIMITS + ([LARGEST_LIMIT] if whole_range else [])
    with tempfile.TemporaryDirectory() as directory:
        for limit in limits:
            if limit == LARGEST_LIMIT:
                runs = 1
            program_times, reference_times, peaks = [], [], []
            # Taking turns spreads the machine's noise evenly over both programs.
            for _ in range(runs):
                seconds, peak, program_lines = whole_run(time, program, limit, directory)
                program_times.append(seconds)
                peaks.append(peak)
                seconds, _, reference_lines = whole_run(time, reference, limit, directory)
                reference_times.append(seconds)
            if program_lines != reference_lines:
                raise SystemExit(f"the two programs wrote different files at limit {limit}")
            program_time = statistics.median(program_times)
            reference_time = statistics.median(reference_times)
            ratio = (f"{program_time / reference_time:.2f}"
                     if min(program_time, reference_time) >= 0.1 else "-")
            print(f"{limit:>13,} {program_time:>10.2f}s {reference_time:>12.2f}s "
                  f"{ratio:>6} {max(peaks):>9,} KiB")
            if limit == OUTPUT_LIMIT:
                output_per_prime = reference_time / reference_lines.count(b"\n")
    return output_per_prime


def search_per_prime(command):
    """Each unit's search of a prime at the top, in microseconds, as top_search prints it."""
    listing = subprocess.run(command, check=True, capture_output=True, text=True).stdout
    return {unit: float(us) for unit, us in
            (line.split()[:2] for line in listing.splitlines() if line.strip())}


def run_top_search(top_search, output_per_prime, windows_top_search, wine):
    output_us = output_per_prime * 1e6
    native = search_per_prime([top_search])
    windows = search_per_prime([wine, windows_top_search]) if windows_top_search else {}
    print(f"\nThe search of a prime among the 10^5 candidates below 2^31 - 1, against the "
          f"output of a prime ({output_us:.3f} us, the output alone to {OUTPUT_LIMIT:,}):\n")
    print(f"{'unit':<8}{'search':>12} {'ratio':>6}" +
          (f" {'Windows':>12} {'Windows/native':>15}" if windows else ""))
    for unit, us in native.items():
        line = f"{unit:<8}{us:>9.3f} us {us / output_us:>6.2f}"
        if unit in windows:
            line += f" {windows[unit]:>9.3f} us {windows[unit] / us:>15.2f}"
        print(line)


# The console measure's defaults: the terminal against /dev/null to 10^7, the writes counted
# to 10^5 and 10^7, and the Windows program on wine's console to 10^6.
TERMINAL_LIMIT = 10_000_000
WRITE_COUNT_LIMITS = [100_000, 10_000_000]
WINE_CONSOLE_LIMITS = [1_000_000]
PANE_COLUMNS, PANE_ROWS = 120, 40
# The longest a run in a pane may take, its start under wine included, in seconds.
PANE_TIMEOUT = 900
CLOSING_NOTE = "Primzahlen in Datei 'Primzahlen.txt' geschrieben"
WINE_KEY_REQUEST = "Press any key to continue"
# How often a run's screen and end are looked for, in seconds: the resolution of the time
# to the closing note on wine's console. Each look starts a tmux client, which takes the
# processor from the run a little.
POLL = 0.05


@functools.cache
def primes_counted(limit):
    """The number of primes from 3 up to one below the limit, by a sieve of its own."""
    sieve = bytearray([1]) * max(limit, 2)
    for i in range(2, math.isqrt(limit - 1) + 1):
        if sieve[i]:
            sieve[i * i::i] = bytes(len(range(i * i, limit, i)))
    return sum(sieve[3:])


def in_raw_mode(tty_path):
    """Whether the terminal passes on raw keys, as wine's console sets it."""
    tty = os.open(tty_path, os.O_RDWR | os.O_NOCTTY)
    try:
        iflag, _, _, lflag = termios.tcgetattr(tty)[:4]
    finally:
        os.close(tty)
    return not (iflag & termios.ICRNL or lflag & (termios.ICANON | termios.ECHO))


class Pane:
    """A command in the pane of a detached tmux session, on a tmux server of its own, in a
    fresh working directory. This script runs it there (timed_run) and leaves its status,
    wall time and CPU time in a report once it has ended. With a reply, the reply is the
    command's standard input, through a pipe; without one, the terminal is. Its standard
    output is the terminal, or /dev/null where to_null is set. The screen is read every
    POLL seconds."""

    def __init__(self, tmux, command, reply=None, to_null=False, env=None):
        self.tmux_command = tmux
        self.directory = tempfile.mkdtemp(prefix="primzahlen-console-")
        # A server of the pane's own, whose socket goes with the directory: one that has
        # just ended with the last run's session would not take the next.
        self.socket = os.path.join(self.directory, "tmux")
        self.work = os.path.join(self.directory, "work")
        os.mkdir(self.work)
        self.report = os.path.join(self.directory, "report")
        try:
            self.tmux("new-session", "-d", "-s", "bench", "-x", str(PANE_COLUMNS),
                      "-y", str(PANE_ROWS), "-c", self.work,
                      *[f"-e{name}={value}" for name, value in (env or {}).items()],
                      "--", sys.executable,
                      os.path.abspath(__file__), "--timed-run", self.report,
                      "null" if to_null else "terminal", "-" if reply is None else str(reply),
                      *command)
        except BaseException:
            shutil.rmtree(self.directory)
            raise

    def __enter__(self):
        return self

    def __exit__(self, *exception):
        # The server has ended with the command's session, unless the run failed before.
        subprocess.run([self.tmux_command, "-S", self.socket, "kill-server"],
                       stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        shutil.rmtree(self.directory)

    def tmux(self, *arguments):
        return subprocess.run([self.tmux_command, "-S", self.socket, "-f", "/dev/null",
                               *arguments], check=True, stdout=subprocess.PIPE,
                              stdin=subprocess.DEVNULL).stdout.decode(errors="replace")

    def screen(self):
        return self.tmux("capture-pane", "-p", "-t", "bench")

    def type(self, keys):
        self.tmux("send-keys", "-t", "bench", "-H", *[f"{byte:02x}" for byte in keys])

    def raw_mode(self):
        return in_raw_mode(self.tmux("display", "-p", "-t", "bench", "#{pane_tty}").strip())

    def wait_until(self, shown, what):
        deadline = time.monotonic() + PANE_TIMEOUT
        while not shown():
            if os.path.exists(self.report) or time.monotonic() > deadline:
                raise SystemExit(f"{what} not shown; the screen:\n{self.screen()}")
            time.sleep(POLL)

    def finished(self, limit=None):
        """Waits for the end of the run and checks its status and, given the limit, its
        result file; returns its wall time and CPU time in seconds."""
        deadline = time.monotonic() + PANE_TIMEOUT
        while not os.path.exists(self.report):
            if time.monotonic() > deadline:
                raise SystemExit(f"a run in the pane took over {PANE_TIMEOUT} s")
            time.sleep(POLL)
        with open(self.report) as report:
            status, seconds, cpu_seconds = report.read().split()
        if status != "0":
            raise SystemExit(f"the run in the pane ended with status {status}")
        if limit is None:
            return float(seconds), float(cpu_seconds)
        with open(os.path.join(self.work, "Primzahlen.txt"), "rb") as result_file:
            listed = result_file.read().count(b"\n")
        if listed != primes_counted(limit):
            raise SystemExit(f"the run listed {listed:,} primes to {limit:,}, not "
                             f"{primes_counted(limit):,}")
        return float(seconds), float(cpu_seconds)


def timed_run(report, output, reply, command):
    """In the pane: runs the command, and writes its status, wall time and CPU time (user
    and system, as the kernel accounts it to the command) to the report."""
    piped = None if reply == "-" else b"%s\n" % reply.encode()
    started = time.monotonic()
    try:
        status = subprocess.run(command, input=piped,
                                stdout=subprocess.DEVNULL if output == "null" else None
                                ).returncode
    except OSError as error:
        print(error)
        status = 127
    seconds = time.monotonic() - started
    usage = resource.getrusage(resource.RUSAGE_CHILDREN)
    with open(report + ".new", "w") as f:
        f.write(f"{status} {seconds:.6f} {usage.ru_utime + usage.ru_stime:.6f}\n")
    os.rename(report + ".new", report)


def spread(values, unit="s", digits=3):
    return (f"{statistics.median(values):,.{digits}f} {unit} "
            f"({min(values):,.{digits}f} to {max(values):,.{digits}f})")


def sentences_of(program, limit, directory):
    """The program's standard output to the limit, written to a file in the directory;
    returns the file's path and its size."""
    path = os.path.join(directory, "sentences")
    with open(path, "wb") as sentences:
        subprocess.run([program], input=b"%d\n" % limit, stdout=sentences, cwd=directory,
                       check=True)
    return path, os.path.getsize(path)


def run_terminal_against_null(tmux, program, limit, runs, cat):
    terminal, null, catted = [], [], []
    with tempfile.TemporaryDirectory() as directory:
        sentences, size = sentences_of(program, limit, directory) if cat else (None, 0)
        # Taking turns spreads the machine's noise evenly over them.
        for _ in range(runs):
            for to_null, times in [(False, terminal), (True, null)]:
                with Pane(tmux, [program], limit, to_null) as pane:
                    times.append(pane.finished(limit))
            if cat:
                with Pane(tmux, ["cat", sentences]) as pane:
                    catted.append(pane.finished())
    primes = primes_counted(limit)
    print(f"The program to {limit:,} ({primes:,} primes), the reply piped, in the pane, "
          f"medians of {runs} runs taken in turns (range); the CPU time is the program's "
          f"own, user and system:\n")
    for kind, column in [("wall time", 0), ("CPU time", 1)]:
        on_terminal = [run[column] for run in terminal]
        on_null = [run[column] for run in null]
        ratios = [t / n for t, n in zip(on_terminal, on_null)]
        print(f"{kind + ', standard output on the terminal':<44}{spread(on_terminal)}")
        print(f"{kind + ', standard output on /dev/null':<44}{spread(on_null)}")
        print(f"{kind + ', ratio of the medians':<44}"
              f"{statistics.median(on_terminal) / statistics.median(on_null):.2f} "
              f"(pair by pair {min(ratios):.2f} to {max(ratios):.2f})")
    print(f"sentences a second on the terminal "
          f"{primes / statistics.median(run[0] for run in terminal):,.0f}\n")
    if cat:
        print(f"cat of the same sentences ({size:,} bytes) into the pane, in the same "
              f"turns:\n")
        on_terminal = [run[0] for run in terminal]
        by_cat = [run[0] for run in catted]
        ratios = [t / c for t, c in zip(on_terminal, by_cat)]
        print(f"{'wall time of cat':<44}{spread(by_cat)}")
        print(f"{'CPU time of cat':<44}{spread([run[1] for run in catted])}")
        print(f"{'wall time, the program over cat':<44}"
              f"{statistics.median(on_terminal) / statistics.median(by_cat):.2f} "
              f"(pair by pair {min(ratios):.2f} to {max(ratios):.2f})")
        print(f"{'wall time, cat over the run to /dev/null':<44}"
              f"{statistics.median(by_cat) / statistics.median(run[0] for run in null):.2f}"
              f"\n")


def count_writes(tmux, strace, program, limit):
    """The writes of a run on the terminal, as strace sees them: to standard output, and
    all of them."""
    with Pane(tmux, [strace, "-f", "-qq", "-e", "trace=write", "-o", "../trace", program],
              limit) as pane:
        pane.finished(limit)
        to_output = everything = 0
        with open(os.path.join(pane.directory, "trace"), "rb") as trace:
            for line in trace:
                call = re.match(rb"(?:\d+ +)?write\((\d+),", line)
                if call:
                    everything += 1
                    to_output += call[1] == b"1"
    return to_output, everything


def run_write_counts(tmux, strace, program, limits):
    if not limits:
        return
    print("Writes of a run on the terminal, the reply piped, as strace counts them:\n")
    print(f"{'limit':>12} {'primes':>9} {'to the terminal':>16} {'all, file included':>19}")
    for limit in limits:
        to_output, everything = count_writes(tmux, strace, program, limit)
        print(f"{limit:>12,} {primes_counted(limit):>9,} {to_output:>16,} {everything:>19,}")
    print()


def wine_console_rate(tmux, wine, program, limit):
    """The sentences a second that the program writes to wine's console: the primes over
    the time from the reply, typed at the prompt, to the closing note on the screen."""
    # Wine's notes of what it lacks would go to the console too.
    with Pane(tmux, [wine, program], env={"WINEDEBUG": os.environ.get("WINEDEBUG", "-all")}
              ) as pane:
        pane.wait_until(lambda: pane.screen().rstrip().endswith("Limit:"), "the prompt")
        # The console takes keys only once it has set the terminal to raw keys.
        pane.wait_until(pane.raw_mode, "the console's raw mode")
        started = time.monotonic()
        pane.type(b"%d\r" % limit)
        pane.wait_until(lambda: CLOSING_NOTE in pane.screen(), "the closing note")
        seconds = time.monotonic() - started
        pane.wait_until(lambda: WINE_KEY_REQUEST in pane.screen(), "the key request")
        pane.type(b"x")
        pane.finished(limit)
    return primes_counted(limit) / seconds


def run_wine_console(tmux, wine, program, limits, runs):
    if not limits:
        return
    # Wine's first start in a prefix sets the prefix up: a run of its own, not counted.
    wine_console_rate(tmux, wine, program, 10)
    rates = {limit: [] for limit in limits}
    for _ in range(runs):
        for limit in limits:
            rates[limit].append(wine_console_rate(tmux, wine, program, limit))
    print(f"The Windows program under {wine}, on wine's console in the pane: sentences a "
          f"second from the reply to the closing note, medians of {runs} runs taken in "
          f"turns (range):\n")
    for limit in limits:
        print(f"{limit:>12,} ({primes_counted(limit):>7,} primes) "
              f"{spread(rates[limit], 'a second', 0)}")
    print()


def run_console(args):
    run_terminal_against_null(args.tmux, args.program, args.terminal_limit, args.runs,
                              args.cat)
    run_write_counts(args.tmux, args.strace, args.program, args.write_count_limits)
    if args.windows_program:
        run_wine_console(args.tmux, args.wine, args.windows_program, args.wine_limits,
                         args.runs)


def main():
    if sys.argv[1:2] == ["--timed-run"]:
        timed_run(*sys.argv[2:5], sys.argv[5:])
        return
    parser = argparse.ArgumentParser()
    parser.add_argument("--console", action="store_true",
                        help="measure the program on a console, and nothing else")
    parser.add_argument("--search", type=os.path.abspath)
    parser.add_argument("--program", required=True, type=os.path.abspath)
    parser.add_argument("--reference", type=os.path.abspath)
    parser.add_argument("--top-search", type=os.path.abspath)
    parser.add_argument("--windows-top-search", type=os.path.abspath)
    parser.add_argument("--windows-program", type=os.path.abspath,
                        help="with --console: the Windows program, to run on wine's console")
    parser.add_argument("--wine", default="wine")
    parser.add_argument("--time", default="/usr/bin/time")
    parser.add_argument("--runs", type=int, default=5)
    parser.add_argument("--repetitions", type=int, default=7)
    parser.add_argument("--whole-range", action="store_true",
                        help="also time whole runs to the largest limit (minutes)")
    parser.add_argument("--terminal-limit", type=int, default=TERMINAL_LIMIT)
    parser.add_argument("--cat", action="store_true",
                        help="with --console: also time cat of the same sentences in the "
                        "pane")
    # Given without a limit, these leave their measure out.
    parser.add_argument("--write-count-limits", type=int, nargs="*",
                        default=WRITE_COUNT_LIMITS)
    parser.add_argument("--wine-limits", type=int, nargs="*", default=WINE_CONSOLE_LIMITS)
    parser.add_argument("--strace", default="strace")
    parser.add_argument("--tmux", default="tmux")
    args = parser.parse_args()
    if args.console:
        run_console(args)
        return
    missing = [option for option in ["--search", "--reference", "--top-search"]
               if getattr(args, option[2:].replace("-", "_")) is None]
    if missing:
        parser.error(f"the following arguments are required: {', '.join(missing)}")
    if not os.access(args.time, os.X_OK):
        raise SystemExit(f"{args.time} is missing: install GNU time (on Debian: apt-get "
                         f"install time)")
    run_search_benchmark(args.search, args.repetitions)
    output_per_prime = run_whole_runs(args.time, args.program, args.reference, args.runs,
                                      args.whole_range)
    run_top_search(args.top_search, output_per_prime, args.windows_top_search, args.wine)


if __name__ == "__main__":
    main()
