#!/usr/bin/env python3
"""Runs the benchmarks: the search alone, and whole runs of primzahlen against the output alone.

Usage: run_benchmarks.py --search BENCHMARK --program PRIMZAHLEN --reference OUTPUT_ONLY
                         --top-search TOP_SEARCH [--time GNU_TIME] [--runs N]
                         [--repetitions N] [--whole-range]
                         [--windows-top-search TOP_SEARCH_EXE --wine WINE]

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
"""
import argparse
import json
import math
import os
import statistics
import subprocess
import tempfile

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


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--search", required=True, type=os.path.abspath)
    parser.add_argument("--program", required=True, type=os.path.abspath)
    parser.add_argument("--reference", required=True, type=os.path.abspath)
    parser.add_argument("--top-search", required=True, type=os.path.abspath)
    parser.add_argument("--windows-top-search", type=os.path.abspath)
    parser.add_argument("--wine", default="wine")
    parser.add_argument("--time", default="/usr/bin/time")
    parser.add_argument("--runs", type=int, default=5)
    parser.add_argument("--repetitions", type=int, default=7)
    parser.add_argument("--whole-range", action="store_true",
                        help="also time whole runs to the largest limit (minutes)")
    args = parser.parse_args()
    if not os.access(args.time, os.X_OK):
        raise SystemExit(f"{args.time} is missing: install GNU time (on Debian: apt-get "
                         f"install time)")
    run_search_benchmark(args.search, args.repetitions)
    output_per_prime = run_whole_runs(args.time, args.program, args.reference, args.runs,
                                      args.whole_range)
    run_top_search(args.top_search, output_per_prime, args.windows_top_search, args.wine)


if __name__ == "__main__":
    main()
