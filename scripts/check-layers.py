#!/usr/bin/env python3
"""Checks the layers of docs/ARCHITECTURE.md against the tree as it is.

1. Links: configures the source tree into a scratch folder with
   `cmake --graphviz`, reads the targets' link edges (with their visibility)
   and fails on any edge of a target of ours that is not in ALLOWED_LINKS, and
   on any path from a target that must stay without widgets to a widget module.
2. Includes: reads every source file's `#include "folder/..."` lines and fails
   on an include from one folder into another that INCLUDE_RULES does not
   allow, and on a Qt Widgets, Gui or PrintSupport header in a folder that must
   stay without widgets (a header-only use would pass the link check).

  scripts/check-layers.py                 check (exit 1 on a violation)
  scripts/check-layers.py --print-graph   also print the link and include graphs
  scripts/check-layers.py --self-test     only show that each check finds a planted violation
"""

import argparse
import fnmatch
import json
import os
import re
import subprocess
import sys
import tempfile

ROOT = os.environ.get("CORVAN_SOURCE_DIR") or os.path.dirname(os.path.dirname(os.path.abspath(__file__)))

# Every link edge of a target of ours: (from, to, visibility). Patterns in
# fnmatch form for the one-per-file test and benchmark executables.
ALLOWED_LINKS = [
    ("atm_data", "Qt6::Core", "public"),
    ("atm_data", "Qt6::Sql", "public"),
    # libsodium, libxlsxwriter and libpq are opened at their first use
    # (data/engines/LazyLibrary.h), never linked: linked, they slow every start.
    ("atm_ledger", "atm_data", "public"),
    ("atm_backoffice_rules", "atm_data", "public"),
    ("atm_ui", "atm_data", "public"),
    ("atm_ui", "Qt6::Gui", "public"),
    ("atm_ui", "Qt6::Widgets", "public"),
    ("atm_ui", "Qt6::PrintSupport", "private"),
    ("atm_terminal", "atm_ui", "public"),
    ("atm_terminal", "atm_ledger", "public"),
    ("atm_backoffice", "atm_ui", "public"),
    ("atm_backoffice", "atm_ledger", "private"),
    ("atm_backoffice", "atm_backoffice_rules", "private"),
    ("corvan", "atm_terminal", "private"),
    ("corvan", "atm_backoffice", "private"),
    ("corvan", "atm_ui", "private"),
    ("corvan-admin", "atm_ledger", "private"),
    ("corvan-admin", "PkgConfig::SODIUM", "private"),
    ("corvan-stress", "atm_ledger", "private"),
    ("corvan-stress", "atm_data", "private"),
    ("corvan-gallery", "atm_ui", "private"),
    ("corvan_testsupport_core", "atm_ledger", "public"),
    ("corvan_testsupport_core", "Qt6::Test", "public"),
    ("corvan_testsupport_core", "Qt6::Network", "public"),   # the tests' fault-injecting proxy
    ("corvan_testsupport_gui", "corvan_testsupport_core", "public"),
    ("corvan_testsupport_gui", "atm_terminal", "public"),
    ("corvan_testsupport_gui", "atm_backoffice", "public"),
    ("corvan_testsupport_gui", "atm_backoffice_rules", "public"),
    ("corvan_testsupport_gui", "atm_ledger", "public"),
    ("corvan_testsupport_gui", "atm_ui", "public"),
    ("corvan_testsupport_gui", "Qt6::PrintSupport", "public"),
    ("data_tst_*", "corvan_testsupport_core", "private"),
    ("ledger_tst_*", "corvan_testsupport_core", "private"),
    ("tools_tst_*", "corvan_testsupport_core", "private"),
    ("ui_tst_*", "corvan_testsupport_gui", "private"),
    ("terminal_tst_*", "corvan_testsupport_gui", "private"),
    ("backoffice_tst_*", "corvan_testsupport_gui", "private"),
    ("app_tst_*", "corvan_testsupport_gui", "private"),
    ("bench_*", "corvan_testsupport_gui", "private"),
    ("bench_*", "benchmark::benchmark", "private"),
    ("bench_export", "raw_xlsx_export", "public"),
    ("bench_export", "raw_xlsx_export_server", "public"),
    # bench_export's yardstick: either engine's C client straight into libxlsxwriter.
    ("raw_xlsx_export", "PkgConfig::SQLITE3", "private"),
    ("raw_xlsx_export_server", "PkgConfig::LIBPQ", "private"),
    ("raw_xlsx_export_server", "PkgConfig::XLSXWRITER", "private"),
    # bench_ledger's yardsticks: either engine's C API on a connection of its own.
    ("bench_ledger", "PkgConfig::SQLITE3", "private"),
    ("bench_ledger", "PkgConfig::LIBPQ", "private"),
    # bench_statements' yardstick, the same.
    ("bench_statements", "PkgConfig::SQLITE3", "private"),
    ("raw_xlsx_export", "PkgConfig::XLSXWRITER", "private"),
    # bench/startup.py: the hello-world window and the probe of a first window.
    ("hello_window", "Qt6::Widgets", "private"),
    ("first_window", "PkgConfig::XDAMAGE", "private"),
    ("corvan_window_probe", "Qt6::Widgets", "private"),
    ("fuzz_*", "atm_ledger", "private"),
    ("fuzz_*", "Qt6::Core", "private"),
]

