"""The 21 promotional banners of the maker's page: seven per banner box, each one different."""

import math

import numpy as np
from PIL import Image, ImageDraw

import drawing as d
import emblem

# name, pixels, headline, second line, background style, colours (dark, light, accent, text glow)
BANNERS = (
    ("box4_1", (290, 200), "专业声卡调试", "鸣岚音频工作室", "rays",
     ("#2b0a5e", "#c2187a", "#ffd23c", "#ff3cc8")),
    ("box4_2", (290, 200), "主播必备音效", "九十款音效 一键播放", "bokeh",
     ("#061a3a", "#1566c0", "#5cf0ff", "#1e90ff")),
    ("box4_3", (300, 300), "远程调试", "足不出户 效果到家", "rings",
     ("#08322c", "#14a37f", "#b8ff5c", "#00c896")),
    ("box4_4", (290, 200), "KTV级混响", "唱歌更好听", "confetti",
     ("#3a0628", "#e0245e", "#ffe45c", "#ff6a3d")),
    ("box4_5", (368, 220), "喊麦效果", "气势十足 震撼全场", "waves",
     ("#1a0630", "#6a1fd0", "#ff9f1a", "#a040ff")),
    ("box4_6", (750, 556), "鸣岚音频", "创于二〇一三 · 相信品牌的力量", "stage",
     ("#0a0820", "#3a1a80", "#ffd23c", "#ff4fd8")),
    ("box4_7", (244, 235), "电音特效", "潮流 · 炫酷 · 动感", "bars",
     ("#021a24", "#0a7890", "#ff3fa4", "#19c2ff")),
    ("box5_1", (299, 220), "内外置声卡", "都能调出好效果", "stripes",
     ("#30104a", "#e8456c", "#fff2a8", "#ff5c8a")),
    ("box5_2", (319, 220), "不卡麦 不延迟", "直播连麦更流畅", "waves",
     ("#002a36", "#00a6c8", "#e6ff5c", "#00d8ff")),
    ("box5_3", (407, 220), "一对一调试服务", "量身定制你的声音", "rays",
     ("#3a1400", "#ff7a1a", "#fff6c8", "#ffb12b")),
    ("box5_4", (213, 220), "机架效果", "即插即用", "rings",
     ("#1a1030", "#5a3ab0", "#7cf7d4", "#8a5bff")),
    ("box5_5", (300, 208), "新人主播福利", "首次调试送效果包", "bokeh",
     ("#3a0a10", "#d0283a", "#ffd9a0", "#ff4a3a")),
    ("box5_6", (376, 220), "直播唱歌神器", "一键切换 多种场景", "bars",
     ("#0c0c36", "#3050ff", "#ff8ad8", "#4a7aff")),
    ("box5_7", (301, 295), "好声卡 好效果", "几百元也能唱出专业味", "confetti",
     ("#04283a", "#1aa6a0", "#ffcf3f", "#00c8b0")),
    ("box6_1", (330, 220), "在线咨询", "扫码或点击 立即联系", "orbs",
     ("#0a2a10", "#2eaa40", "#f6ff9a", "#5cf08a")),
    ("box6_2", (220, 220), "好声音", "从调试开始", "orbs",
     ("#2a0030", "#b0188a", "#ffe0f4", "#ff3fa4")),
    ("box6_3", (300, 300), "效果包", "热门效果 持续更新", "stage",
     ("#06061a", "#1a3a8a", "#5cf0ff", "#3080ff")),
    ("box6_4", (221, 220), "电容麦调试", "清晰 通透 有质感", "waves",
     ("#201000", "#b06a10", "#fff0b0", "#ffa020")),
    ("box6_5", (221, 220), "人声饱满", "磁性 温暖 不干涩", "confetti",
     ("#10062a", "#7a2ad0", "#ffb0f0", "#c060ff")),
    ("box6_6", (233, 220), "开播必备", "音效 伴奏 变声", "rays",
     ("#001e30", "#0090c0", "#c8ffff", "#30d0ff")),
    ("box6_7", (248, 176), "专业 品牌 信赖", "鸣岚音频工作室", "confetti",
     ("#280a00", "#d04010", "#ffe45c", "#ff7a1a")),
)


