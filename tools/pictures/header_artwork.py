"""The header artwork across the top of the window: the program's title under stage lights."""

import numpy as np
from PIL import Image, ImageDraw

import drawing as d
import emblem

WIDTH, HEIGHT = 420, 90
TITLE = "鸣岚音效大师"
SUBTITLE = "MINGLAN  SOUND  EFFECTS   ·   主播 主持 直播 必备音效"


def stage():
    canvas = d.gradient(WIDTH, HEIGHT, [(0, "#12062e"), (0.55, "#2a0c5c"), (1, "#060a24")], 100)
    d.add_beam(canvas, 120, -10, 70, 11, 130, "#ff3cc8", 0.55)
    d.add_beam(canvas, 250, -10, 105, 10, 125, "#32d2ff", 0.55)
    d.add_beam(canvas, 395, -10, 120, 9, 120, "#ffd24a", 0.45)
    d.add_glow(canvas, 240, 48, 150, "#5a1aa0", 0.55, 0.35)
    d.add_glow(canvas, 48, 45, 40, "#1e90ff", 0.5)
    return canvas


def equaliser(image):
    """Faint level bars along the bottom edge, as on a mixing desk."""
    overlay = Image.new("RGBA", image.size, (0, 0, 0, 0))
    draw = ImageDraw.Draw(overlay)
    rng = np.random.default_rng(1013)
    for i, x in enumerate(range(92, WIDTH - 4, 6)):
        level = 6 + 16 * abs(np.sin(i * 0.37)) + rng.uniform(0, 7)
        for k in range(int(level // 3)):
            y = HEIGHT - 3 - k * 3
            hue = (40 + 12 * k, 200 - 8 * k, 255 - 4 * k, 70 + 4 * k)
            draw.rectangle((x, y - 1, x + 3, y), fill=hue)
    image.alpha_composite(overlay)


def sparkles(image):
    draw = ImageDraw.Draw(image)
    rng = np.random.default_rng(2013)
    for _ in range(60):
        x, y = rng.uniform(0, WIDTH), rng.uniform(0, HEIGHT * 0.6)
        a = int(rng.uniform(60, 200))
        draw.point((x, y), fill=(255, 255, 255, a))


def render(detail):
    base = d.to_image(stage()).convert("RGBA")
    equaliser(base)
    sparkles(base)
    base.alpha_composite(emblem.render(64), (14, 12))
    art = base.convert("RGB")
    d.fancy_text(
        art, (258, 38), TITLE, d.face(d.SANS, 50), anchor="mm",
        fill=d.fill_gradient([(0, "#fff6c8"), (0.42, "#ffd23c"), (0.5, "#ff9f1a"),
                              (1, "#ffe680")], 90),
        outline="#3a0a18", outline_width=2, glow="#ff4fd8", glow_radius=6,
        shadow="#05010f", shadow_offset=(3, 3))
    d.fancy_text(art, (258, 76), SUBTITLE, d.face(d.SANS, 11), anchor="mm", fill="#bfe8ff",
                 glow="#1c6cff", glow_radius=2)
    return d.finish(art, detail, 7)