# Targets that must not reach Qt Widgets, Gui or PrintSupport by any path.
WITHOUT_WIDGETS = ["atm_data", "atm_ledger", "atm_backoffice_rules", "corvan_testsupport_core",
                   "corvan-admin", "corvan-stress", "data_tst_*", "ledger_tst_*", "tools_tst_*"]
WIDGET_MODULES = {"Qt6::Widgets", "Qt6::Gui", "Qt6::PrintSupport", "Qt6::OpenGL", "Qt6::OpenGLWidgets"}

# Which folders' headers the files of a folder may include ("folder/..." in
# quotes); the longest matching folder of a file decides. Files outside every
# listed folder are not checked.
INCLUDE_RULES = {
    "data": {"data"},
    "ledger": {"data", "ledger"},
    "backoffice/rules": {"data", "backoffice/rules"},
    "ui": {"data", "ui"},
    "terminal": {"data", "ledger", "ui", "terminal"},
    "backoffice": {"data", "ledger", "ui", "backoffice", "backoffice/rules"},
    "app": {"data", "ui", "terminal", "backoffice"},
    "tools/admin": {"data", "ledger", "tools/common"},
    "tools/stress": {"data", "ledger", "tools/common"},
    "tools/common": {"data", "tools/common"},
    "tools/gallery": {"data", "ui"},
    "tests/common/TestSupport": {"common", "data", "ledger"},
    "tests/data": {"common", "data", "ledger"},
    "tests/ledger": {"common", "data", "ledger"},
    "tests/tools": {"common", "data", "ledger"},
    "fuzz": {"data", "ledger"},
}
# Folders whose files may not include a Qt Widgets, Gui or PrintSupport header.
NO_WIDGET_HEADERS = ["data", "ledger", "backoffice/rules", "tools/admin", "tools/stress", "tools/common",
                     "tests/common/TestSupport", "tests/data", "tests/ledger", "tests/tools", "fuzz"]
# The include roots: the project root, and tests/ for "common/...".
FOLDERS = ["data", "ledger", "backoffice/rules", "backoffice", "ui", "terminal", "app", "tools/common", "tools", "common"]


def configure(scratch):
    dot = os.path.join(scratch, "layers.dot")
    result = subprocess.run(
        ["cmake", "-S", ROOT, "-B", scratch, "-G", "Ninja", "--graphviz=" + dot,
         "-DCORVAN_BUILD_TESTS=ON", "-DCORVAN_BUILD_BENCHMARKS=ON"],
        stdout=subprocess.PIPE, stderr=subprocess.STDOUT, text=True, timeout=300)
    if result.returncode != 0:
        sys.exit("check-layers: cmake failed:\n" + result.stdout[-3000:])
    return dot


