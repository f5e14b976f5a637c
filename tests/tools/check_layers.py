#!/usr/bin/env python3
"""Checks that each area of tarnvel/ includes only the areas it may (ARCHITECTURE.md).

Usage: check_layers.py <tarnvel source folder>
Prints one line per forbidden include (file:line: area includes area) and exits 1 if any.
An area's ui/ folder (its own windows) is a widget area: <area>/ui.
"""
import os
import re
import sys

CORE_BELOW = {
    "base": [],
    "settings": ["base"],
    "platform": ["base", "settings"],
    "remote": ["base", "settings", "platform"],
    "clock": ["base", "settings", "platform"],
    "timing": ["base", "settings", "platform", "clock", "remote"],
    "tracking": ["base", "settings", "platform", "clock", "remote", "timing"],
}
CORE = list(CORE_BELOW)
# Widget areas sit on the whole core. controls is the kit every window uses.
WIDGET_BELOW = {
    "controls": ["base", "settings"],
    "setwnd": CORE + ["controls"],
    "windows": CORE + ["controls", "reporting"],
    "reporting": CORE + ["controls"],
    "app": None,  # the roof: may include everything
}
UI_AREA_BELOW = CORE + ["controls", "setwnd", "windows", "reporting"]

INCLUDE = re.compile(r'^\s*#\s*(?:include|import)\s+"([^"]+)"')


def area_of(rel):
    parts = rel.split("/")
    if len(parts) >= 3 and parts[1] == "ui":
        return parts[0] + "/ui"
    return parts[0] if len(parts) >= 2 else None


def allowed(area, target):
    if target == area:
        return True
    if area.endswith("/ui"):
        own = area[:-3]
        return target == own or target.endswith("/ui") and target[:-3] in CORE or target in UI_AREA_BELOW
    if area in CORE_BELOW:
        return target in CORE_BELOW[area]
    below = WIDGET_BELOW.get(area, [])
    if below is None:
        return True
    return target in below or target.endswith("/ui")


def main():
    root = sys.argv[1] if len(sys.argv) > 1 else os.path.join(os.path.dirname(__file__), "..", "..", "tarnvel")
    known = set(CORE) | set(WIDGET_BELOW)
    faults = []
    for dirpath, _, files in os.walk(root):
        for name in sorted(files):
            if not name.endswith((".h", ".hpp", ".cpp", ".mm")):
                continue
            path = os.path.join(dirpath, name)
            rel = os.path.relpath(path, root).replace(os.sep, "/")
            area = area_of(rel)
            if area is None or area.split("/")[0] not in known:
                continue
            with open(path, encoding="utf-8", errors="replace") as f:
                for lineno, line in enumerate(f, 1):
                    m = INCLUDE.match(line)
                    if not m or "/" not in m.group(1):
                        continue
                    target = area_of(m.group(1))
                    if target is None or target.split("/")[0] not in known:
                        continue
                    if not allowed(area, target):
                        faults.append(f"{rel}:{lineno}: {area} may not include {target} (\"{m.group(1)}\")")
    for f in faults:
        print(f)
    if faults:
        print(f"{len(faults)} forbidden include(s); the allowed ones are listed in ARCHITECTURE.md")
        return 1
    print("layers: every include is allowed")
    return 0


if __name__ == "__main__":
    sys.exit(main())
