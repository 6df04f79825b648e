#!/usr/bin/env python3
"""The viewer's layers include only from the layers below them: console/,
then session/, then screens/, then the program; terminal/ only from console/.
A header found in a higher layer, or an include cycle, fails.

usage: layers.py VIEWER_DIR
"""
import os
import re
import sys

ORDER = ["console", "session", "screens", "."]
ALLOWED = {layer: ORDER[: i + 1] for i, layer in enumerate(ORDER)}
ALLOWED["terminal"] = ["console", "terminal"]
ALLOWED["."] = ORDER + ["terminal"]


def main():
    root = sys.argv[1]
    where = {}
    for layer in ORDER + ["terminal"]:
        for name in os.listdir(os.path.join(root, layer)):
            if name.endswith(".h"):
                where[name] = layer
    faults = []
    graph = {}
    for layer in ORDER + ["terminal"]:
        for name in sorted(os.listdir(os.path.join(root, layer))):
            if not name.endswith((".h", ".cpp")):
                continue
            with open(os.path.join(root, layer, name)) as f:
                included = re.findall(r'^#include "(?:terminal/)?([^"]+)"', f.read(), re.M)
            graph[name] = [h for h in included if h in where]
            for header in graph[name]:
                if where[header] not in ALLOWED[layer]:
                    faults.append("%s/%s includes %s/%s" % (layer, name, where[header], header))
    # Cycles among headers.
    state = {}

    def visit(header, path):
        if state.get(header) == "done":
            return
        if state.get(header) == "open":
            faults.append("include cycle: " + " -> ".join(path + [header]))
            return
        state[header] = "open"
        for h in graph.get(header, []):
            visit(h, path + [header])
        state[header] = "done"

    for header in where:
        visit(header, [])
    for fault in faults:
        print(fault)
    sys.exit(1 if faults else 0)


if __name__ == "__main__":
    main()
