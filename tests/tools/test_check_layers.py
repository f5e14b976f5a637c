#!/usr/bin/env python3
"""check_layers.py on small trees laid out by the real layer table: each forbidden include
form, an unknown folder, a broken include of another system's file and a file that no build
list names must be refused."""
import os
import shutil
import sys
import tempfile
import unittest

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, HERE)
import check_layers  # noqa: E402

TABLE = os.path.join(HERE, "..", "..", "tarnvel", "layers.txt")
# Headers the cases include; every case's tree has them.
HEADERS = ["settings/Config.h", "timing/TimingHelpers.h", "setwnd/SetWnd.h", "app/App.h",
           "clock/MacPanelProxy.h", "clock/ui/WinClockWnd.h", "dialogs/ErrorReport.h"]


def folder_of(rel):
    """The table folder of a file of the small trees (a per-system folder belongs to its parent)."""
    parts = rel.split("/")[:-1]
    if parts and parts[-1] in check_layers.PLATFORM_FOLDERS:
        parts = parts[:-1]
    return "/".join(parts) or "."


def faults_for(files, lists=None):
    """Writes the files, each named by its folder's CMakeLists.txt unless `lists` gives that
    folder's CMakeLists.txt text (None: no CMakeLists.txt), and checks the tree."""
    root = tempfile.mkdtemp(prefix="layers-")
    try:
        for rel in HEADERS:
            files.setdefault(rel, "#pragma once\n")
        named = {}
        for rel in files:
            folder = folder_of(rel)
            named.setdefault(folder, []).append(rel if folder == "." else rel[len(folder) + 1:])
        texts = {folder: "tarnvel_area_library(\n  " + "\n  ".join(sorted(names)) + "\n)\n"
                 for folder, names in named.items()}
        texts.update(lists or {})
        for rel, text in list(files.items()) + [(f"{d}/CMakeLists.txt", t) for d, t in texts.items()]:
            if text is None:  # no CMakeLists.txt in that folder
                continue
            path = os.path.join(root, rel)
            os.makedirs(os.path.dirname(path), exist_ok=True)
            with open(path, "w", encoding="utf-8") as f:
                f.write(text)
        return check_layers.check(root, TABLE)
    finally:
        shutil.rmtree(root)


