"""What the end-to-end and the terminal test share: the program's texts, the bytes it writes
with the platform's line end, the primes it must list, the command that starts it, and the
helpers for the processes that the tests start.

The scripts import it from their own folder, which Python puts first on the module path.
"""
import collections
import os
import re
import shutil
import signal
import sys
import tempfile
import textwrap
import unittest

def _program_figure(header, name):
    """A figure that the program defines, from its own header in src/."""
    path = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "src", header)
    with open(path) as f:
        return int(re.search(rf"\b{name} = ([\d']+);", f.read()).group(1).replace("'", ""))


# The batch of standard output: its size in bytes, and how long a text may wait for it on a
# console, in seconds; and the longest text that the program writes in one piece.
BATCH_SIZE = _program_figure("output.hpp", "batch_size")
CONSOLE_INTERVAL = _program_figure("output.hpp", "console_interval") / 1e6
LONGEST_TEXT = _program_figure(os.path.join("platform", "text.hpp"), "longest_text")

# What differs under wine: the line end; a directory in the way, reported as missing
# permission, as Windows does; a file over the size limit, which Windows does not know,
# reported by wine as a failure of the device; the request of the
# command interpreter's PAUSE; and raw_keys: the console reads every key itself, from a
# terminal switched to raw mode, so that a key typed before the switch goes through the
# terminal's own line editing, which turns Enter into a line feed that wine's console
# does not take for Enter.
Platform = collections.namedtuple(
    "Platform", "eol directory_reason file_too_large_reason key_request raw_keys")
PLATFORMS = {
    "native": Platform(b"\n", "Ist ein Verzeichnis", "Datei zu gross",
                       "Druecken Sie eine beliebige Taste . . . ", False),
    "wine": Platform(b"\r\n", "Keine Berechtigung", "Ein-/Ausgabefehler",
                     "Press any key to continue... ", True),
}

# The program under test and its platform, from the script's command line.
COMMAND = []
PLATFORM = PLATFORMS["native"]

RESULT_FILE = "Primzahlen.txt"
PROMPT = ["Bitte geben sie das Limit an, bis wohin die Primzahlen berechnet werden sollen",
          "Limit: "]
CLOSING_NOTE = ["----------------------", f"Primzahlen in Datei '{RESULT_FILE}' geschrieben", ""]
BAD_REPLY = "Fehler: Bitte eine ganze Zahl von -2147483648 bis 2147483647 eingeben."
OUTPUT_INTO_RESULT_FILE = (
    f"Fehler: Die Ausgabe ist in '{RESULT_FILE}' umgeleitet, in die das Programm selbst "
    f"die Primzahlen schreibt. Bitte in eine andere Datei umleiten.")
INPUT_FROM_RESULT_FILE = (
    f"Fehler: Die Eingabe kommt aus '{RESULT_FILE}', in die das Programm selbst die "
    f"Primzahlen schreibt. Es wuerde sonst seine eigenen Primzahlen als Antwort lesen. Bitte "
    f"aus einer anderen Datei umleiten.")
FILE_REPLACED = "wurde geloescht oder ersetzt, waehrend das Programm die Primzahlen hineinschrieb."
FILE_CHANGED = ("wurde von einem anderen Programm veraendert, waehrend das Programm die "
                "Primzahlen hineinschrieb.")
# The failures of the result file, and the reasons that the tests meet.
NOT_CREATED = "konnte nicht angelegt werden"
NOT_OPENED = "konnte nicht geoeffnet werden"
NOT_WRITTEN = "konnte nicht geschrieben werden"
DISK_FULL = "Kein Speicherplatz mehr auf dem Datentraeger"
IN_USE = "Ist in einem anderen Programm geoeffnet"
READER_GONE = "Das lesende Programm wurde beendet"


