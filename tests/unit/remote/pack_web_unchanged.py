#!/usr/bin/env python3
"""pack_web.py leaves an archive of unchanged content as it was, so that a build with no
change to the page neither embeds it again nor relinks the program, and replaces one
whose content changed.

  pack_web_unchanged.py <pack_web.py> <web folder> <English table> <work folder>
"""
import os
import subprocess
import sys
import zipfile

pack, web, table, work = sys.argv[1:5]
os.makedirs(work, exist_ok=True)
out = os.path.join(work, "TQScript.zip")


def pack_version(version):
    subprocess.run([sys.executable, pack, "--web", web, "--i18n", table, "--version", version, "--out", out], check=True)


LONG_AGO = 946684800  # 2000-01-01: no pack of today writes that time
for version, kept in [("1.0", None), ("1.0", True), ("2.0", False)]:
    if kept is not None:
        os.utime(out, (LONG_AGO, LONG_AGO))
    pack_version(version)
    if kept is not None:
        assert (os.stat(out).st_mtime == LONG_AGO) == kept, \
            "version %s: the archive was %s" % (version, "rewritten" if kept else "left stale")
    with zipfile.ZipFile(out) as z:
        assert z.read("version.txt").decode() == version
assert sorted(os.listdir(work)) == ["TQScript.zip"], os.listdir(work)
print("pack_web_unchanged: ok")
