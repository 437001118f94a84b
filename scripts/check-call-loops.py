#!/usr/bin/python3
"""Finds groups of source files that call each other in a loop, from the built object files.

    /usr/bin/python3 scripts/check-call-loops.py build/CMakeFiles/Korvane.dir/plugin/*.o

File A depends on file B when A's object file uses a symbol that B's defines (functions and
data; inline functions, defined in every file that uses them, do not count). A loop is a group
of files in which each depends on every other one, directly or through the others. Prints each
loop with its dependencies and exits with status 1 if there is one, 0 if there is none.
"""

import collections
import os
import subprocess
import sys


def symbols(object_file, *options):
    out = subprocess.run(["nm", "-C", *options, object_file], capture_output=True, text=True, check=True).stdout
    for line in out.splitlines():
        parts = line.split(None, 2) if not line.startswith(" ") else ["", *line.split(None, 1)]
        if len(parts) == 3:
            yield parts[1], parts[2]


def dependencies(object_files):
    definers = collections.defaultdict(set)
    uses = {}
    for path in object_files:
        name = os.path.basename(path).removesuffix(".o").removesuffix(".cpp")
        uses[name] = {symbol for kind, symbol in symbols(path, "-u")}
        for kind, symbol in symbols(path, "--defined-only"):
            if kind in "TDBR":   # strong definitions only: weak ones are inline copies
                definers[symbol].add(name)

    return {a: {b for symbol in used for b in definers.get(symbol, ()) if b != a} for a, used in uses.items()}


def loops(graph):
    """Strongly connected components of more than one file (Tarjan)."""
    index, low, stack, on_stack, found = {}, {}, [], set(), []

    def visit(v):
        index[v] = low[v] = len(index)
        stack.append(v)
        on_stack.add(v)
        for w in sorted(graph.get(v, ())):
            if w not in index:
                visit(w)
                low[v] = min(low[v], low[w])
            elif w in on_stack:
                low[v] = min(low[v], index[w])
        if low[v] == index[v]:
            group = []
            while True:
                w = stack.pop()
                on_stack.discard(w)
                group.append(w)
                if w == v:
                    break
            if len(group) > 1:
                found.append(sorted(group))

    sys.setrecursionlimit(10000)
    for v in sorted(graph):
        if v not in index:
            visit(v)
    return found


def main():
    if len(sys.argv) < 2:
        print(__doc__)
        return 2

    graph = dependencies(sys.argv[1:])
    groups = loops(graph)
    for group in groups:
        print("loop of %d files: %s" % (len(group), " ".join(group)))
        for name in group:
            print("    %s -> %s" % (name, " ".join(sorted(b for b in graph[name] if b in group))))
    if not groups:
        print("no loop among %d files" % len(graph))
    return 1 if groups else 0


if __name__ == "__main__":
    sys.exit(main())