# The signals whose default action ends a program, but for the faults, which come from the
# program itself, and for SIGPIPE and SIGXFSZ, which the run takes as failed writes: each
# ends a run as a request does, and the pause.
ENDING_SIGNALS = [getattr(signal, name) for name in [
    "SIGHUP", "SIGINT", "SIGQUIT", "SIGTERM", "SIGALRM", "SIGUSR1", "SIGUSR2", "SIGXCPU",
    "SIGVTALRM", "SIGPROF", "SIGABRT", "SIGIO", "SIGPWR", "SIGSTKFLT", "SIGRTMIN",
    "SIGRTMAX"] if hasattr(signal, name)]


def sentence(prime):
    return f"{prime} ist eine Primzahl"


# The pattern of a sentence, whose group is the prime.
SENTENCE = sentence(r"(\d+)")


def file_error(failure, reason):
    return f"Fehler: '{RESULT_FILE}' {failure}: {reason}"


def standard_output_error(reason):
    return f"Fehler: Die Standardausgabe konnte nicht geschrieben werden: {reason}"


def lines(*texts):
    """The texts as the program writes them, each a line with the platform's line end."""
    return b"".join(text.encode() + PLATFORM.eol for text in texts)


def messages(*texts):
    """The messages as the program writes them, each laid out in lines of at most 79
    characters, broken at blanks, as a console window of 80 columns shows them whole."""
    return b"".join(lines(*textwrap.wrap(text, 79, break_long_words=False,
                                         break_on_hyphens=False)) for text in texts)


def prompt():
    return lines(*PROMPT[:-1]) + PROMPT[-1].encode()


def sentences(primes):
    return lines(*map(sentence, primes))


def console_after_search(primes):
    return prompt() + sentences(primes) + lines(*CLOSING_NOTE)


def console_after_failed_write(primes):
    """The sentences of the primes that reached the file, and no closing note."""
    return prompt() + sentences(primes)


def file_lines(primes):
    return lines(*map(str, primes))


def shown_primes(output):
    """The primes whose sentences the output shows: a sentence counts once its prime's
    digits and the blank after them arrived, as its reader has then seen the whole number."""
    if output.startswith(prompt()):
        output = output[len(prompt()):]
    starts = (re.match(rb"(\d+) ", piece) for piece in output.split(PLATFORM.eol))
    return [int(start.group(1)) for start in starts if start]


def assert_file_ends_at_the_sentences(test, file, shown):
    """The rule for every ending of a run: the file holds whole lines of the primes from 3
    on, exactly those whose sentences were shown, or one more."""
    arrived = [b"%d" % prime for prime in shown_primes(shown)]
    test.assertTrue(not file or file.endswith(PLATFORM.eol), f"a line cut in two: {file[-20:]!r}")
    in_file = file.splitlines()
    test.assertEqual(in_file[:len(arrived)], arrived)
    test.assertIn(len(in_file) - len(arrived), (0, 1),
                  f"{len(in_file)} lines in the file, {len(arrived)} sentences arrived")
    if in_file:
        test.assertEqual(in_file, [b"%d" % p for p in primes_below(int(in_file[-1]) + 1)])


def primes_below(limit):
    """The primes from 3 up to one below the limit, by a sieve independent of the program."""
    sieve = bytearray([1]) * max(limit, 2)
    for i in range(2, int(limit ** 0.5) + 1):
        if sieve[i]:
            sieve[i * i::i] = bytearray(len(sieve[i * i::i]))
    return [n for n in range(3, limit) if sieve[n]]


def parse_arguments(parser):
    """Adds the platform and the command to the script's own options, parses them and
    sets COMMAND and PLATFORM; returns the options and the arguments left for unittest."""
    global COMMAND, PLATFORM
    parser.add_argument("--platform", choices=PLATFORMS, default="native")
    parser.add_argument("command", nargs="+")
    args, rest = parser.parse_known_args()
    COMMAND = args.command
    PLATFORM = PLATFORMS[args.platform]
    return args, rest


def under_an_emulator():
    """Whether the native program runs under an emulator for another processor, such as
    qemu's user-mode emulation, whose launcher stands before the program in the command."""
    return PLATFORM is PLATFORMS["native"] and len(COMMAND) > 1


