"""Drawing helpers shared by all the artwork: faces, gradients, lights, glowing text and grain.

Pictures are built as float RGB arrays (0 … 255) with numpy where light is added up, and as PIL
images where shapes and text are drawn. Every random choice comes from a generator seeded by the
caller, so the same call always gives the same picture.
"""

from functools import lru_cache

import numpy as np
from PIL import Image, ImageDraw, ImageFilter, ImageFont

SANS = "/usr/share/fonts/truetype/wqy/wqy-microhei.ttc"
KAI = "/usr/share/fonts/truetype/arphic/ukai.ttc"


@lru_cache(maxsize=None)
def face(path, size):
    return ImageFont.truetype(path, size, index=0)


def hex_rgb(code):
    code = code.lstrip("#")
    return np.array([int(code[i : i + 2], 16) for i in (0, 2, 4)], dtype=np.float64)


def grid(width, height):
    """Pixel-centre coordinates, x and y, each of shape (height, width)."""
    ys, xs = np.mgrid[0:height, 0:width].astype(np.float64)
    return xs + 0.5, ys + 0.5


def gradient(width, height, stops, angle_deg=90.0):
    """A linear gradient through colour stops [(t, '#rrggbb'), ...]; angle 90 runs top to bottom."""
    xs, ys = grid(width, height)
    a = np.radians(angle_deg)
    dx, dy = np.cos(a), np.sin(a)
    proj = (xs - width / 2) * dx + (ys - height / 2) * dy
    half = (abs(width * dx) + abs(height * dy)) / 2
    t = np.clip((proj + half) / (2 * half), 0, 1)
    ts = [s[0] for s in stops]
    out = np.empty((height, width, 3))
    for c in range(3):
        out[..., c] = np.interp(t, ts, [hex_rgb(s[1])[c] for s in stops])
    return out


def add_glow(canvas, cx, cy, radius, colour, strength=1.0, squash=1.0):
    """Adds a soft round light (Gaussian fall-off) centred at cx, cy."""
    h, w, _ = canvas.shape
    xs, ys = grid(w, h)
    d2 = ((xs - cx) ** 2 + ((ys - cy) / squash) ** 2) / (radius**2)
    canvas += np.exp(-d2)[..., None] * hex_rgb(colour) * strength
    return canvas


def add_beam(canvas, x0, y0, angle_deg, spread_deg, length, colour, strength=1.0):
    """Adds a stage-light cone from (x0, y0), fading along its length and towards its edges."""
    h, w, _ = canvas.shape
    xs, ys = grid(w, h)
    dx, dy = xs - x0, ys - y0
    dist = np.hypot(dx, dy) + 1e-6
    ang = np.degrees(np.arctan2(dy, dx))
    off = (ang - angle_deg + 180) % 360 - 180
    across = np.exp(-((off / spread_deg) ** 2))
    along = np.clip(1 - dist / length, 0, 1) ** 1.5
    canvas += (across * along)[..., None] * hex_rgb(colour) * strength
    return canvas


def to_image(canvas):
    return Image.fromarray(np.clip(np.rint(canvas), 0, 255).astype(np.uint8), "RGB")


def to_canvas(image):
    return np.asarray(image.convert("RGB"), dtype=np.float64)


def grain(shape, seed):
    """Unit Gaussian grain of the given shape, scaled by the caller: one seed serves all levels."""
    return np.random.default_rng(seed).standard_normal(shape)


def finish(image, detail, seed):
    """Sets how much fine detail a picture carries: detail > 0 adds Gaussian grain of that
    strength, detail < 0 softens it with a Gaussian blur of that radius, 0 leaves it as drawn."""
    if detail < 0:
        return image.convert("RGB").filter(ImageFilter.GaussianBlur(-detail))
    if detail == 0:
        return image.convert("RGB")
    return to_image(to_canvas(image) + grain((image.height, image.width, 3), seed) * detail)


def text_mask(size, xy, text, font, anchor="la", stroke=0, spacing=4):
    mask = Image.new("L", size, 0)
    ImageDraw.Draw(mask).multiline_text(
        xy, text, font=font, fill=255, anchor=anchor, stroke_width=stroke, stroke_fill=255,
        spacing=spacing, align="center")
    return mask


def paint(image, mask, fill):
    """Paints fill (a colour or an RGB image of the same size) through mask onto image."""
    if isinstance(fill, str):
        fill = Image.new("RGB", image.size, fill)
    image.paste(fill, (0, 0), mask)
    return image


def fancy_text(image, xy, text, font, fill, outline=None, outline_width=0, glow=None,
               glow_radius=4, shadow=None, shadow_offset=(2, 2), anchor="la", spacing=4):
    """Text with an optional glow, drop shadow, outline and a colour or gradient fill."""
    size = image.size
    if glow:
        halo = text_mask(size, xy, text, font, anchor, outline_width + 2, spacing)
        halo = halo.filter(ImageFilter.GaussianBlur(glow_radius))
        paint(image, halo, glow)
    if shadow:
        sx, sy = shadow_offset
        shade = text_mask(size, (xy[0] + sx, xy[1] + sy), text, font, anchor, outline_width,
                          spacing).filter(ImageFilter.GaussianBlur(1.2))
        paint(image, shade, shadow)
    if outline:
        paint(image, text_mask(size, xy, text, font, anchor, outline_width, spacing), outline)
    if not isinstance(fill, str):
        fill = to_image(fill(size))
    paint(image, text_mask(size, xy, text, font, anchor, 0, spacing), fill)
    return image


def fill_gradient(stops, angle_deg=90.0):
    """A fill for fancy_text: a gradient over the whole picture."""
    return lambda size: gradient(size[0], size[1], stops, angle_deg)


def supersampled(width, height, scale, paint_fn, mode="RGBA", background=(0, 0, 0, 0)):
    """Draws at scale times the size with paint_fn(image, scale) and shrinks for smooth edges."""
    big = Image.new(mode, (width * scale, height * scale), background)
    paint_fn(big, scale)
    return big.resize((width, height), Image.LANCZOS)
