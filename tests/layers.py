#!/usr/bin/env python3
"""The viewer's layers include only from the layers below them: console/,
then session/, then screens/, then the program; terminal/ only from console/.
A header found in a higher layer, or an include cycle, fails.

A class's members are defined in its header's folder, never in a folder
above it: a definition `Class::member(` at file scope of a .cpp file in a
layer that may include the header of `class Class` (or `struct Class`)
fails when that header lies in another layer.

The session layer does not draw: no session/*.cpp or session/*.h includes
console.h or statusline.h or calls Console:: or StatusLine::. Its files
take cells from console/cell.h; the screens paint.

Run state is named the + CamelCase (viewer/runstate.h): a name of the old
ways, g_* or global*, fails.

usage: layers.py VIEWER_DIR
"""
import os
import re
import sys

ORDER = ["console", "session", "screens", "."]
ALLOWED = {layer: ORDER[: i + 1] for i, layer in enumerate(ORDER)}
ALLOWED["terminal"] = ["console", "terminal"]
ALLOWED["."] = ORDER + ["terminal"]

OLD_STATE_NAME = re.compile(r"\b(?:g_[A-Za-z]\w*|global[A-Z]\w*)\b")

DRAWING_HEADERS = ("console.h", "statusline.h")
DRAWING_CALL = re.compile(r"\b(?:Console|StatusLine)::")

# A class or struct defined (not only declared) in a header: its name.
CLASS_DEFINITION = re.compile(r"^\s*(?:class|struct)\s+(?:\[\[[^\]]*\]\]\s*)?([A-Za-z_]\w*)\b(?!\s*;)[^;]*$", re.M)
# A member defined at file scope: a line that starts at column 0 and names
# Class::member( (the innermost class when they nest).
MEMBER_DEFINITION = re.compile(
    r"^(?![\s#])(?:[^=;(){}\n]*?[ \t*&>:])?(?:[A-Za-z_]\w*::)*([A-Za-z_]\w*)::~?[A-Za-z_]\w*[ \t]*\(", re.M)


def strip_comments(text):
    text = re.sub(r"/\*.*?\*/", lambda m: "\n" * m.group(0).count("\n"), text, flags=re.S)
    return re.sub(r"//[^\n]*", "", text)


def read(root, layer, name):
    with open(os.path.join(root, layer, name)) as f:
        return f.read()


def main():
    root = sys.argv[1]
    layers = ORDER + ["terminal"]
    where = {}
    for layer in layers:
        for name in os.listdir(os.path.join(root, layer)):
            if name.endswith(".h"):
                where[name] = layer
    faults = []
    graph = {}
    sources = {}
    for layer in layers:
        for name in sorted(os.listdir(os.path.join(root, layer))):
            if not name.endswith((".h", ".cpp")):
                continue
            text = read(root, layer, name)
            sources[(layer, name)] = text
            included = re.findall(r'^#include "(?:terminal/)?([^"]+)"', text, re.M)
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

    # Members defined above their class's header.
    declared = {}
    for (layer, name), text in sources.items():
        if name.endswith(".h"):
            for cls in CLASS_DEFINITION.findall(strip_comments(text)):
                declared.setdefault(cls, set()).add((layer, name))
    for (layer, name), text in sorted(sources.items()):
        if not name.endswith(".cpp"):
            continue
        for cls in sorted(set(MEMBER_DEFINITION.findall(strip_comments(text)))):
            for header_layer, header in sorted(declared.get(cls, ())):
                if header_layer != layer and header_layer in ALLOWED[layer]:
                    faults.append("%s/%s defines members of %s, declared in %s/%s" %
                                  (layer, name, cls, header_layer, header))

    # The session layer does not draw.
    for (layer, name), text in sorted(sources.items()):
        if layer != "session":
            continue
        code = strip_comments(text)
        reasons = ["includes " + h for h in DRAWING_HEADERS if re.search(r'^#include "%s"' % re.escape(h), code, re.M)]
        if DRAWING_CALL.search(code):
            reasons.append("calls the console or the status line")
        if reasons:
            faults.append("session/%s draws: %s" % (name, ", ".join(reasons)))

    # The benchmarks reach nothing in the screens.
    bench = os.path.join(root, os.pardir, "bench")
    if os.path.isdir(bench):
        for name in sorted(os.listdir(bench)):
            if not name.endswith((".h", ".cpp")):
                continue
            with open(os.path.join(bench, name)) as f:
                for header in re.findall(r'^#include "([^"]+)"', f.read(), re.M):
                    if where.get(header) == "screens":
                        faults.append("bench/%s includes screens/%s" % (name, header))

    # Run state named one way.
    for (layer, name), text in sorted(sources.items()):
        for old in sorted(set(OLD_STATE_NAME.findall(strip_comments(text)))):
            faults.append("%s/%s names %s: run state is named the + CamelCase (runstate.h)" % (layer, name, old))

    for fault in faults:
        print(fault)
    sys.exit(1 if faults else 0)


if __name__ == "__main__":
    main()