def without_emulator_notes(stderr):
    """Standard error without the note that qemu's user-mode emulation writes where a
    signal whose default dumps core ends the program that it runs."""
    return re.sub(rb"qemu: uncaught target signal [^\n]*\n", b"", stderr)


def skip_real_time_signals_under_an_emulator(test, signal_number):
    if under_an_emulator() and signal_number >= signal.SIGRTMIN:
        test.skipTest("qemu's user-mode emulation keeps real-time signals for itself: the "
                      "one sent to it is not the one that the program gets")


def require_native(test, reason):
    """Skips the test, or the subtest it is in, unless the program runs natively."""
    if PLATFORM is not PLATFORMS["native"]:
        test.skipTest(reason)


class NativeTestCase(unittest.TestCase):
    """Cases of what only a native run shows, skipped under wine for the class's reason."""

    native_only = "native only"

    def setUp(self):
        require_native(self, self.native_only)


class StraceTestCase(NativeTestCase):
    """Cases that run the program under strace, which sees the system calls of Linux."""

    native_only = "native only: strace sees the system calls of Linux"
    # LeakSanitizer, in a sanitizer's build, cannot run under a tracer.
    ENVIRONMENT = dict(os.environ, ASAN_OPTIONS="detect_leaks=0")

    def setUp(self):
        super().setUp()
        if not shutil.which("strace"):
            self.fail("strace is missing; on Debian: apt-get install strace")


def windows_path(path):
    """The path as a Windows program under wine names it, by wine's drive Z: for the root."""
    return "Z:" + os.path.abspath(path).replace("/", "\\")


def program_for_anyone(test):
    """The command with a copy of the program that any user may start: the build may lie
    in a folder that only its owner may enter, as a clone in a fresh temporary folder does."""
    directory = tempfile.mkdtemp()
    test.addCleanup(shutil.rmtree, directory)
    os.chmod(directory, 0o755)
    program = shutil.copy(COMMAND[-1], directory)
    os.chmod(program, 0o755)
    return COMMAND[:-1] + [program]


def process_status(pid):
    """The fields of /proc/PID/stat after the command's name, which may hold blanks: the
    state first, the session fourth and the terminal's foreground group sixth. Raises
    OSError once the process is gone."""
    with open(f"/proc/{pid}/stat") as f:
        return f.read().rsplit(")", 1)[1].split()


def binfmt_interpreter(program):
    """The interpreter that the kernel hands the program to, by a binfmt_misc entry whose
    magic its first bytes match, as qemu's emulation of a processor that the machine
    cannot run itself; None where the kernel runs the program itself. The entries come
    before the kernel's own formats, so an enabled one decides also on a machine that
    could run the program."""
    directory = "/proc/sys/fs/binfmt_misc"
    try:
        with open(os.path.join(directory, "status")) as f:
            if f.read().strip() != "enabled":
                return None
        names = os.listdir(directory)
        with open(program, "rb") as f:
            header = f.read(256)
    except OSError:
        return None
    for name in names:
        try:
            with open(os.path.join(directory, name)) as f:
                entry = f.read().splitlines()
        except OSError:
            continue
        fields = dict(line.split(" ", 1) for line in entry if " " in line)
        if not entry or entry[0] != "enabled" or "magic" not in fields:
            continue
        magic = bytes.fromhex(fields["magic"])
        mask = bytes.fromhex(fields.get("mask", "ff" * len(magic)))
        offset = int(fields.get("offset", "0"))
        window = header[offset:offset + len(magic)]
        if len(window) == len(magic) and all(
                (byte ^ wanted) & bits == 0 for byte, wanted, bits in zip(window, magic, mask)):
            return fields["interpreter"]
    return None


def exit_status(faults):
    """Prints each fault to standard error; the status of a check that found them: 1 where
    there is one, else 0."""
    for fault in faults:
        print(fault, file=sys.stderr)
    return 1 if faults else 0
