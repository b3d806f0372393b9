#!/usr/bin/env python3
"""Writes TAV's picture sources: start.svg, stop.svg, banner.svg, exit.svg
and icon.svg, next to this script.

The lettering is taken from the DejaVu fonts and written into the SVG files
as outlines, so the pictures look the same on every machine and the build
needs no fonts.  The build only renders the SVG files (see CMakeLists.txt);
run this script again after changing a picture here, and commit its output.

Needs python3-fonttools and fonts-dejavu-core/fonts-dejavu-extra.
The DejaVu glyphs are free to reuse (Bitstream Vera / DejaVu licence).
"""

import os
import sys

from fontTools.pens.boundsPen import BoundsPen
from fontTools.pens.svgPathPen import SVGPathPen
from fontTools.pens.transformPen import TransformPen
from fontTools.ttLib import TTFont

FONT_DIR = "/usr/share/fonts/truetype/dejavu"
HERE = os.path.dirname(os.path.abspath(__file__))

WINDOW_GREEN = "#339966"
PALE_GREEN = "#CCFFCC"
DARK_GREEN = "#0A1D13"


def num(v):
    s = f"{v:.2f}".rstrip("0").rstrip(".")
    return "0" if s in ("", "-0") else s


class Font:
    def __init__(self, file_name):
        self.tt = TTFont(os.path.join(FONT_DIR, file_name))
        self.glyphs = self.tt.getGlyphSet()
        self.cmap = self.tt.getBestCmap()
        self.upem = self.tt["head"].unitsPerEm
        self.cap = self._cap_height()
        self.kern = {}
        if "kern" in self.tt:
            for sub in self.tt["kern"].kernTables:
                if hasattr(sub, "kernTable"):
                    self.kern.update(sub.kernTable)

    def _cap_height(self):
        pen = BoundsPen(self.glyphs)
        self.glyphs[self.cmap[ord("H")]].draw(pen)
        return pen.bounds[3]

    def layout(self, text, tracking=0.0):
        """Glyph names and pen positions in font units; tracking is in em."""
        out, x, prev = [], 0.0, None
        for ch in text:
            name = self.cmap[ord(ch)]
            if prev is not None:
                x += self.kern.get((prev, name), 0) + tracking * self.upem
            out.append((name, x))
            x += self.tt["hmtx"][name][0]
            prev = name
        return out

    def outline(self, text, cap_height, cx, cy, sx=1.0, tracking=0.0):
        """Path data for `text` with capitals `cap_height` pixels tall, the
        ink centred on (cx, cy), widths scaled by `sx`."""
        s = cap_height / self.cap
        placed = self.layout(text, tracking)

        def draw(pen_factory, dx, dy):
            for name, x in placed:
                t = (s * sx, 0, 0, -s, dx + x * s * sx, dy)
                self.glyphs[name].draw(TransformPen(pen_factory, t))

        bounds = BoundsPen(self.glyphs)
        draw(bounds, 0.0, 0.0)
        x0, y0, x1, y1 = bounds.bounds
        dx = cx - (x0 + x1) / 2
        dy = cy - (y0 + y1) / 2
        path = SVGPathPen(self.glyphs, ntos=num)
        draw(path, dx, dy)
        return path.getCommands(), (x1 - x0, y1 - y0)


def svg(width, height, body, view_box=None):
    vb = view_box or f"0 0 {width} {height}"
    return (
        f'<svg xmlns="http://www.w3.org/2000/svg" width="{width}" '
        f'height="{height}" viewBox="{vb}">\n{body}</svg>\n'
    )


def write(name, text):
    with open(os.path.join(HERE, name), "w", encoding="utf-8") as f:
        f.write(text)


NARROW_BOLD = Font("DejaVuSansCondensed-Bold.ttf")
BOLD = Font("DejaVuSans-Bold.ttf")


def round_button(word):
    """Start and Stop: a pale disc in a black ring on window green."""
    w, h = 115, 114
    cx, cy = w / 2, h / 2
    d, _ = NARROW_BOLD.outline(word, 18, cx, cy, sx=0.8, tracking=0.03)
    body = f"""<title>{word.capitalize()}</title>
<defs>
  <radialGradient id="rim" cx="{num(cx)}" cy="{num(cy)}" r="42" gradientUnits="userSpaceOnUse">
    <stop offset="0.80" stop-color="{PALE_GREEN}"/>
    <stop offset="0.93" stop-color="#B9EDB9"/>
    <stop offset="1" stop-color="#A6DDA6"/>
  </radialGradient>
</defs>
<rect width="{w}" height="{h}" fill="{WINDOW_GREEN}"/>
<circle cx="{num(cx)}" cy="{num(cy)}" r="55" fill="{PALE_GREEN}"/>
<circle cx="{num(cx)}" cy="{num(cy)}" r="53" fill="#000000"/>
<circle cx="{num(cx)}" cy="{num(cy)}" r="44" fill="{PALE_GREEN}"/>
<circle cx="{num(cx)}" cy="{num(cy)}" r="42" fill="url(#rim)"/>
<path fill="#000000" d="{d}"/>
"""
    return svg(w, h, body)


