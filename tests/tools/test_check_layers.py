#!/usr/bin/env python3
"""check_layers.py on small trees laid out by the real layer table: each forbidden include
form, an unknown folder and a broken include of another system's file must be refused."""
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


def faults_for(files):
    root = tempfile.mkdtemp(prefix="layers-")
    try:
        for rel in HEADERS:
            files.setdefault(rel, "#pragma once\n")
        for rel, text in files.items():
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


if __name__ == "__main__":
    unittest.main()
