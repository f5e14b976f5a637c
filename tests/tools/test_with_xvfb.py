#!/usr/bin/env python3
"""scripts/with-xvfb when the X server does not start at once: an Xvfb stand-in first in PATH
fails the first start in one way (exits with the error a server that lost its display number
gives, or never reports one, or reports one late) and then runs the real Xvfb. with-xvfb must
try again on another number, give a slow start the time the time scale grants, and when no
start succeeds say so with what Xvfb wrote; the command's exit status comes back."""
import os
import re
import shutil
import subprocess
import tempfile
import unittest

HERE = os.path.dirname(os.path.abspath(__file__))
WITH_XVFB = os.path.join(HERE, "..", "..", "scripts", "with-xvfb")
REAL_XVFB = shutil.which("Xvfb")

# What the stand-in does on the start it is told to spoil (every start with "always").
SPOILS = {
    "lost": 'echo "(EE) Fatal server error:" >&2\n'
            'echo "(EE) Server is already active for display 7" >&2\nexit 1\n',
    "silent": "exec sleep 300\n",
    "late": "sleep 3\n",
}


def stand_in(folder, spoil, which):
    """An Xvfb in folder that logs each start's arguments and spoils start `which` (1, the
    first; 0, every one) the way SPOILS[spoil] says; else it runs the real one."""
    path = os.path.join(folder, "Xvfb")
    with open(path, "w") as f:
        f.write("#!/usr/bin/env bash\n"
                f'echo "$*" >>"{folder}/starts"\n'
                f'n=$(wc -l <"{folder}/starts")\n'
                f'if [ {which} -eq 0 ] || [ "$n" -eq {which} ]; then\n{SPOILS[spoil]}fi\n'
                f'exec "{REAL_XVFB}" "$@"\n')
    os.chmod(path, 0o755)


@unittest.skipUnless(REAL_XVFB, "Xvfb is not installed")
class WithXvfb(unittest.TestCase):
    def run_case(self, spoil, which, env):
        folder = tempfile.mkdtemp(prefix="with-xvfb-")
        self.addCleanup(shutil.rmtree, folder, True)
        stand_in(folder, spoil, which)
        full = dict(os.environ, PATH=folder + os.pathsep + os.environ["PATH"])
        full.pop("TARNVEL_TEST_TIME_SCALE", None)
        full.update(env)
        # the command proves the display answers, names it, and ends with a status of its own
        r = subprocess.run([WITH_XVFB, "--", "sh", "-c", 'xdpyinfo >/dev/null && echo "$DISPLAY" && exit 7'],
                           env=full, capture_output=True, text=True, timeout=240)
        with open(os.path.join(folder, "starts")) as f:
            starts = f.read().splitlines()
        return r, starts

    def test_a_failed_start_is_tried_again(self):
        # spoil, which start, environment, starts expected, the command runs
        cases = [
            ("lost", 1, {}, 2, True),
            ("silent", 1, {"WITH_XVFB_XVFB_SECONDS": "1"}, 2, True),
            ("late", 1, {"WITH_XVFB_XVFB_SECONDS": "2"}, 2, True),
            # the same late start within the limit once the time scale grows it
            ("late", 1, {"WITH_XVFB_XVFB_SECONDS": "2", "TARNVEL_TEST_TIME_SCALE": "5"}, 1, True),
            ("lost", 0, {}, 4, False),
        ]
        for spoil, which, env, count, runs in cases:
            with self.subTest(spoil=spoil, which=which, env=env):
                r, starts = self.run_case(spoil, which, env)
                self.assertEqual(len(starts), count, r.stderr)
                if runs:
                    self.assertEqual(r.returncode, 7, r.stderr)
                    shown = r.stdout.strip()
                    if count > 1:
                        # a try after the first is on a number of its own, the one the command got
                        number = re.match(r"(:\d+) ", starts[-1])
                        self.assertIsNotNone(number, starts[-1])
                        self.assertEqual(shown, number.group(1))
                    self.assertRegex(shown, r"^:\d+$")
                else:
                    self.assertEqual(r.returncode, 1, r.stderr)
                    self.assertIn("giving up: no X server", r.stderr)
                    self.assertIn("Server is already active for display 7", r.stderr)


if __name__ == "__main__":
    unittest.main()