def read_graph(dot):
    nodes, edges = {}, set()
    node_re = re.compile(r'\s*"(node\d+)" \[ label = "([^"]+)"')
    edge_re = re.compile(r'\s*"(node\d+)" -> "(node\d+)"(?: \[ ([^\]]*)\])?')
    with open(dot, encoding="utf-8") as f:
        for line in f:
            m = node_re.match(line)
            if m:
                nodes[m.group(1)] = m.group(2)
                continue
            m = edge_re.match(line)
            if m:
                style = m.group(3) or ""
                visibility = "private" if "dotted" in style else "interface" if "dashed" in style else "public"
                edges.add((m.group(1), m.group(2), visibility))
    return {(nodes[a], nodes[b], v) for a, b, v in edges if a in nodes and b in nodes}


def is_ours(target):
    return not re.match(r"^(Qt6::|Qt::|PkgConfig::|Threads::|WrapOpenGL|WrapAtomic|OpenGL::|benchmark::|GTest::|"
                        r"-|/)", target) and "::" not in target


def check_links(edges):
    problems = []
    ours = {(a, b, v) for a, b, v in edges if is_ours(a) and b not in ("Qt6::moc", "Qt6::rcc", "Qt6::uic")}
    for a, b, v in sorted(ours):
        if not any(fnmatch.fnmatchcase(a, fa) and b == fb and v == fv for fa, fb, fv in ALLOWED_LINKS):
            problems.append("link %s -> %s (%s) is not an allowed edge" % (a, b, v))
    # What each target of ours reaches through its links.
    links = {}
    for a, b, _ in edges:
        links.setdefault(a, set()).add(b)
    for start in sorted({a for a, _, _ in ours}):
        if not any(fnmatch.fnmatchcase(start, p) for p in WITHOUT_WIDGETS):
            continue
        seen, todo, via = {start}, [start], {start: None}
        while todo:
            t = todo.pop()
            for n in links.get(t, ()):
                if n not in seen:
                    seen.add(n)
                    via[n] = t
                    todo.append(n)
        for widget in sorted(seen & WIDGET_MODULES):
            path, n = [], widget
            while n:
                path.append(n)
                n = via[n]
            problems.append("%s reaches %s: %s" % (start, widget, " -> ".join(reversed(path))))
    return ours, problems


def folder_of(rel):
    """The folder of INCLUDE_RULES / NO_WIDGET_HEADERS a file belongs to (the longest match)."""
    best = None
    for folder in INCLUDE_RULES.keys() | set(NO_WIDGET_HEADERS):
        if rel == folder or rel.startswith(folder + "/") or rel.startswith(folder + "."):
            if best is None or len(folder) > len(best):
                best = folder
    return best


def widget_headers(scratch):
    """Header names of Qt Widgets, Gui and PrintSupport, from the include folders the build uses."""
    names = set()
    with open(os.path.join(scratch, "compile_commands.json"), encoding="utf-8") as f:
        commands = json.load(f)
    folders = set()
    for entry in commands:
        for m in re.finditer(r"-(?:isystem|I)\s*(\S+/Qt(?:Widgets|Gui|PrintSupport))\b", entry["command"]):
            folders.add(m.group(1))
    for folder in folders:
        module = os.path.basename(folder)
        for name in os.listdir(folder):
            names.add(name)
            names.add(module + "/" + name)
    for module in ("QtWidgets", "QtGui", "QtPrintSupport"):
        names.add(module)
    return names


def check_includes(root, widgets):
    problems = []
    edges = set()
    if not widgets:
        problems.append("no Qt Widgets headers found in the build's include folders")
    quoted = re.compile(r'^\s*#\s*include\s+"([^"]+)"')
    angled = re.compile(r"^\s*#\s*include\s+<([^>]+)>")
    for base, dirs, files in os.walk(root):
        dirs[:] = [d for d in dirs if not d.startswith((".", "build"))]
        for name in files:
            if not name.endswith((".cpp", ".h")):
                continue
            path = os.path.join(base, name)
            rel = os.path.relpath(path, root).replace(os.sep, "/")
            folder = folder_of(rel)
            if folder is None:
                continue
            with open(path, encoding="utf-8", errors="replace") as f:
                lines = f.readlines()
            for number, line in enumerate(lines, 1):
                m = quoted.match(line)
                if m:
                    target = m.group(1)
                    into = next((d for d in sorted(FOLDERS, key=len, reverse=True) if target.startswith(d + "/")),
                                None)
                    if into is None:
                        continue   # a file beside it
                    edges.add((folder, into))
                    allowed = INCLUDE_RULES.get(folder)
                    if allowed is not None and into not in allowed:
                        problems.append("%s:%d includes %s (%s may include %s)"
                                        % (rel, number, target, folder, ", ".join(sorted(allowed))))
                    continue
                m = angled.match(line)
                if m and m.group(1) in widgets and folder in NO_WIDGET_HEADERS:
                    problems.append("%s:%d includes the widget header <%s>" % (rel, number, m.group(1)))
    return edges, problems


