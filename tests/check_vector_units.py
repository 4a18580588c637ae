#!/usr/bin/env python3
"""Checks the compiled search for the two ways code for a wider vector unit reaches a
processor without it.

Usage: check_vector_units.py --nm NM --objdump OBJDUMP [--no-aligned-moves]
                             --baseline OBJECT...
                             --unit NAME FEATURES INSTRUCTIONS OBJECT [--unit ...]

Each unit's object may define one external symbol only, its own search_block_NAME: a
second one, such as an inline function of a header or a template of the standard library,
would be defined in the other units' objects too, and the linker would keep one of the
copies for all of them. Each unit's object may use only the processor features that the
search checks for it (FEATURES, separated by commas, such as avx512f,avx512bw): its 16-bit
lanes on AVX-512 (vpmullw, vpcmpw into a mask...) need AVX512BW besides AVX512F. Each must
hold the instructions of its lane test (INSTRUCTIONS, separated by commas: on SSE2 the
multiply pmullw and the signed comparison pcmpgtw), so that a compiler
that lowers the vectors otherwise, lane by lane, is caught, and none of the x87 unit. The
baseline objects, which run on every processor, may hold no VEX or EVEX instruction (their
mnemonics begin with v) and no x87 instruction (with f), such as the switch of the rounding
mode (fldcw) around every conversion to an integer: the 32-bit target would otherwise take
its floating point there. With --no-aligned-moves, for Windows,
whose stack GCC does not align for 32- and 64-byte vectors, the units' objects may hold no
aligned vector move (vmovaps, vmovdqa...).
"""
import argparse
import re
import subprocess
import sys


def external_definitions(nm, path):
    listing = subprocess.run([nm, "--extern-only", "--defined-only", path], check=True,
                             capture_output=True, text=True).stdout
    return [line.split()[-1] for line in listing.splitlines() if line.strip()]


def instructions(objdump, path):
    """The object's instructions, each as its mnemonic and its operands."""
    listing = subprocess.run([objdump, "-d", "--no-show-raw-insn", path], check=True,
                             capture_output=True, text=True).stdout
    return re.findall(r"^\s*[0-9a-f]+:\s+(?:\S+ )*?([a-z][a-z0-9]*)(.*)$", listing, re.M)


def mnemonics(objdump, path):
    return {mnemonic for mnemonic, _ in instructions(objdump, path)}


# Each feature with those it implies on every processor that has it.
IMPLIED = {"sse2": {"sse2"}, "avx2": {"sse2", "avx", "avx2"},
           "avx512f": {"sse2", "avx", "avx2", "avx512f"}, "avx512bw": {"avx512bw"}}


def features_needed(found):
    """The processor features that the instructions need, as far as they tell."""
    needed = set()
    for mnemonic, operands in found:
        if mnemonic.startswith("v"):
            needed.add("avx")
        if "%ymm" in operands and mnemonic.startswith("vp"):
            needed.add("avx2")
        if "%zmm" in operands or re.search(r"%k[0-7]", operands) or mnemonic.startswith("k"):
            needed.add("avx512f")
        # Lanes of bytes and words on 512 bits, and masks of 32 or 64 lanes.
        if (("%zmm" in operands and re.fullmatch(r"vp\w*[bw]", mnemonic)
             and not re.fullmatch(r"vpmov[dq][bw]", mnemonic))
                or re.fullmatch(r"vmovdqu(8|16)", mnemonic)
                or re.fullmatch(r"k[a-z]+[dq]", mnemonic)):
            needed.add("avx512bw")
    return needed


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--nm", required=True)
    parser.add_argument("--objdump", required=True)
    parser.add_argument("--no-aligned-moves", action="store_true")
    parser.add_argument("--baseline", nargs="+", required=True)
    parser.add_argument("--unit", nargs=4, action="append", required=True,
                        metavar=("NAME", "FEATURES", "INSTRUCTIONS", "OBJECT"))
    arguments = parser.parse_args()
    faults = []
    for name, features, lane_test, path in arguments.unit:
        symbols = external_definitions(arguments.nm, path)
        if len(symbols) != 1 or f"search_block_{name}" not in symbols[0]:
            faults.append(f"the {name} object defines {symbols}, "
                          f"not search_block_{name} alone")
        else:
            print(f"{name}: defines {symbols[0]} alone")
        found = instructions(arguments.objdump, path)
        allowed = set().union(*(IMPLIED[feature] for feature in features.split(",")))
        needed = features_needed(found)
        if not found or not needed <= allowed:
            faults.append(f"the {name} object needs {sorted(needed - allowed)} beyond "
                          f"what the search checks for it: {features}")
        else:
            print(f"{name}: needs {sorted(needed) or ['nothing beyond the baseline']}, "
                  f"checked: {features}")
        held = {mnemonic for mnemonic, _ in found}
        missing = sorted(set(lane_test.split(",")) - held)
        x87 = sorted(m for m in held if m.startswith("f"))
        if missing:
            faults.append(f"the {name} object lacks the lane test's {missing}")
        if x87:
            faults.append(f"the {name} object holds x87 instructions: {x87}")
        if not missing and not x87:
            print(f"{name}: holds {lane_test.replace(',', ', ')}, and no x87 instruction")
        if arguments.no_aligned_moves:
            aligned = sorted({m for m, _ in found if re.match(r"v?mov(ap[sd]|dqa)", m)})
            if aligned:
                faults.append(f"the {name} object moves vectors aligned: {aligned}")
    for path in arguments.baseline:
        found = mnemonics(arguments.objdump, path)
        if not found:
            faults.append(f"no instructions found in {path}")
        wide = sorted(m for m in found if m.startswith("v"))
        x87 = sorted(m for m in found if m.startswith("f"))
        if wide:
            faults.append(f"{path} holds instructions of a wider unit: {wide}")
        if x87:
            faults.append(f"{path} holds x87 instructions: {x87}")
        if not wide and not x87:
            print(f"{path}: {len(found)} kinds of instruction, none of AVX or x87")
    for fault in faults:
        print(fault, file=sys.stderr)
    return 1 if faults else 0


if __name__ == "__main__":
    sys.exit(main())
