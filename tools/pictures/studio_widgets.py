"""Mock widgets of an audio-tuning studio's software, drawn for the promotional screenshots:
windows, knobs, faders, level meters, waveforms, spectra and equaliser curves."""

import math

import numpy as np
from PIL import Image, ImageDraw

import drawing as d

PANEL = (38, 41, 52)
PANEL_LIGHT = (56, 60, 76)
GROOVE = (18, 19, 25)
TEXT = (214, 220, 235)
DIM = (130, 138, 160)


def label(draw, xy, text, size=12, fill=TEXT, anchor="la"):
    draw.text(xy, text, font=d.face(d.SANS, size), fill=fill, anchor=anchor)


def window(image, box, title, accent="#2f7df6"):
    """A window frame with a gradient caption bar; gives back the client rectangle."""
    x0, y0, x1, y1 = box
    draw = ImageDraw.Draw(image)
    draw.rectangle(box, fill=PANEL, outline=(10, 10, 14))
    bar = d.to_image(d.gradient(x1 - x0 - 1, 24, [(0, accent), (1, "#141726")], 0))
    image.paste(bar, (x0 + 1, y0 + 1))
    label(draw, (x0 + 10, y0 + 13), title, 13, (255, 255, 255), "lm")
    for i, colour in enumerate(("#ff5f57", "#febc2e", "#28c840")):
        cx = x1 - 16 - 20 * i
        draw.ellipse((cx - 5, y0 + 8, cx + 5, y0 + 18), fill=colour)
    return (x0 + 1, y0 + 25, x1 - 1, y1 - 1)


def panel(draw, box, title=None, fill=PANEL_LIGHT):
    draw.rounded_rectangle(box, radius=5, fill=fill, outline=(24, 26, 34))
    if title:
        label(draw, (box[0] + 8, box[1] + 5), title, 12, (255, 214, 102))


def knob(draw, cx, cy, r, value, name, colour="#39c6ff", caption=None):
    """A rotary knob with its value arc; value runs from 0 to 1."""
    draw.ellipse((cx - r - 4, cy - r - 4, cx + r + 4, cy + r + 4), fill=GROOVE)
    draw.arc((cx - r - 3, cy - r - 3, cx + r + 3, cy + r + 3), 135, 135 + 270 * value,
             fill=colour, width=3)
    for k in range(r, 0, -1):
        shade = int(40 + 60 * k / r)
        draw.ellipse((cx - k, cy - k, cx + k, cy + k), fill=(shade + 30, shade + 32, shade + 40))
    angle = math.radians(135 + 270 * value)
    draw.line((cx, cy, cx + 0.8 * r * math.cos(angle), cy + 0.8 * r * math.sin(angle)),
              fill=(255, 255, 255), width=2)
    label(draw, (cx, cy + r + 8), name, 11, DIM, "mt")
    if caption:
        label(draw, (cx, cy + r + 22), caption, 11, TEXT, "mt")


def fader(draw, x, y0, y1, value, width=10):
    """A vertical fader groove with scale marks and its cap at value (0 bottom, 1 top)."""
    draw.rectangle((x - 2, y0, x + 2, y1), fill=GROOVE)
    for k in range(11):
        y = y1 - (y1 - y0) * k / 10
        draw.line((x - width, y, x - width + 4, y), fill=DIM)
    cy = y1 - (y1 - y0) * value
    draw.rectangle((x - width, cy - 6, x + width, cy + 6), fill=(190, 196, 210),
                   outline=(40, 40, 50))
    draw.line((x - width + 2, cy, x + width - 2, cy), fill=(30, 30, 36), width=2)


