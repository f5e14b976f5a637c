#!/usr/bin/env python3
"""Checks that every file of tarnvel/ includes only what its library may use.

Usage: check_layers.py <tarnvel source folder> [<layer table>]
The layer table (default <tarnvel>/layers.txt) is the one the build links by: a line per
folder with its library and the folders it uses; what a used library uses may be included
too. The build runs this check before it compiles any library, and CTest test_layers runs it
too.

Every include form counts: "quoted" (looked up beside the file first, as the compiler does),
<angle> and "../relative". Refused, with file and line:
- an include of a folder the file's library does not use;
- a file in a folder the table does not know (below a library folder only the folders of
  other systems and back ends, PLATFORM_FOLDERS, may hold files of that library);
- a file that its library's CMakeLists.txt does not name (the files of other systems are
  named there too, under if(APPLE) or if(WIN32), so their build has them);
- a quoted include in a file of another system that names a file missing from the tree
  (those files are not compiled here, so nothing else would notice).
Exits 1 if anything was refused.
"""
import os
import re
import sys

# Every ending a C, C++ or Objective-C compiler or an #include takes as source, compared
# without regard to case (".C" and ".CPP" are C++ to the compiler): a file with any of them
# is checked, so no spelling of a source slips past the layers or the build lists.
SOURCE_SUFFIXES = (".h", ".hh", ".hpp", ".hxx", ".h++", ".inl", ".ipp", ".tcc", ".tpp",
                   ".c", ".cc", ".cpp", ".cxx", ".c++", ".cp", ".m", ".mm")
# Per-OS and back-end folders inside a library folder; macos/ and win/ are the only spellings
# of the other systems.
PLATFORM_FOLDERS = {"macos", "win", "linux", "x11"}
OTHER_SYSTEMS = {"macos", "win"}
INCLUDE = re.compile(r'^\s*#\s*(?:include|import)\s*([<"])([^>"]+)[>"]')


def read_table(path):
    uses, faults = {}, []
    with open(path, encoding="utf-8") as f:
        for lineno, line in enumerate(f, 1):
            fields = line.split("#", 1)[0].split()
            if not fields:
                continue
            if len(fields) >= 2:
                uses[fields[0]] = fields[2:]
            else:
                faults.append(f"{path}:{lineno}: a line needs a folder and a library")
    for folder, used in uses.items():
        for u in used:
            if u not in uses:
                faults.append(f"{path}: {folder} uses {u}, which has no line")
    return uses, faults


def closure(uses):
    """What each folder may include: itself and everything it uses, directly or not."""
    reach = {}

    def visit(folder, path):
        if folder in path:
            raise ValueError("the layers form a cycle: " + " -> ".join(path + [folder]))
        if folder not in reach:
            seen = {folder}
            for u in uses.get(folder, []):
                seen |= visit(u, path + [folder])
            reach[folder] = seen
        return reach[folder]

    for folder in uses:
        visit(folder, [])
    return reach


def folder_of(rel, uses):
    """The table folder a file (path relative to tarnvel/) belongs to, or None if unknown."""
    parts = rel.split("/")[:-1]
    if not parts:
        return "." if "." in uses else None
    for n in range(len(parts), 0, -1):
        candidate = "/".join(parts[:n])
        if candidate in uses:
            rest = parts[n:]
            if all(p in PLATFORM_FOLDERS for p in rest) and len(rest) <= 1:
                return candidate
            return None
    return None


def build_list(root, folder):
    """The CMakeLists.txt of a table folder and the words it names outside comments."""
    path = os.path.join(root, folder, "CMakeLists.txt")
    words = set()
    if os.path.isfile(path):
        with open(path, encoding="utf-8") as f:
            for line in f:
                code = re.sub(r'#.*$', "", line)
                for word in re.findall(r'[^\s()"]+', code):
                    words.add(word.removeprefix("${CMAKE_CURRENT_SOURCE_DIR}/"))
    return os.path.normpath(os.path.join(folder, "CMakeLists.txt")).replace(os.sep, "/"), words


def resolve(root, file_dir, form, name):
    """The included file as a path relative to root, or None if it is not a file of root."""
    candidates = []
    if form == '"':
        candidates.append(os.path.normpath(os.path.join(file_dir, name)))
    candidates.append(os.path.normpath(os.path.join(root, name)))
    for c in candidates:
        if os.path.isfile(c):
            rel = os.path.relpath(c, root).replace(os.sep, "/")
            return None if rel.startswith("../") else rel
    return None


def check(root, table):
    uses, faults = read_table(table)
    if faults:
        return faults
    try:
        reach = closure(uses)
    except ValueError as e:
        return [f"{table}: {e}"]
    root = os.path.abspath(root)
    lists = {}
    for dirpath, dirnames, files in os.walk(root):
        dirnames.sort()
        for name in sorted(files):
            if not name.lower().endswith(SOURCE_SUFFIXES):
                continue
            path = os.path.join(dirpath, name)
            rel = os.path.relpath(path, root).replace(os.sep, "/")
            folder = folder_of(rel, uses)
            if folder is None:
                faults.append(f"{rel}: in a folder the layer table does not know")
                continue
            if folder not in lists:
                lists[folder] = build_list(root, folder)
            list_name, named = lists[folder]
            own_name = rel if folder == "." else rel[len(folder) + 1:]
            if own_name not in named:
                faults.append(f"{rel}: named by no build list ({list_name} does not name {own_name})")
            allowed = reach[folder]
            other_system = bool(OTHER_SYSTEMS & set(rel.split("/")[:-1]))
            with open(path, encoding="utf-8", errors="replace") as f:
                for lineno, line in enumerate(f, 1):
                    m = INCLUDE.match(line)
                    if not m:
                        continue
                    form, included = m.groups()
                    target = resolve(root, dirpath, form, included)
                    if target is None:
                        if other_system and form == '"':
                            faults.append(f"{rel}:{lineno}: \"{included}\" is not a file of the tree")
                        continue
                    target_folder = folder_of(target, uses)
                    if target_folder is None or target_folder not in allowed:
                        faults.append(f"{rel}:{lineno}: {folder} may not include "
                                      f"{target_folder or target} ({form}{included}{'>' if form == '<' else form})")
    return faults


def main():
    root = sys.argv[1] if len(sys.argv) > 1 else os.path.join(os.path.dirname(__file__), "..", "..", "tarnvel")
    table = sys.argv[2] if len(sys.argv) > 2 else os.path.join(root, "layers.txt")
    faults = check(root, table)
    for f in faults:
        print(f)
    if faults:
        print(f"{len(faults)} fault(s); what each folder may use is in {table}")
        return 1
    print("layers: every include is allowed and every file is named by a build list")
    return 0


if __name__ == "__main__":
    sys.exit(main())
