#!/usr/bin/env python3
"""Packs the remote page into the web-root archive TQScript.zip.

Entries, in this order: configTMP.js, dist/ (the wheel picker's browser build and
style sheet, copied from web/node_modules), tqestyle.css, index.html (the template
rendered with the English texts, UTF-8 with a byte-order mark), indexTMP.html and
version.txt (the product version, no line break). Timestamps are fixed so that the
archive only changes when its content does; an unchanged archive is not rewritten.
"""
import argparse
import html
import json
import os
import re
import sys
import zipfile

STAMP = (2020, 1, 1, 0, 0, 0)
PICKER = [
    ("dist/mobile-select.iife.min.js", "mobile-select/dist/mobile-select.iife.min.js"),
    ("dist/style/mobile-select.css", "mobile-select/dist/style/mobile-select.css"),
]


def add(z, name, data):
    info = zipfile.ZipInfo(name, STAMP)
    info.compress_type = zipfile.ZIP_DEFLATED
    info.external_attr = (0o40755 << 16 | 0x10) if name.endswith("/") else (0o100644 << 16)
    z.writestr(info, data)


def render(template, table):
    def text(m):
        key = m.group(1)
        value = table.get(key, "en-US:" + key).replace("\\n", "\n")
        return html.escape(value, quote=True)
    return re.sub(r"\{\{(\w+)\}\}", text, template)


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--web", required=True)
    ap.add_argument("--i18n", required=True, help="the English language table")
    ap.add_argument("--version", required=True)
    ap.add_argument("--out", required=True)
    a = ap.parse_args()
    modules = os.path.join(a.web, "node_modules")
    missing = [src for _, src in PICKER if not os.path.isfile(os.path.join(modules, src))]
    if missing:
        # Without the picker the page's duration wheels do nothing: no archive is made.
        print("pack_web: %s missing; run 'npm ci' in web/ (scripts/install-deps does)."
              % ", ".join(missing), file=sys.stderr)
        return 1

    def read(name):
        with open(os.path.join(a.web, name), "rb") as f:
            return f.read()

    with open(a.i18n, encoding="utf-8") as f:
        table = json.load(f)
    template = read("indexTMP.html").decode("utf-8-sig")

    tmp = a.out + ".tmp"
    with zipfile.ZipFile(tmp, "w") as z:
        add(z, "configTMP.js", read("configTMP.js"))
        add(z, "dist/", b"")
        add(z, "dist/style/", b"")
        for name, src in PICKER:
            with open(os.path.join(modules, src), "rb") as f:
                add(z, name, f.read())
        add(z, "tqestyle.css", read("tqestyle.css"))
        add(z, "index.html", b"\xef\xbb\xbf" + render(template, table).encode("utf-8"))
        add(z, "indexTMP.html", template.encode("utf-8"))
        add(z, "version.txt", a.version.encode("utf-8"))
    # An archive of the same content stays untouched: the build sees it unchanged and
    # neither embeds it again nor relinks the program.
    try:
        with open(tmp, "rb") as new, open(a.out, "rb") as old:
            same = new.read() == old.read()
    except OSError:
        same = False
    if same:
        os.remove(tmp)
    else:
        os.replace(tmp, a.out)
    return 0


if __name__ == "__main__":
    sys.exit(main())