def self_test():
    """Each check must find what is planted: an edge not allowed, a path to the
    widgets, an upward include and a widget header below the windows."""
    _, link_problems = check_links({("atm_ledger", "atm_ui", "public"), ("atm_ui", "Qt6::Widgets", "public"),
                                    ("atm_data", "Qt6::Core", "private")})
    expected_links = ["link atm_data -> Qt6::Core (private) is not an allowed edge",
                      "link atm_ledger -> atm_ui (public) is not an allowed edge",
                      "atm_ledger reaches Qt6::Widgets: atm_ledger -> atm_ui -> Qt6::Widgets"]
    with tempfile.TemporaryDirectory(prefix="corvan-layers-self-") as root:
        os.makedirs(os.path.join(root, "ledger"))
        os.makedirs(os.path.join(root, "ui"))
        with open(os.path.join(root, "ledger", "Bad.cpp"), "w", encoding="utf-8") as f:
            f.write('#include "ledger/Bad.h"\n#include "ui/UsrText.h"\n#include <QtWidgets/QWidget>\n'
                    '#include <QString>\n')
        with open(os.path.join(root, "ui", "Fine.cpp"), "w", encoding="utf-8") as f:
            f.write('#include "data/Money.h"\n#include <QWidget>\n')
        _, include_problems = check_includes(root, {"QWidget", "QtWidgets/QWidget"})
    expected_includes = ["ledger/Bad.cpp:2 includes ui/UsrText.h (ledger may include data, ledger)",
                         "ledger/Bad.cpp:3 includes the widget header <QtWidgets/QWidget>"]
    ok = sorted(link_problems) == sorted(expected_links) and include_problems == expected_includes
    for p in link_problems + include_problems:
        print("found: " + p)
    print("self-test " + ("passed" if ok else "FAILED"))
    return 0 if ok else 1


def main():
    parser = argparse.ArgumentParser(description="Checks the include and link layers.")
    parser.add_argument("--print-graph", action="store_true", help="print the link and include graphs")
    parser.add_argument("--self-test", action="store_true", help="only check that the checks find planted faults")
    args = parser.parse_args()
    if args.self_test:
        return self_test()
    with tempfile.TemporaryDirectory(prefix="corvan-layers-") as scratch:
        dot = configure(scratch)
        links, link_problems = check_links(read_graph(dot))
        includes, include_problems = check_includes(ROOT, widget_headers(scratch))
    if args.print_graph:
        print("links (target -> dependency, visibility):")
        for a, b, v in sorted(links):
            if not re.match(r"^(data|ledger|ui|terminal|backoffice|tools)_tst_|^bench_", a):
                print("  %s -> %s [%s]" % (a, b, v))
        test_links = sorted({(re.sub(r"_tst_\w+$", "_tst_*", a), b, v) for a, b, v in links if "_tst_" in a})
        for a, b, v in test_links:
            print("  %s -> %s [%s]" % (a, b, v))
        print("includes (folder -> folder):")
        for a, b in sorted(includes):
            if a != b:
                print("  %s -> %s" % (a, b))
    problems = link_problems + include_problems
    for p in problems:
        print("LAYER VIOLATION: " + p)
    print("%d link edges, %d include edges checked, %d violations" % (len(links), len(includes), len(problems)))
    return 1 if problems else 0


if __name__ == "__main__":
    sys.exit(main())
