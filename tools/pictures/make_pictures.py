#!/usr/bin/python3
"""Writes every picture and icon that the program embeds into assets/pictures/.

Each file has a fixed format, pixel size and byte length. The artwork is drawn a little smaller
in bytes than its length (the amount of fine grain and the JPEG quality are chosen for that), and
the rest is filled with comment data that decoders skip. Every file is read back and checked
before the program ends; any mismatch stops it with an error. The output is the same on every
run. The build does not run this program: its output is committed.

    tools/pictures/make_pictures.py [--out DIR]

Needs Debian's python3-pil, python3-numpy, qrencode and zbar-tools (zbarimg).
"""

import argparse
import subprocess
import sys
import tempfile
from pathlib import Path

import numpy as np

import banners
import chat_badge
import containers as c
import gallery
import header_artwork
import icons
import qr_code

ROOT = Path(__file__).resolve().parents[2]
MAKER_HEADER = ROOT / "assets" / "maker_info.h"
NOTE = "Minglan audio studio"
MOST_PADDING = 0.05  # share of a file's length that comment padding may take

# identifier, file, pixels, progressive, bytes
GALLERY = (
    ("gallery7", "gallery_effect_rack.jpg", (430, 570), True, 77788),
    ("gallery9", "gallery_reverb_plugin.jpg", (530, 540), True, 70152),
    ("gallery10", "gallery_studio_session.jpg", (1069, 979), False, 334821),
    ("gallery11", "gallery_before_after.jpg", (938, 384), True, 71258),
    ("gallery12", "gallery_mixing_desk.jpg", (1295, 584), True, 163493),
)

BANNER_BYTES = {
    "box4_1": 21591, "box4_2": 18161, "box4_3": 15243, "box4_4": 20000, "box4_5": 10177,
    "box4_6": 61882, "box4_7": 19493,
    "box5_1": 16633, "box5_2": 13580, "box5_3": 14936, "box5_4": 7811, "box5_5": 8424,
    "box5_6": 13333, "box5_7": 20981,
    "box6_1": 7688, "box6_2": 6391, "box6_3": 17468, "box6_4": 8838, "box6_5": 13245,
    "box6_6": 7659, "box6_7": 24115,
}

HEADER = ("header_artwork.png", (420, 90), 68152)
QR = ("qr_code_web_page.png", (375, 375), 77071)
BADGE = ("chat_badge.gif", (61, 16), 3256)
WINDOW_ICON = ("window_icon.ico", 48, 9662)
TRAY_ICON = ("tray_icon.ico", 64, 16958)

# Detail levels to try, away from the picture as drawn (see drawing.finish): grain for pictures
# that come out too small at the best quality, blur for those that need too low a quality.
GRAIN_STEPS = (0.5, 1, 1.5, 2, 2.5, 3, 4, 5, 6, 7, 8, 10, 12, 14, 16)
BLUR_STEPS = (-0.3, -0.45, -0.6, -0.75, -0.9, -1.05, -1.2, -1.4, -1.6, -1.8, -2.0)
BEST_QUALITY = 95
GOOD_QUALITY = 50
LOWEST_QUALITY = 40
LEAN_BITS_PER_PIXEL = 1.3  # banners with fewer bytes than this are drawn lean


def fail(message):
    raise SystemExit(f"make_pictures: {message}")


def expect(name, facts, wanted):
    wrong = {k: (facts.get(k), v) for k, v in wanted.items() if facts.get(k) != v}
    if wrong:
        fail(f"{name}: " + ", ".join(f"{k} is {got}, not {want}" for k, (got, want) in
                                     wrong.items()))


def best_jpeg(image, target, progressive):
    """The JPEG of the highest quality that leaves room for a COM segment, with its quality."""
    for quality in range(BEST_QUALITY, LOWEST_QUALITY - 1, -1):
        data = c.encode(image, "JPEG", quality=quality, optimize=True, progressive=progressive)
        if len(data) == target or len(data) + 4 <= target:
            return data, quality
    return None, None


def fit_jpeg(name, render, target, progressive):
    """The JPEG nearest to the picture as drawn that, padded, is exactly target bytes long and
    keeps a good quality; gives back the file, its quality, the detail level and the padding."""
    as_drawn = best_jpeg(render(0), target, progressive)
    too_fine = as_drawn[0] is None or as_drawn[1] < GOOD_QUALITY
    for detail in (0,) + (BLUR_STEPS if too_fine else GRAIN_STEPS):
        data, quality = as_drawn if detail == 0 else best_jpeg(render(detail), target,
                                                                progressive)
        if data is not None and quality >= GOOD_QUALITY and \
                target - len(data) <= MOST_PADDING * target:
            return c.pad_jpeg(data, target, NOTE), quality, detail, target - len(data)
    fail(f"{name}: no detail level gives a good quality within {MOST_PADDING:.0%} of {target} "
         "bytes")


def fit_png(name, render, target):
    """The PNG with the most grain that still leaves room for its comment in target bytes."""
    best = None
    for sigma in np.arange(0, 12, 0.05):
        data = c.encode(render(sigma), "PNG", optimize=True)
        if len(data) + c.PNG_TEXT_OVERHEAD > target:
            break
        best = data, sigma
    if best is None:
        fail(f"{name}: over {target} bytes without grain")
    data, sigma = best
    if target - len(data) > MOST_PADDING * target:
        fail(f"{name}: {len(data)} bytes is too far below {target}")
    return c.pad_png(data, target, NOTE), sigma, target - len(data)


