#!/usr/bin/env python3
"""Prints how the includes of engine/ and game/ lie against their layers.

For each of the two trees: the number of includes that run upward (to an area or folder that
engine/Areas.txt or game/Areas.txt does not let the including one use), and the largest include
loop between the modules of one folder (a module is a header with its source file; a loop is a
set of modules that all reach each other through their includes), with its modules. Exits 1
when an include runs upward. With --folders, also every folder's largest loop, largest first,
and the includes that close each of them.

Run as: python3 scripts/include_layers.py [--folders] [source tree]
"""
import os
import re
import sys

INCLUDE = re.compile(r'^\s*#\s*include\s+"([^"]+)"', re.M)
AREA_LINE = re.compile(r"^([a-z0-9]+(?:/[a-z0-9]+)*):(.*)$")


def read_areas(path):
    """The areas of an Areas.txt file, lowest first, each with the areas it may reach."""
    reach = {}
    order = []
    with open(path, encoding="utf-8") as f:
        for line in f:
            m = AREA_LINE.match(line.rstrip("\n"))
            if not m:
                continue
            area = m.group(1)
            closed = {area}
            for used in m.group(2).split():
                closed |= reach[used]
            reach[area] = closed
            order.append(area)
    return order, reach


def area_of(path, areas):
    """The area of the longest folder prefix of a path that is an area, or None."""
    folder = os.path.dirname(path)
    while folder:
        if folder in areas:
            return folder
        folder = os.path.dirname(folder)
    return None


def sources(root, top):
    for folder, _, names in os.walk(os.path.join(root, top)):
        for name in sorted(names):
            if name.endswith((".h", ".cpp")):
                yield os.path.relpath(os.path.join(folder, name), root)


def loops(graph):
    """The strongly connected sets of the graph of two or more nodes, each sorted (Tarjan's
    method, without recursion)."""
    index = {}
    low = {}
    on_stack = set()
    stack = []
    found = []
    counter = 0
    for start in graph:
        if start in index:
            continue
        work = [(start, iter(sorted(graph[start])))]
        index[start] = low[start] = counter
        counter += 1
        stack.append(start)
        on_stack.add(start)
        while work:
            node, edges = work[-1]
            advanced = False
            for nxt in edges:
                if nxt not in index:
                    index[nxt] = low[nxt] = counter
                    counter += 1
                    stack.append(nxt)
                    on_stack.add(nxt)
                    work.append((nxt, iter(sorted(graph[nxt]))))
                    advanced = True
                    break
                if nxt in on_stack:
                    low[node] = min(low[node], index[nxt])
            if advanced:
                continue
            work.pop()
            if work:
                parent = work[-1][0]
                low[parent] = min(low[parent], low[node])
            if low[node] == index[node]:
                members = []
                while True:
                    top = stack.pop()
                    on_stack.discard(top)
                    members.append(top)
                    if top == node:
                        break
                if len(members) > 1:
                    found.append(sorted(members))
    return found


def largest_loop(graph):
    """The largest strongly connected set of the graph, or an empty list."""
    return max(loops(graph), key=len, default=[])


def survey(root, top, prefix, order, reach):
    """Upward includes and the largest same-folder loop of the files under top."""
    areas = set(order)
    upward = []
    graph = {}
    for src in sources(root, top):
        inner = src[len(top) + 1:]
        own = area_of(inner, areas)
        with open(os.path.join(root, src), encoding="utf-8", errors="replace") as f:
            text = f.read()
        module = os.path.splitext(src)[0]
        graph.setdefault(module, set())
        for inc in INCLUDE.findall(text):
            if not inc.startswith(prefix):
                # Engine headers are named from engine/ ("core/Error.h"), game headers from
                # the tree ("game/view/Hud.h").
                if prefix:
                    continue
            target = area_of(inc[len(prefix):], areas)
            if target is None or own is None:
                continue
            if target not in reach[own]:
                upward.append((src, inc))
            path = os.path.join(top, inc[len(prefix):]) if prefix else os.path.join(top, inc)
            if os.path.dirname(path) == os.path.dirname(src) and os.path.exists(
                    os.path.join(root, path)):
                graph[module].add(os.path.splitext(os.path.normpath(path))[0])
    for node in list(graph):
        graph[node] = {n for n in graph[node] if n in graph and n != node}
    return upward, graph


def print_folder_loops(graph):
    """Each folder's largest loop, largest first, with the includes inside it."""
    largest = {}
    for loop in loops(graph):
        folder = os.path.dirname(loop[0])
        if len(loop) > len(largest.get(folder, [])):
            largest[folder] = loop
    for folder, loop in sorted(largest.items(), key=lambda item: (-len(item[1]), item[0])):
        print("  %s: %d modules" % (folder, len(loop)))
        members = set(loop)
        for module in loop:
            inside = sorted(os.path.basename(n) for n in graph[module] if n in members)
            print("    %s -> %s" % (os.path.basename(module), ", ".join(inside)))


def main():
    args = [a for a in sys.argv[1:] if a != "--folders"]
    folders = len(args) != len(sys.argv) - 1
    root = args[0] if args else os.path.join(os.path.dirname(__file__), "..")
    root = os.path.abspath(root)
    total_upward = 0
    for name, top, prefix in (("engine", "engine", ""), ("game", "game", "game/")):
        order, reach = read_areas(os.path.join(root, top, "Areas.txt"))
        if name == "engine":
            order = [a for a in order if a != "pc"]
        upward, graph = survey(root, top, prefix, order, reach)
        loop = largest_loop(graph)
        total_upward += len(upward)
        print("%s: %d include(s) run upward" % (name, len(upward)))
        for src, inc in upward:
            print("  %s: \"%s\"" % (src, inc))
        if len(loop) > 1:
            print("%s: the largest include loop between modules of one folder: %d modules (%s)" %
                  (name, len(loop), ", ".join(loop)))
        else:
            print("%s: no include loop between modules of one folder" % name)
        if folders:
            print("%s: the largest include loop of each folder:" % name)
            print_folder_loops(graph)
    return 1 if total_upward else 0


if __name__ == "__main__":
    sys.exit(main())
