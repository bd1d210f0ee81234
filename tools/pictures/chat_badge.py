"""The animated "chat with me" badge: a speech bubble that blinks twice, then rests for 2 s."""

from PIL import Image, ImageDraw

import drawing as d

WIDTH, HEIGHT = 61, 16
TEXT = "在线咨询"
DELAYS_MS = (100, 200, 100, 200, 2000)

# Per frame: pill colours (top, bottom), bubble colour, lit dot (-1 none), text colour.
FRAMES = (
    (("#ffe45c", "#ff9a1f"), "#ffffff", 0, "#7a1a00"),
    (("#ff6a3d", "#e0143c"), "#fff2a8", 1, "#ffffff"),
    (("#ffe45c", "#ff9a1f"), "#ffffff", 2, "#7a1a00"),
    (("#ff6a3d", "#e0143c"), "#fff2a8", -1, "#ffffff"),
    (("#ff5a36", "#d6103a"), "#ffffff", -1, "#ffffff"),
)


def frame(pill, bubble, lit, ink):
    scale = 4

    def paint(image, s):
        body = d.to_image(d.gradient(WIDTH * s, HEIGHT * s, [(0, pill[0]), (1, pill[1])], 90))
        shape = Image.new("L", image.size, 0)
        ImageDraw.Draw(shape).rounded_rectangle((0, 0, WIDTH * s - 1, HEIGHT * s - 1),
                                                radius=7 * s, fill=255)
        image.paste(body.convert("RGBA"), (0, 0), shape)
        draw = ImageDraw.Draw(image)
        draw.rounded_rectangle((2.5 * s, 2.5 * s, 14.5 * s, 11 * s), radius=3 * s, fill=bubble)
        draw.polygon([(5 * s, 10 * s), (9 * s, 10 * s), (4 * s, 14 * s)], fill=bubble)
        for i in range(3):
            colour = "#ff2a00" if i == lit else "#9a3a2a"
            cx = (5.6 + 3 * i) * s
            draw.ellipse((cx - 1.1 * s, 5.6 * s, cx + 1.1 * s, 7.8 * s), fill=colour)

    image = d.supersampled(WIDTH, HEIGHT, scale, paint, background=(255, 255, 255, 0))
    flat = Image.new("RGB", image.size, "#f0f0f0")
    flat.paste(image, (0, 0), image)
    draw = ImageDraw.Draw(flat)
    draw.text((37.5, 8), TEXT, font=d.face(d.SANS, 11), fill=ink, anchor="mm")
    return flat


def render(colours):
    """The five frames, all on one shared palette of at most colours entries."""
    frames = [frame(*spec) for spec in FRAMES]
    strip = Image.new("RGB", (WIDTH, HEIGHT * len(frames)))
    for i, picture in enumerate(frames):
        strip.paste(picture, (0, i * HEIGHT))
    paletted = strip.quantize(colors=colours, method=Image.Quantize.MEDIANCUT,
                              dither=Image.Dither.NONE)
    return [paletted.crop((0, i * HEIGHT, WIDTH, (i + 1) * HEIGHT)) for i in range(len(frames))]