def meter(draw, x0, y0, x1, y1, level, segments=None):
    """A segmented level meter, green through yellow to red, lit up to level (0 … 1)."""
    height = y1 - y0
    segments = segments or max(8, height // 5)
    step = height / segments
    for k in range(segments):
        t = k / (segments - 1)
        colour = (60, 230, 90) if t < 0.65 else (250, 220, 40) if t < 0.85 else (255, 60, 50)
        if t > level:
            colour = tuple(c // 5 for c in colour)
        ya = y1 - (k + 1) * step + 1
        draw.rectangle((x0, ya, x1, ya + step - 2), fill=colour)


def signal(rng, count, bursts=6, noise=0.05):
    """A speech-like signal: tones under bursty envelopes with a little hiss."""
    t = np.linspace(0, 1, count)
    wave = np.zeros(count)
    for _ in range(bursts):
        centre, width = rng.uniform(0, 1), rng.uniform(0.02, 0.12)
        envelope = np.exp(-((t - centre) / width) ** 2)
        freq = rng.uniform(20, 160)
        wave += envelope * np.sin(2 * np.pi * freq * t + rng.uniform(0, 6)) * rng.uniform(0.4, 1)
    wave += rng.standard_normal(count) * noise
    return wave / max(1e-6, np.abs(wave).max())


def waveform(image, box, rng, colour=(80, 220, 140), background=(16, 20, 28), bursts=6):
    x0, y0, x1, y1 = box
    draw = ImageDraw.Draw(image)
    draw.rectangle(box, fill=background)
    for k in range(1, 8):
        x = x0 + (x1 - x0) * k / 8
        draw.line((x, y0, x, y1), fill=(34, 40, 54))
    mid = (y0 + y1) / 2
    draw.line((x0, mid, x1, mid), fill=(50, 58, 76))
    wave = signal(rng, (x1 - x0) * 4, bursts)
    half = (y1 - y0) / 2 - 3
    for i in range(x1 - x0):
        chunk = wave[i * 4 : i * 4 + 4]
        draw.line((x0 + i, mid - chunk.max() * half, x0 + i, mid - chunk.min() * half),
                  fill=colour)


def spectrum(image, box, rng, bars=48, palette=("#1ee3ff", "#8a5bff", "#ff3fa4")):
    """Analyser bars with a gradient colour and peak marks."""
    x0, y0, x1, y1 = box
    draw = ImageDraw.Draw(image)
    draw.rectangle(box, fill=(12, 14, 22))
    width = (x1 - x0) / bars
    ramp = d.gradient(bars, 1, [(0, palette[0]), (0.5, palette[1]), (1, palette[2])], 0)[0]
    for k in range(bars):
        level = 0.25 + 0.6 * math.exp(-((k - bars * 0.25) / (bars * 0.3)) ** 2)
        level = min(1, level * rng.uniform(0.7, 1.2))
        top = y1 - (y1 - y0 - 4) * level
        colour = tuple(int(c) for c in ramp[k])
        draw.rectangle((x0 + k * width + 1, top, x0 + (k + 1) * width - 1, y1 - 1), fill=colour)
        draw.rectangle((x0 + k * width + 1, top - 5, x0 + (k + 1) * width - 1, top - 4),
                       fill=(255, 255, 255))


def spectrogram(image, box, rng):
    """A time-frequency picture of speech: harmonics under a heat palette, with texture."""
    x0, y0, x1, y1 = box
    w, h = x1 - x0, y1 - y0
    xs, ys = np.meshgrid(np.arange(w), np.arange(h))
    freq = 1 - ys / h
    energy = np.zeros((h, w))
    pitch = 0.05 + 0.02 * np.sin(xs / 37.0) + 0.01 * np.sin(xs / 11.0)
    for harmonic in range(1, 14):
        energy += np.exp(-((freq - harmonic * pitch) / 0.006) ** 2) / harmonic**0.6
    syllables = 0.5 + 0.5 * np.sin(xs / 23.0) * np.sin(xs / 61.0 + 1)
    energy = energy * syllables + 0.25 * np.exp(-freq * 3) + rng.random((h, w)) * 0.35
    energy = np.clip(energy / energy.max() * 1.4, 0, 1)
    stops = [(0, "#05030f"), (0.3, "#3b0f70"), (0.55, "#b5367a"), (0.8, "#fb8861"),
             (1, "#fcfdbf")]
    heat = np.stack([np.interp(energy, [s[0] for s in stops], [d.hex_rgb(s[1])[c]
                                                               for s in stops])
                     for c in range(3)], axis=-1)
    image.paste(d.to_image(heat), (x0, y0))


def eq_curve(image, box, points, colour=(255, 190, 60)):
    """An equaliser response over a log-frequency grid, with its band nodes."""
    x0, y0, x1, y1 = box
    draw = ImageDraw.Draw(image)
    draw.rectangle(box, fill=(14, 18, 26))
    for k in range(1, 10):
        x = x0 + (x1 - x0) * k / 10
        draw.line((x, y0, x, y1), fill=(32, 38, 52))
    for k in range(1, 6):
        y = y0 + (y1 - y0) * k / 6
        draw.line((x0, y, x1, y), fill=(32, 38, 52))
    xs = np.linspace(0, 1, x1 - x0)
    gain = np.zeros_like(xs)
    for centre, amount, width in points:
        gain += amount * np.exp(-((xs - centre) / width) ** 2)
    mid = (y0 + y1) / 2
    line = [(x0 + i, mid - g * (y1 - y0) / 2.6) for i, g in enumerate(gain)]
    fill = Image.new("RGBA", image.size, (0, 0, 0, 0))
    ImageDraw.Draw(fill).polygon(line + [(x1, mid), (x0, mid)], fill=colour + (60,))
    image.paste(fill, (0, 0), fill)
    draw.line(line, fill=colour, width=2)
    for centre, amount, _ in points:
        px = x0 + centre * (x1 - x0)
        py = mid - amount * (y1 - y0) / 2.6
        draw.ellipse((px - 5, py - 5, px + 5, py + 5), fill=(255, 255, 255), outline=colour)


def badge_text(image, xy, text, size, fill="#ffffff", glow="#ff3c8c"):
    d.fancy_text(image, xy, text, d.face(d.SANS, size), fill=fill, glow=glow, glow_radius=5,
                 shadow="#000000", anchor="la")
