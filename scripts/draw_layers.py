#!/usr/bin/python3
"""Draws the build's target graph (CMake's --graphviz) as the picture of
the layers in docs/development.md: docs/layers.dot, and docs/layers.svg
drawn from it by Graphviz's dot (scripts/deps.sh --docs installs it).

The graph is the library's and the tool's targets, configured afresh
without tests and benchmarks; the per-profile pieces (reader versions,
selections, the six libraries) are drawn as one node each, and every
target sits in the box of its folder.

    scripts/draw_layers.py            writes docs/layers.dot and .svg
    scripts/draw_layers.py --check    fails when docs/layers.dot is not
                                      what the build gives now"""

import os
import re
import shutil
import subprocess
import sys
import tempfile

SOURCE = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
DOT = os.path.join(SOURCE, "docs", "layers.dot")

# Targets drawn as one node: pattern, the node's label.
GROUPS = [(r"tickora_version_\w+", "tickora_version_* (reader versions)"),
          (r"tickora_selection_\w+", "tickora_selection_* (one per profile)"),
          (r"tickora_(full|capture|capture-stub|ticker-lite|mbp-only|minimal)$",
           "tickora_<profile> (six libraries)")]
# The box each node is drawn in, by the folder that holds its sources.
FOLDERS = [("src/wire", r"tickora_wire$"), ("src/trace", r"tickora_trace$"),
           ("src/exports", r"tickora_(exports|test_packet|version_)"),
           ("src/profiles", r"tickora_(selection_|<profile>)"),
           ("src/decode", r"tickora_decode(r)?$"), ("src/feed", r"tickora_feed$"),
           ("src/synth", r"tickora_synth$"),
           ("tools/tickora", r"tickora_(tool|tool_base)$"),
           ("tools/tickora/captures", r"tickora_tool_captures$"),
           ("tools/tickora/network", r"tickora_tool_network$"),
           ("tools/tickora/serve", r"tickora_(tool_serve|serve_site)$")]


def graph():
    """The grouped edges of a fresh configuration's target graph."""
    with tempfile.TemporaryDirectory() as build:
        with open(os.path.join(build, "CMakeGraphVizOptions.cmake"), "w") as f:
            f.write("set(GRAPHVIZ_EXTERNAL_LIBS FALSE)\n"
                    "set(GRAPHVIZ_GENERATE_PER_TARGET FALSE)\n"
                    "set(GRAPHVIZ_GENERATE_DEPENDERS FALSE)\n")
        subprocess.run(["cmake", "-S", SOURCE, "-B", build, "-G", "Ninja",
                        "-DTICKORA_TESTS=OFF", "-DTICKORA_BENCH=OFF",
                        f"--graphviz={build}/targets.dot"],
                       check=True, stdout=subprocess.DEVNULL)
        text = open(os.path.join(build, "targets.dot")).read()
    labels = dict(re.findall(r'"(node\d+)" \[ label = "([^"]+)"', text))

    def name(node):
        label = labels[node]
        for pattern, group in GROUPS:
            if re.match(pattern, label):
                return group
        return label

    drawn = lambda n: n.startswith("tickora_") and "example" not in n \
        and n != "tickora_make_test_packet"
    edges = set()
    for a, b in re.findall(r'"(node\d+)" -> "(node\d+)"', text):
        a, b = name(a), name(b)
        if a != b and drawn(a) and drawn(b):
            edges.add((a, b))
    return edges


def dot_text(edges):
    nodes = sorted({n for e in edges for n in e})
    lines = ["// The build's target graph, grouped: scripts/draw_layers.py writes it.",
             "digraph layers {", "  rankdir = TB;", "  node [shape = box, fontsize = 11];"]
    placed = set()
    for i, (folder, pattern) in enumerate(FOLDERS):
        inside = [n for n in nodes if re.match(pattern, n.split(" ")[0])]
        if not inside:
            continue
        lines.append(f'  subgraph cluster{i} {{ label = "{folder}/"; fontsize = 10;')
        lines += [f'    "{n}";' for n in inside]
        lines.append("  }")
        placed.update(inside)
    lines += [f'  "{n}";' for n in nodes if n not in placed]
    lines += [f'  "{a}" -> "{b}";' for a, b in sorted(edges)]
    lines.append("}")
    return "\n".join(lines) + "\n"


def main():
    text = dot_text(graph())
    if sys.argv[1:] == ["--check"]:
        if open(DOT).read() != text:
            sys.exit("docs/layers.dot is not the build's target graph: run scripts/draw_layers.py")
        return
    with open(DOT, "w") as f:
        f.write(text)
    if shutil.which("dot") is None:
        sys.exit("scripts/draw_layers.py: docs/layers.dot written; dot (Graphviz) is needed to draw "
                 "docs/layers.svg: scripts/deps.sh --docs installs it")
    subprocess.run(["dot", "-Tsvg", "-o", os.path.join(SOURCE, "docs", "layers.svg"), DOT],
                   check=True)


if __name__ == "__main__":
    main()
