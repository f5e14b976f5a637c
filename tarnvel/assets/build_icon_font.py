"""Builds the program's icon font from the SVG drawings in icons/.

Run by FontForge's own interpreter: fontforge -lang=py -script build_icon_font.py OUT.ttf SVG...
Each drawing is named <hex code point>-<what it shows>.svg and drawn on a 1000 x 1000 canvas;
its filled shapes become the glyph at that code point. Nested shapes cut holes.
"""
import os
import sys

import fontforge
import psMat

out, svgs = sys.argv[1], sys.argv[2:]
font = fontforge.font()
font.encoding = "UnicodeFull"
font.familyname = "iconfont"
font.fontname = "iconfont"
font.fullname = "iconfont"
font.em = 1000
font.ascent = 850
font.descent = 150
font.copyright = "Drawn for Tarnvel"

for path in sorted(svgs):
    code = int(os.path.basename(path).split("-", 1)[0], 16)
    glyph = font.createChar(code, "uni%04X" % code)
    # the 1000-unit canvas becomes the em square, from the ascender down to the descender
    glyph.importOutlines(path)
    glyph.removeOverlap()
    glyph.correctDirection()
    glyph.width = 1000

font.generate(out)
