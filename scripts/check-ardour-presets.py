#!/usr/bin/python3
"""Checks what Ardour's headless driver (presets.sh) printed for Korvane against the factory
sound table: every factory sound offered by its name, each preset asked for loaded, and, where
Ardour shows the parameters (the VST3 build), the values after each load equal to the table's.

    check-ardour-presets.py presets/FactorySounds.txt OUTPUT [OUTPUT ...]

Each OUTPUT is what one presets.sh run printed. Exits 1 with one line per fault.
"""
import re
import sys


def read_table(path):
    """The sounds as {name: [the thirteen values in column order]}."""
    sounds, header_seen = {}, False
    for line in open(path, encoding="utf-8"):
        if not line.strip() or line.lstrip().startswith("#"):
            continue
        cells = [c.strip() for c in line.split("|")]
        if not header_seen:
            header_seen = True
            continue
        sounds[cells[0]] = [float(v) for v in cells[1:14]]
    return sounds


def check_run(sounds, path):
    faults = []
    lines = open(path, encoding="utf-8").read().splitlines()
    if not any(l.startswith("DONE") for l in lines):
        faults.append(f"{path}: Ardour did not finish (no DONE line)")

    offered = {l.split("\t")[2] for l in lines if l.startswith("PRESET\t")}
    for name in sounds:
        if name not in offered:
            faults.append(f"{path}: '{name}' is not offered")
    for label in offered:
        if not label.strip():
            faults.append(f"{path}: a preset without a label is offered")

    asked = [l.split(" ", 2)[2] for l in lines if l.startswith("STEP preset_by_label ")]
    loaded = [l for l in lines if l.startswith("STEP load_preset returned")]
    if len(loaded) != len(asked) or not all(l.endswith("true") for l in loaded):
        faults.append(f"{path}: not every preset asked for loaded ({len(loaded)} of {len(asked)})")

    # VALUES lines list the parameters in the plug-in's order (the table's column order) as
    # NAME=AUTOMATION/PLUGIN, each printed to three significant digits.
    for line in lines:
        if not line.startswith("VALUES\tafter "):
            continue
        _, tag, values = line.split("\t")
        name = tag[len("after "):]
        shown = re.findall(r"(\S[^=]*?)=(\S+)/(\S+)", values)
        if len(shown) < 13:
            continue  # the LV2 build's parameters are not control ports; Ardour lists none
        for (label, automation, plugin), expected in zip(shown, sounds[name]):
            for value in (automation, plugin):
                if not abs(float(value) - expected) <= 0.005:
                    faults.append(f"{path}: after '{name}' {label} is {value}, the table says {expected}")
    return faults


def main():
    if len(sys.argv) < 3:
        print("usage: check-ardour-presets.py TABLE OUTPUT [OUTPUT ...]", file=sys.stderr)
        return 2
    sounds = read_table(sys.argv[1])
    faults = [f for path in sys.argv[2:] for f in check_run(sounds, path)]
    for fault in faults:
        print("ardour: " + fault)
    return 1 if faults else 0


if __name__ == "__main__":
    sys.exit(main())