class CheckLayers(unittest.TestCase):
    def test_allowed_includes_pass(self):
        self.assertEqual(faults_for({
            "timing/TimingHelpers.cpp": '#include "settings/Config.h"\n#include <clock/MacPanelProxy.h>\n',
            "setwnd/SetWnd.cpp": '#include "SetWnd.h"\n#include "../timing/TimingHelpers.h"\n#include <QWidget>\n',
            "timing/ui/macos/BlackScreenPanel.cpp": '#include "clock/MacPanelProxy.h"\n',
            "main.cpp": '#include "app/App.h"\n',
        }), [])

    def test_each_refused_form_fails(self):
        cases = [
            ("angle brackets", "settings/Config.cpp", "#include <timing/TimingHelpers.h>\n",
             "settings/Config.cpp:1: settings may not include timing"),
            ("angle brackets in a header", "settings/Config.h", "#pragma once\n#include <setwnd/SetWnd.h>\n",
             "settings/Config.h:2: settings may not include setwnd"),
            ("quotes", "clock/ClockRenderer.cpp", '#include "clock/ui/WinClockWnd.h"\n',
             "clock/ClockRenderer.cpp:1: clock may not include clock/ui"),
            ("beside the file", "clock/ClockLayout.cpp", '#include "ui/WinClockWnd.h"\n',
             "clock/ClockLayout.cpp:1: clock may not include clock/ui"),
            ("../", "setwnd/Binding.cpp", '#include "../app/App.h"\n',
             "setwnd/Binding.cpp:1: setwnd may not include app"),
            ("the secondary windows may not include the roof", "dialogs/ErrorReport.cpp", '#include "app/App.h"\n',
             "dialogs/ErrorReport.cpp:1: dialogs may not include app"),
            ("unknown folder", "newarea/Thing.cpp", "#include <QString>\n",
             "newarea/Thing.cpp: in a folder the layer table does not know"),
            ("old spelling of a system", "platform/windows/NativeAppsWin.cpp", "",
             "platform/windows/NativeAppsWin.cpp: in a folder the layer table does not know"),
            ("missing file in another system's code", "timing/ui/macos/BlackScreenPanel.cpp",
             '#include "clock/native/MacPanelProxy.h"\n',
             'timing/ui/macos/BlackScreenPanel.cpp:1: "clock/native/MacPanelProxy.h" is not a file of the tree'),
        ]
        for label, rel, text, expected in cases:
            with self.subTest(label):
                faults = faults_for({rel: text})
                self.assertEqual(len(faults), 1, faults)
                self.assertTrue(faults[0].startswith(expected), faults)

    def test_every_file_is_named_by_its_build_list(self):
        files = {"remote/FireWallHelper.cpp": "", "remote/FireWallHelper.h": "#pragma once\n",
                 "remote/win/FireWallHelperWin.cpp": '#include "remote/FireWallHelper.h"\n'}
        with_win = ("tarnvel_area_library(FireWallHelper.cpp FireWallHelper.h)\n"
                    "if(WIN32)\n  tarnvel_area_sources(tarnvel_remote win/FireWallHelperWin.cpp)\nendif()\n")
        self.assertEqual(faults_for(dict(files), {"remote": with_win}), [])
        cases = [
            ("a per-system file named nowhere", "tarnvel_area_library(FireWallHelper.cpp FireWallHelper.h)\n",
             "remote/win/FireWallHelperWin.cpp: named by no build list "
             "(remote/CMakeLists.txt does not name win/FireWallHelperWin.cpp)"),
            ("named only in a comment",
             "# win/FireWallHelperWin.cpp is for Windows\ntarnvel_area_library(FireWallHelper.cpp FireWallHelper.h)\n",
             "remote/win/FireWallHelperWin.cpp: named by no build list"),
            ("named without its folder", "tarnvel_area_library(FireWallHelper.cpp FireWallHelper.h\n"
             "  FireWallHelperWin.cpp)\n",
             "remote/win/FireWallHelperWin.cpp: named by no build list"),
            ("a header named nowhere", "tarnvel_area_library(FireWallHelper.cpp win/FireWallHelperWin.cpp)\n",
             "remote/FireWallHelper.h: named by no build list"),
        ]
        for label, text, expected in cases:
            with self.subTest(label):
                faults = faults_for(dict(files), {"remote": text})
                self.assertEqual(len(faults), 1, faults)
                self.assertTrue(faults[0].startswith(expected), faults)
        with self.subTest("a folder without a CMakeLists.txt"):
            faults = faults_for({"main.cpp": "int main() {}\n"}, {".": None})
            self.assertEqual(faults, ["main.cpp: named by no build list (CMakeLists.txt does not name main.cpp)"])


    def test_every_source_ending_is_checked(self):
        # A source spelt with another ending is held to the same two rules: its includes
        # and its build list.
        for ending in (".cc", ".cxx", ".c++", ".cp", ".C", ".CPP", ".c", ".m",
                       ".hh", ".hpp", ".hxx", ".h++", ".H", ".inl", ".ipp", ".tcc", ".tpp"):
            rel = "settings/Extra" + ending
            with self.subTest(ending, rule="includes"):
                faults = faults_for({rel: "#include <timing/TimingHelpers.h>\n"})
                self.assertEqual(faults, [f"{rel}:1: settings may not include timing (<timing/TimingHelpers.h>)"])
            with self.subTest(ending, rule="build list"):
                faults = faults_for({rel: ""}, {"settings": "tarnvel_area_library(Config.h)\n"})
                self.assertEqual(faults, [f"{rel}: named by no build list "
                                          f"(settings/CMakeLists.txt does not name Extra{ending})"])
        with self.subTest("files that are not sources are left alone"):
            self.assertEqual(faults_for({"settings/notes.txt": "#include <timing/TimingHelpers.h>\n",
                                         "settings/icon.svg": ""}), [])

if __name__ == "__main__":
    unittest.main()
