#!/usr/bin/env python3
"""scripts/with-xvfb when the X server does not start at once: an Xvfb stand-in first in PATH
fails the first start in one way (exits with the error a server that lost its display number
gives, or never reports one, or reports one late); its other starts report the display of a
real Xvfb this test started beforehand, so the case does not hang on how fast a loaded machine
starts X. with-xvfb must try again on another number, give a slow start the time the time
scale grants, and when no start succeeds say so with what Xvfb wrote; the command's exit
status comes back."""
import os
import re
import shutil
import subprocess
import tempfile
import unittest

HERE = os.path.dirname(os.path.abspath(__file__))
WITH_XVFB = os.path.join(HERE, "..", "..", "scripts", "with-xvfb")
REAL_XVFB = shutil.which("Xvfb")
# The suite's time scale (TARNVEL_TEST_TIME_SCALE, never below 1): it grows this test's own
# bound on a run; the runs themselves go without it, so that their limits are the ones set here.
try:
    TIME_SCALE = max(1.0, float(os.environ.get("TARNVEL_TEST_TIME_SCALE", "1")))
except ValueError:
    TIME_SCALE = 1.0

# What the stand-in does on the start it is told to spoil (every start with which = 0).
SPOILS = {
    "lost": 'echo "(EE) Fatal server error:" >&2\n'
            'echo "(EE) Server is already active for display 7" >&2\nexit 1\n',
    "silent": "exec sleep 300\n",
    "late": "sleep 8\n",
}


def stand_in(folder, spoil, which, display):
    """An Xvfb in folder that logs each start's arguments and spoils start `which` the way
    SPOILS[spoil] says; a start that goes on reports `display` and stays until stopped."""
    path = os.path.join(folder, "Xvfb")
    with open(path, "w") as f:
        f.write("#!/usr/bin/env bash\n"
                f'echo "$*" >>"{folder}/starts"\n'
                f'n=$(wc -l <"{folder}/starts")\n'
                f'if [ {which} -eq 0 ] || [ "$n" -eq {which} ]; then\n{SPOILS[spoil]}fi\n'
                f'echo {display} >&3\n'
                "exec sleep 300\n")
    os.chmod(path, 0o755)


@unittest.skipUnless(REAL_XVFB, "Xvfb is not installed")
class WithXvfb(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        # the real server the stand-in's good starts report, started as slowly as the machine needs
        read, write = os.pipe()
        cls.server = subprocess.Popen([REAL_XVFB, "-displayfd", str(write), "-nolisten", "tcp"],
                                      pass_fds=[write], stderr=subprocess.DEVNULL)
        os.close(write)
        with os.fdopen(read) as r:
            cls.display = r.readline().strip()
        if not cls.display.isdigit():
            cls.server.kill()
            raise RuntimeError("the real Xvfb reported no display number")

    @classmethod
    def tearDownClass(cls):
        cls.server.terminate()
        cls.server.wait(60)

    def run_case(self, spoil, which, env):
        folder = tempfile.mkdtemp(prefix="with-xvfb-")
        self.addCleanup(shutil.rmtree, folder, True)
        stand_in(folder, spoil, which, self.display)
        full = dict(os.environ, PATH=folder + os.pathsep + os.environ["PATH"])
        full.pop("TARNVEL_TEST_TIME_SCALE", None)
        full.update(env)
        # the command proves the display answers, names it, and ends with a status of its own
        r = subprocess.run([WITH_XVFB, "--", "sh", "-c", 'xdpyinfo >/dev/null && echo "$DISPLAY" && exit 7'],
                           env=full, capture_output=True, text=True, timeout=240 * TIME_SCALE)
        with open(os.path.join(folder, "starts")) as f:
            starts = f.read().splitlines()
        return r, starts

    def test_a_failed_start_is_tried_again(self):
        # spoil, which start, environment, starts expected, the command runs
        cases = [
            ("lost", 1, {}, 2, True),
            # (a limit of 3 s is 2 to 3 s: the shell counts whole seconds)
            ("silent", 1, {"WITH_XVFB_XVFB_SECONDS": "3"}, 2, True),
            ("late", 1, {"WITH_XVFB_XVFB_SECONDS": "3"}, 2, True),
            # the same late start within the limit once the time scale grows it
            ("late", 1, {"WITH_XVFB_XVFB_SECONDS": "3", "TARNVEL_TEST_TIME_SCALE": "4"}, 1, True),
            ("lost", 0, {}, 4, False),
        ]
        for spoil, which, env, count, runs in cases:
            with self.subTest(spoil=spoil, which=which, env=env):
                r, starts = self.run_case(spoil, which, env)
                self.assertEqual(len(starts), count, r.stderr)
                # a try after the first is on a number of its own
                for later in starts[1:]:
                    self.assertRegex(later, r"^:\d+ -displayfd ")
                if runs:
                    self.assertEqual(r.returncode, 7, r.stderr)
                    self.assertEqual(r.stdout.strip(), ":" + self.display)
                else:
                    self.assertEqual(r.returncode, 1, r.stderr)
                    self.assertIn("giving up: no X server", r.stderr)
                    self.assertIn("Server is already active for display 7", r.stderr)


if __name__ == "__main__":
    unittest.main()