def fit_gif(name, frames_for, target):
    """The badge with the most palette colours that fits target bytes with its comment."""
    for colours in range(96, 7, -1):
        frames = frames_for(colours)
        data = c.encode(frames[0], "GIF", save_all=True, append_images=frames[1:],
                        duration=list(chat_badge.DELAYS_MS), loop=0, optimize=True)
        if len(data) + 5 <= target:
            return c.pad_gif(data, target, NOTE), colours, target - len(data)
    fail(f"{name}: over {target} bytes even with 8 colours")


def write(out, file, data):
    (out / file).write_bytes(data)
    return data


def make_header(out):
    file, (w, h), target = HEADER
    data, sigma, padding = fit_png(file, header_artwork.render, target)
    expect(file, c.png_facts(write(out, file, data)),
           {"width": w, "height": h, "depth": 8, "colour_type": 2, "length": target})
    return f"{file}: grain {sigma:.2f}, padding {padding}"


def make_qr(out):
    file, (w, h), target = QR
    page = qr_code.web_page(MAKER_HEADER)
    data, sigma, padding = fit_png(file, lambda s: qr_code.render(page, s), target)
    expect(file, c.png_facts(write(out, file, data)),
           {"width": w, "height": h, "depth": 8, "colour_type": 6, "length": target})
    read = subprocess.run(["zbarimg", "--quiet", "--raw", str(out / file)], capture_output=True,
                          text=True)
    if read.stdout.strip() != page:
        fail(f"{file}: reads as {read.stdout.strip()!r}, not {page!r}")
    return f"{file}: grain {sigma:.2f}, padding {padding}, reads {page}"


def make_badge(out):
    file, (w, h), target = BADGE
    data, colours, padding = fit_gif(file, chat_badge.render, target)
    expect(file, c.gif_facts(write(out, file, data)),
           {"width": w, "height": h, "frames": 5, "delays": [10, 20, 10, 20, 200], "loop": 0,
            "length": target})
    return f"{file}: {colours} colours, padding {padding}"


def make_jpeg(out, name, file, size, progressive, target, render):
    data, quality, sigma, padding = fit_jpeg(file, render, target, progressive)
    expect(file, c.jpeg_facts(write(out, file, data)),
           {"sof": 2 if progressive else 0, "width": size[0], "height": size[1],
            "components": 3, "precision": 8, "length": target, "ends_with_eoi": True})
    return f"{file}: quality {quality}, detail {sigma}, padding {padding}"


def make_icon(out, spec):
    file, size, target = spec
    facts = c.ico_facts(write(out, file, icons.icon_file(size)))
    expect(file, facts, {"count": 1, "length": target})
    expect(file, facts["entries"][0],
           {"width": size, "height": size, "bpp": 32, "planes": 1, "offset": 22,
            "size": target - 22, "header": 40, "bmp_width": size, "bmp_height": 2 * size,
            "bmp_bpp": 32})
    return f"{file}: {size} × {size}"


def banner_file(name):
    return f"banner_{name}.jpg"


def make_all(out):
    if len(set(BANNER_BYTES.values())) != len(BANNER_BYTES):
        fail("two banners would have the same length")
    yield make_header(out)
    yield make_qr(out)
    yield make_badge(out)
    for name, file, size, progressive, target in GALLERY:
        image = gallery.render(name, 0)
        if image.size != size:
            fail(f"{file}: drawn {image.size}, not {size}")
        yield make_jpeg(out, name, file, size, progressive, target,
                        lambda s, n=name: gallery.render(n, s))
    for index, (name, size, *_) in enumerate(banners.BANNERS):
        target = BANNER_BYTES[name]
        lean = target * 8 / (size[0] * size[1]) < LEAN_BITS_PER_PIXEL
        yield make_jpeg(out, name, banner_file(name), size, False, target,
                        lambda s, i=index, lean=lean: banners.render(i, s, lean))
    yield make_icon(out, WINDOW_ICON)
    yield make_icon(out, TRAY_ICON)


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--out", type=Path, default=ROOT / "assets" / "pictures")
    parser.add_argument("--check", action="store_true",
                        help="make the pictures afresh and compare them with those in --out")
    args = parser.parse_args()
    if args.check:
        with tempfile.TemporaryDirectory() as fresh:
            for line in make_all(Path(fresh)):
                print(line)
            files = sorted(p.name for p in Path(fresh).iterdir())
            missing = [f for f in files if not (args.out / f).exists()]
            differ = [f for f in files if f not in missing and
                      (Path(fresh) / f).read_bytes() != (args.out / f).read_bytes()]
            if differ or missing:
                fail(f"differ from {args.out}: {differ + missing}")
        print(f"all {len(files)} pictures match {args.out}")
        return
    args.out.mkdir(parents=True, exist_ok=True)
    for line in make_all(args.out):
        print(line)


if __name__ == "__main__":
    sys.exit(main())
