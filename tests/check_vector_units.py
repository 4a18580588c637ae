#!/usr/bin/env python3
"""Checks the compiled search for the two ways code for a wider vector unit reaches a
processor without it.

Usage: check_vector_units.py --nm NM --objdump OBJDUMP [--no-aligned-moves]
                             --baseline OBJECT...
                             --unit NAME SOURCE OBJECT [--unit ...]

Each unit's file, SOURCE, states what the check needs of it (src/search/units/unit_definition.hpp):
the processor features that it is compiled for and that the search checks for it
(PRIME_SEARCH_UNIT_FEATURES, such as "avx512f,avx512bw"), and the instructions of its lane
test ("The lane test's instructions: pmullw, pcmpgtw", the multiply and the signed
comparison). Each unit's object may define one external symbol only, its own entry NAME_unit:
a second one, such as an inline function of a header or a template of the standard library,
would be defined in the other units' objects too, and the linker would keep one of the
copies for all of them. Each unit's object may use only the processor features that the
search checks for it: its 16-bit lanes on AVX-512 (vpmullw, vpcmpw into a mask...) need
AVX512BW besides AVX512F. Each must hold the instructions of its lane test, so that a
compiler that lowers the vectors otherwise, lane by lane, is caught, and none of the x87
unit. The baseline objects, which run on every processor, may hold no VEX or EVEX
instruction (their mnemonics begin with v) and no x87 instruction (with f), such as the
switch of the rounding mode (fldcw) around every conversion to an integer: the 32-bit target
would otherwise take its floating point there. With --no-aligned-moves, for Windows, whose
stack GCC does not align for 32- and 64-byte vectors, the units' objects may hold no aligned
vector move (vmovaps, vmovdqa...).
"""
import argparse
import re
import subprocess
import sys

import common


def judge(faults, findings, passed):
    """Adds the fault of each finding that found something, as (found, fault); says what
    passed where none did."""
    found = [fault for what, fault in findings if what]
    faults.extend(found)
    if not found:
        print(passed)


def external_definitions(nm, path):
    """The object's external symbols but AddressSanitizer's indicators of the definitions of
    global variables (__odr_asan.NAME), which hold no code."""
    listing = subprocess.run([nm, "--extern-only", "--defined-only", path], check=True,
                             capture_output=True, text=True).stdout
    return [line.split()[-1] for line in listing.splitlines()
            if line.strip() and not line.split()[-1].startswith("__odr_asan")]


def instructions(objdump, path):
    """The object's instructions, each as its mnemonic and its operands."""
    listing = subprocess.run([objdump, "-d", "--no-show-raw-insn", path], check=True,
                             capture_output=True, text=True).stdout
    return re.findall(r"^\s*[0-9a-f]+:\s+(?:\S+ )*?([a-z][a-z0-9]*)(.*)$", listing, re.M)


def stated(source):
    """The features and the lane test's instructions that the unit's file states."""
    text = open(source).read()
    features = re.search(r'^#define PRIME_SEARCH_UNIT_FEATURES "([\w,]+)"$', text, re.M)
    lane_test = re.search(r"^// The lane test's instructions: ([\w, ]+)\.$", text, re.M)
    return (features.group(1) if features else "",
            lane_test.group(1).replace(" ", "") if lane_test else "")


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
    parser.add_argument("--unit", nargs=3, action="append", required=True,
                        metavar=("NAME", "SOURCE", "OBJECT"))
    arguments = parser.parse_args()
    faults = []
    for name, source, path in arguments.unit:
        features, lane_test = stated(source)
        if not features or not lane_test:
            faults.append(f"{source} states no features or no lane test: "
                          f"{features!r}, {lane_test!r}")
            continue
        symbols = external_definitions(arguments.nm, path)
        if len(symbols) != 1 or not symbols[0].endswith(f"{name}_unit"):
            faults.append(f"the {name} object defines {symbols}, not {name}_unit alone")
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
        judge(faults, [(missing, f"the {name} object lacks the lane test's {missing}"),
                       (x87, f"the {name} object holds x87 instructions: {x87}")],
              f"{name}: holds {lane_test.replace(',', ', ')}, and no x87 instruction")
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
        judge(faults, [(wide, f"{path} holds instructions of a wider unit: {wide}"),
                       (x87, f"{path} holds x87 instructions: {x87}")],
              f"{path}: {len(found)} kinds of instruction, none of AVX or x87")
    return common.exit_status(faults)


if __name__ == "__main__":
    sys.exit(main())
