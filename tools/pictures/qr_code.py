"""The QR code that leads to the maker's web page, on a white card with the emblem at its centre.

The module pattern comes from the qrencode program at the highest error-correction level, so the
emblem over the centre modules does not stop the code from being read.
"""

import re
import subprocess
from pathlib import Path

import numpy as np
from PIL import Image, ImageDraw

import drawing as d
import emblem

SIZE = 375
QUIET_MODULES = 4


def web_page(header):
    """The value of maker::kWebPage in the program's header of maker addresses."""
    match = re.search(r'kWebPage\[\]\s*=\s*"([^"]+)"', Path(header).read_text(encoding="utf-8"))
    if not match:
        raise SystemExit(f"{header}: no kWebPage found")
    return match.group(1)


def modules(text):
    """The QR symbol for text as rows of booleans (True is a dark module)."""
    out = subprocess.run(["qrencode", "-t", "ASCII", "-m", "0", "-l", "H", "-8", text],
                         check=True, capture_output=True, text=True).stdout
    rows = [line[0::2] for line in out.splitlines() if line]
    return [[c == "#" for c in row] for row in rows]


def in_finder(n, x, y):
    return (x < 7 and y < 7) or (x >= n - 7 and y < 7) or (x < 7 and y >= n - 7)


def render(text, grain_sigma):
    matrix = modules(text)
    n = len(matrix)
    unit = SIZE // (n + 2 * QUIET_MODULES)
    origin = (SIZE - unit * n) // 2
    scale = 4

    def paint(image, s):
        draw = ImageDraw.Draw(image)
        draw.rounded_rectangle((0, 0, SIZE * s - 1, SIZE * s - 1), radius=28 * s,
                               fill=(255, 255, 255, 255))
        ink = d.to_image(d.gradient(SIZE * s, SIZE * s, [(0, "#1d1a6e"), (0.5, "#4b1486"),
                                                         (1, "#0b4f8a")], 45))
        dark = Image.new("L", image.size, 0)
        mark = ImageDraw.Draw(dark)
        u = unit * s
        for y, row in enumerate(matrix):
            for x, on in enumerate(row):
                if on and not in_finder(n, x, y):
                    x0, y0 = origin * s + x * u, origin * s + y * u
                    mark.rounded_rectangle((x0, y0, x0 + u - 1, y0 + u - 1), radius=u // 4,
                                           fill=255)
        for fx, fy in ((0, 0), (n - 7, 0), (0, n - 7)):
            x0, y0 = origin * s + fx * u, origin * s + fy * u
            mark.rounded_rectangle((x0, y0, x0 + 7 * u - 1, y0 + 7 * u - 1), radius=2 * u,
                                   fill=255)
            mark.rounded_rectangle((x0 + u, y0 + u, x0 + 6 * u - 1, y0 + 6 * u - 1),
                                   radius=int(1.4 * u), fill=0)
            mark.rounded_rectangle((x0 + 2 * u, y0 + 2 * u, x0 + 5 * u - 1, y0 + 5 * u - 1),
                                   radius=u, fill=255)
        image.paste(ink.convert("RGBA"), (0, 0), dark)
        centre = SIZE * s // 2
        rim = int(4.6 * u)
        draw.rounded_rectangle((centre - rim, centre - rim, centre + rim, centre + rim),
                               radius=rim // 3, fill=(255, 255, 255, 255))

    card = d.supersampled(SIZE, SIZE, scale, paint)
    logo = 7 * unit
    card.alpha_composite(emblem.render(logo), ((SIZE - logo) // 2, (SIZE - logo) // 2))
    pixels = np.asarray(card, dtype=np.float64).copy()
    paper = pixels[..., 3:] > 0
    pixels[..., :3] += d.grain((SIZE, SIZE, 3), 31) * grain_sigma * paper
    pixels[..., :3] *= paper
    return Image.fromarray(np.clip(np.rint(pixels), 0, 255).astype(np.uint8), "RGBA")
