#!/usr/bin/env python3
"""Fails when a layer includes one above it, or a Qt-free layer includes Qt.

Usage: scripts/check-layers.py [ROOT]   (ROOT: the source tree; default: this one)

Each folder below lists the project folders its files may include (its own is
always allowed). A project include is one whose first path part names a folder
of the table, like "link/Packet.h"; system and third-party headers are not
looked at, except Qt's (<QString>, <QtCore/...>) in a folder that may not use
Qt. A folder of the table that does not exist yet is skipped.
"""

import pathlib
import re
import sys

# folder: (may use Qt, project folders it may include)
LAYERS = {
    # Every byte layout, plain C++: the bottom.
    "src/protocol": (False, set()),
    "src/images": (False, set()),
    "src/threading": (True, set()),
    "src/hid": (True, {"threading", "protocol"}),
    "src/link": (True, {"protocol", "hid", "threading"}),
    "src/diagnostics": (True, {"threading", "protocol", "images"}),
    # The update sequence drives the two diagnostic windows it opens.
    "src/workflow": (True, {"protocol", "images", "hid", "link", "threading", "diagnostics"}),
    # The virtual unit has its own codec: it shares nothing with the host's.
    "sim": (False, set()),
    # Checks and embeds the firmware files against the images' layouts.
    "firmware": (False, {"images"}),
    "app": (True, {"protocol", "images", "threading", "hid", "link", "diagnostics", "workflow",
                   "sim"}),
}

PROJECT_FOLDERS = {"protocol", "images", "threading", "hid", "link", "diagnostics", "workflow",
                   "sim", "firmware", "app"}

INCLUDE = re.compile(r'^\s*#\s*include\s*([<"])([^>"]+)[>"]')
QT_HEADER = re.compile(r"^Q[A-Za-z0-9]*(/|$)")
SOURCE_SUFFIXES = {".h", ".hpp", ".c", ".cc", ".cpp"}


def folder_of(path, root):
    rel = path.relative_to(root).as_posix()
    best = None
    for folder in LAYERS:
        if rel.startswith(folder + "/") and (best is None or len(folder) > len(best)):
            best = folder
    return best


def check(root):
    problems = []
    for folder, (may_use_qt, allowed) in LAYERS.items():
        base = root / folder
        if not base.is_dir():
            continue
        own = pathlib.PurePosixPath(folder).name
        for path in sorted(base.rglob("*")):
            if path.suffix not in SOURCE_SUFFIXES or folder_of(path, root) != folder:
                continue
            lines = path.read_text(encoding="utf-8", errors="replace").splitlines()
            for number, line in enumerate(lines, 1):
                match = INCLUDE.match(line)
                if not match:
                    continue
                header = match.group(2)
                where = f"{path.relative_to(root).as_posix()}:{number}"
                if QT_HEADER.match(header):
                    if not may_use_qt:
                        problems.append(f"{where}: {folder} may not include Qt ({header})")
                    continue
                first = header.split("/", 1)[0]
                if "/" not in header or first not in PROJECT_FOLDERS or first == own:
                    continue
                if first not in allowed:
                    problems.append(f"{where}: {folder} may not include {header}")
    return problems


def main():
    root = pathlib.Path(sys.argv[1] if len(sys.argv) > 1 else
                        pathlib.Path(__file__).resolve().parent.parent).resolve()
    if not (root / "src").is_dir():
        print(f"check-layers: {root} has no src/ folder", file=sys.stderr)
        return 2
    problems = check(root)
    for problem in problems:
        print(problem)
    if problems:
        print(f"check-layers: {len(problems)} include(s) cross the layers the wrong way")
        return 1
    print("check-layers: every include goes down the layers")
    return 0


if __name__ == "__main__":
    sys.exit(main())