def banner():
    w, h = 530, 54
    text = "TAV BACK LINK GENERATOR"
    cap = 46
    # Natural width at sx=1, then squeeze the capitals to fill the strip.
    _, (natural, _) = NARROW_BOLD.outline(text, cap, 0, 0, tracking=0.03)
    sx = (w - 12) / natural
    cx, cy = w / 2 + 0.5, h / 2 - 1
    d, _ = NARROW_BOLD.outline(text, cap, cx, cy, sx=sx, tracking=0.03)
    edge, _ = NARROW_BOLD.outline(text, cap, cx - 1.6, cy + 1.6, sx=sx, tracking=0.03)
    body = f"""<title>TAV Back Link Generator</title>
<rect width="{w}" height="{h}" fill="{WINDOW_GREEN}"/>
<path fill="{PALE_GREEN}" d="{edge}"/>
<path fill="{DARK_GREEN}" stroke="{DARK_GREEN}" stroke-width="0.6" stroke-linejoin="round" d="{d}"/>
"""
    return svg(w, h, body)


def exit_plate():
    w, h = 133, 49
    # Plate 123 x 39 from (2, 2); its shadow 4 px to the right and below.
    d, _ = BOLD.outline("Exit TAV", 15, 2 + 123 / 2, 2 + 39 / 2, tracking=0.01)
    body = f"""<title>Exit TAV</title>
<rect width="{w}" height="{h}" fill="{WINDOW_GREEN}"/>
<rect x="6" y="6" width="124" height="40" fill="#142A1E"/>
<rect x="2.5" y="2.5" width="123" height="39" fill="{PALE_GREEN}" stroke="#1B3326" stroke-width="1"/>
<path fill="#000000" d="{d}"/>
"""
    return svg(w, h, body)


def icon():
    """A white window in slight perspective with a cyan title bar."""
    # Corners of the window: its left side is the nearer one.
    tl, tr, br, bl = (5, 7), (41, 10.5), (41, 36.5), (5, 40)

    def along(a, b, t):
        return (a[0] + (b[0] - a[0]) * t, a[1] + (b[1] - a[1]) * t)

    def poly(points, dx=0.0, dy=0.0):
        return " ".join(f"{num(x + dx)},{num(y + dy)}" for x, y in points)

    bar_l, bar_r = along(tl, bl, 0.22), along(tr, br, 0.22)
    frame = [tl, tr, br, bl]
    body = f"""<title>TAV</title>
<defs>
  <linearGradient id="bar" x1="0" y1="0" x2="1" y2="0">
    <stop offset="0" stop-color="#00F0FF"/>
    <stop offset="1" stop-color="#00B7D8"/>
  </linearGradient>
  <linearGradient id="page" x1="0" y1="0" x2="1" y2="1">
    <stop offset="0" stop-color="#FFFFFF"/>
    <stop offset="1" stop-color="#E9EEF0"/>
  </linearGradient>
</defs>
<polygon points="{poly(frame, 3.5, 3.5)}" fill="#7A7A7A" fill-opacity="0.75"/>
<polygon points="{poly(frame)}" fill="url(#page)"/>
<polygon points="{poly([tl, tr, bar_r, bar_l])}" fill="url(#bar)"/>
<line x1="{num(bar_l[0])}" y1="{num(bar_l[1])}" x2="{num(bar_r[0])}" y2="{num(bar_r[1])}" stroke="#1C2A30" stroke-width="1.5"/>
<polygon points="{poly(frame)}" fill="none" stroke="#1C2A30" stroke-width="2" stroke-linejoin="round"/>
"""
    return svg(48, 48, body)


def main():
    write("start.svg", round_button("START"))
    write("stop.svg", round_button("STOP"))
    write("banner.svg", banner())
    write("exit.svg", exit_plate())
    write("icon.svg", icon())
    return 0


if __name__ == "__main__":
    sys.exit(main())