def background(style, size, colours, rng):
    w, h = size
    dark, light, accent, _ = colours
    canvas = d.gradient(w, h, [(0, dark), (0.6, light), (1, dark)], rng.uniform(20, 160))
    if style == "rays":
        xs, ys = d.grid(w, h)
        cx, cy = w * rng.uniform(0.3, 0.7), h * rng.uniform(0.3, 0.7)
        angle = np.arctan2(ys - cy, xs - cx)
        rays = (np.sin(angle * 12 + rng.uniform(0, 6)) > 0.3).astype(float)
        fade = np.exp(-np.hypot(xs - cx, ys - cy) / (0.6 * max(w, h)))
        canvas += (rays * fade)[..., None] * d.hex_rgb(accent) * 0.35
    elif style == "rings":
        xs, ys = d.grid(w, h)
        cx, cy = w * rng.uniform(0.65, 0.85), h * rng.uniform(0.5, 0.8)
        r = np.hypot(xs - cx, ys - cy)
        rings = 0.5 + 0.5 * np.cos(r / (0.035 * min(w, h)) * 2 * math.pi / 2)
        canvas += (rings * np.exp(-r / (0.7 * min(w, h))))[..., None] * d.hex_rgb(accent) * 0.3
    elif style == "stage":
        for k in range(4):
            d.add_beam(canvas, w * (0.15 + 0.23 * k), -10, 90 + rng.uniform(-25, 25),
                       rng.uniform(7, 11), h * 1.2, [accent, colours[3], "#ffffff", accent][k],
                       0.45)
        d.add_glow(canvas, w / 2, h * 0.95, w * 0.45, colours[3], 0.4, 0.3)
    elif style == "orbs":
        for k in range(5):
            d.add_glow(canvas, w * rng.uniform(0, 1), h * rng.uniform(0, 1),
                       min(w, h) * rng.uniform(0.3, 0.55), [accent, colours[3]][k % 2], 0.35)
    elif style == "waves":
        xs, ys = d.grid(w, h)
        for k in range(5):
            phase, freq = rng.uniform(0, 6), rng.uniform(1.5, 4)
            centre = h * (0.55 + 0.3 * np.sin(xs / w * freq * math.pi + phase))
            band = np.exp(-((ys - centre) / (h * 0.02 + k)) ** 2)
            canvas += band[..., None] * d.hex_rgb([accent, colours[3]][k % 2]) * 0.5
    for _ in range(12 if style == "bokeh" else 3):
        d.add_glow(canvas, rng.uniform(0, w), rng.uniform(0, h), rng.uniform(0.05, 0.18) * w,
                   rng.choice([accent, colours[3], "#ffffff"]), rng.uniform(0.15, 0.45))
    return canvas


def decorate(image, style, colours, rng):
    w, h = image.size
    overlay = Image.new("RGBA", image.size, (0, 0, 0, 0))
    draw = ImageDraw.Draw(overlay)
    accent = tuple(int(c) for c in d.hex_rgb(colours[2]))
    if style == "bars":
        count = 18
        for k in range(count):
            level = h * (0.15 + 0.3 * abs(math.sin(k * 0.7 + rng.uniform(0, 1))))
            x0 = k * w / count + 2
            draw.rectangle((x0, h - level, x0 + w / count - 4, h), fill=accent + (110,))
    elif style == "stripes":
        for k in range(-h, w, 22):
            draw.polygon([(k, h), (k + 10, h), (k + 10 + h, 0), (k + h, 0)],
                         fill=(255, 255, 255, 28))
    elif style == "confetti":
        for _ in range(70):
            x, y, s = rng.uniform(0, w), rng.uniform(0, h), rng.uniform(2, 6)
            colour = rng.choice([colours[2], colours[3], "#ffffff", colours[1]])
            draw.rectangle((x, y, x + s, y + s * 0.6),
                           fill=tuple(int(c) for c in d.hex_rgb(colour)) + (190,))
    elif style == "bokeh":
        for _ in range(25):
            x, y, r = rng.uniform(0, w), rng.uniform(0, h), rng.uniform(4, 20)
            draw.ellipse((x - r, y - r, x + r, y + r), fill=accent + (40,),
                         outline=(255, 255, 255, 70))
    image.alpha_composite(overlay)


def fitted_face(text, width, height, path):
    size = int(height)
    while size > 8:
        font = d.face(path, size)
        left, top, right, bottom = font.getbbox(text)
        if right - left <= width and bottom - top <= height:
            return font
        size -= 1
    return d.face(path, 8)


def render(index, detail, lean=False):
    """Banner index of the table; a lean banner leaves out the sharp outline of its headline,
    which costs many bytes, for banners of few bytes."""
    _, size, headline, second, style, colours = BANNERS[index]
    rng = np.random.default_rng(4000 + index)
    w, h = size
    image = d.to_image(background(style, size, colours, rng)).convert("RGBA")
    decorate(image, style, colours, rng)
    logo = int(min(w, h) * 0.22)
    image.alpha_composite(emblem.render(logo), (int(w * 0.05), int(h * 0.06)))
    art = image.convert("RGB")
    big = fitted_face(headline, w * 0.86, h * 0.26, d.KAI if index % 3 == 1 else d.SANS)
    d.fancy_text(art, (w / 2, h * 0.52), headline, big, anchor="mm",
                 fill=d.fill_gradient([(0, "#ffffff"), (0.5, colours[2]), (1, "#ffffff")], 90),
                 outline=None if lean else "#1a0a10", outline_width=max(1, big.size // 18),
                 glow=colours[3],
                 glow_radius=max(2, big.size // 8), shadow="#000000",
                 shadow_offset=(max(1, big.size // 20),) * 2)
    small = fitted_face(second, w * 0.8, h * 0.09, d.SANS)
    ribbon = ImageDraw.Draw(art)
    top = h * 0.74
    ribbon.rounded_rectangle((w * 0.08, top, w * 0.92, top + small.size * 1.6),
                             radius=small.size * 0.8, fill=colours[0])
    d.fancy_text(art, (w / 2, top + small.size * 0.8), second, small, anchor="mm",
                 fill="#ffffff")
    return d.finish(art, detail, 5000 + index)
