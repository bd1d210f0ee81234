"""The program's emblem: a loudspeaker sending out sound waves, on a round glossy badge."""

from PIL import Image, ImageDraw

import drawing as d

SCALE = 8


def paint(image, scale):
    size = image.size[0]
    s = size / 64  # the drawing is laid out on a 64-unit square

    def box(x0, y0, x1, y1):
        return (x0 * s, y0 * s, x1 * s, y1 * s)

    badge = d.to_image(d.gradient(size, size, [(0, "#ffb12b"), (0.5, "#ff4f6a"),
                                               (1, "#b41edc")], 60)).convert("RGBA")
    disc = Image.new("L", image.size, 0)
    ImageDraw.Draw(disc).ellipse(box(2, 2, 62, 62), fill=255)
    image.paste(badge, (0, 0), disc)

    draw = ImageDraw.Draw(image)
    draw.ellipse(box(2, 2, 62, 62), outline=(255, 255, 255, 235), width=round(2.2 * s))
    gloss = Image.new("RGBA", image.size, (0, 0, 0, 0))
    ImageDraw.Draw(gloss).ellipse(box(9, 5, 55, 30), fill=(255, 255, 255, 70))
    image.alpha_composite(gloss)

    white = (255, 255, 255, 255)
    draw.rounded_rectangle(box(13, 25, 22, 39), radius=2 * s, fill=white)
    draw.polygon([(20 * s, 25 * s), (32 * s, 15 * s), (32 * s, 49 * s), (20 * s, 39 * s)],
                 fill=white)
    for i, r in enumerate((8, 14, 20)):
        width = round((3.4 - 0.4 * i) * s)
        draw.arc(box(30 - r, 32 - r, 30 + r, 32 + r), -48, 48, fill=white, width=width)


def render(size):
    """The emblem as an RGBA picture of size × size with smooth, transparent edges."""
    return d.supersampled(size, size, SCALE, paint)
