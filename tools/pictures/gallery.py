"""The five promotional screenshots of the studio's tuning work, shown in the picture strip."""

import numpy as np
from PIL import ImageDraw

import drawing as d
import studio_widgets as w


def desktop(width, height, stops, seed):
    canvas = d.gradient(width, height, stops, 120)
    rng = np.random.default_rng(seed)
    for _ in range(6):
        d.add_glow(canvas, rng.uniform(0, width), rng.uniform(0, height), rng.uniform(80, 260),
                   rng.choice(["#3050ff", "#ff3c9c", "#20d0c0", "#8a40ff"]), 0.35)
    return d.to_image(canvas)


def effect_rack(detail):
    """430 × 570: the tuned sound card's effect rack, one module under another."""
    image = desktop(430, 570, [(0, "#0d1b3d"), (1, "#3a0f4f")], 7)
    rng = np.random.default_rng(70)
    client = w.window(image, (10, 10, 420, 560), "鸣岚机架 · 主播唱歌效果", "#e0483c")
    draw = ImageDraw.Draw(image)
    modules = [("均衡器 EQ", ("低频", "中频", "高频", "增益")),
               ("压缩器", ("阈值", "比率", "启动", "释放")),
               ("混响 Reverb", ("房间", "衰减", "预延迟", "湿声")),
               ("延迟 Delay", ("时间", "反馈", "滤波", "混合")),
               ("激励器", ("频率", "谐波", "音色", "输出"))]
    top = client[1] + 8
    for title, knobs in modules:
        w.panel(draw, (client[0] + 8, top, client[2] - 8, top + 88), title)
        for k, name in enumerate(knobs):
            value = rng.uniform(0.15, 0.9)
            w.knob(draw, client[0] + 50 + 78 * k, top + 40, 15, value, name,
                   ["#39c6ff", "#ff9f1a", "#5cf08a", "#ff5ca8"][k], f"{value * 10:.1f}")
        w.meter(draw, client[2] - 30, top + 18, client[2] - 18, top + 80, rng.uniform(0.5, 0.95))
        top += 94
    w.badge_text(image, (26, 520), "一键切换 · 效果随心换", 18)
    return d.finish(image, detail, 71)


def reverb_plugin(detail):
    """530 × 540: the reverb and equaliser plug-in with big knobs and its response curve."""
    image = desktop(530, 540, [(0, "#101826"), (1, "#103a48")], 9)
    rng = np.random.default_rng(90)
    client = w.window(image, (12, 12, 518, 528), "KTV 混响效果器 — 鸣岚调试版", "#1aa6a0")
    draw = ImageDraw.Draw(image)
    x0, y0, x1, _ = client
    w.panel(draw, (x0 + 10, y0 + 10, x1 - 10, y0 + 190), "均衡曲线")
    w.eq_curve(image, (x0 + 20, y0 + 32, x1 - 20, y0 + 180),
               [(0.12, 0.5, 0.08), (0.35, -0.35, 0.1), (0.6, 0.3, 0.12), (0.88, 0.55, 0.07)])
    w.panel(draw, (x0 + 10, y0 + 200, x1 - 10, y0 + 400), "混响参数")
    names = ["房间大小", "衰减时间", "预延迟", "高频阻尼", "扩散", "早期反射", "湿声", "干声"]
    for k, name in enumerate(names):
        cx = x0 + 68 + (k % 4) * 118
        cy = y0 + 262 + (k // 4) * 90
        value = rng.uniform(0.2, 0.85)
        w.knob(draw, cx, cy, 24, value, name, "#ffcf3f", f"{value * 100:.0f}%")
    w.panel(draw, (x0 + 10, y0 + 410, x1 - 10, y0 + 480), "输出电平")
    for ch in range(2):
        draw.rectangle((x0 + 24, y0 + 434 + ch * 20, x1 - 24, y0 + 448 + ch * 20), fill=w.GROOVE)
        levels = int((x1 - x0 - 48) * rng.uniform(0.6, 0.85))
        bar = d.to_image(d.gradient(levels, 14, [(0, "#2ee86a"), (0.7, "#f6e23c"),
                                                 (1, "#ff4a3a")], 0))
        image.paste(bar, (x0 + 24, y0 + 434 + ch * 20))
    return d.finish(image, detail, 91)


def studio_session(detail):
    """1069 × 979: a full session with tracks, a spectrogram of the voice and the mixer."""
    image = desktop(1069, 979, [(0, "#14142a"), (1, "#241038")], 10)
    rng = np.random.default_rng(100)
    client = w.window(image, (8, 8, 1061, 971), "鸣岚音频工作室 — 声卡调试工程 2013.prj", "#7a3cff")
    draw = ImageDraw.Draw(image)
    x0, y0, x1, y1 = client
    tracks = [("人声 主唱", (90, 230, 150)), ("人声 和声", (90, 200, 255)),
              ("伴奏 左", (255, 180, 70)), ("伴奏 右", (255, 120, 160)),
              ("混响 返送", (180, 140, 255)), ("效果 音效", (255, 230, 90))]
    top = y0 + 36
    w.label(draw, (x0 + 12, y0 + 10), "文件   编辑   轨道   效果   调试   帮助", 13)
    for name, colour in tracks:
        w.panel(draw, (x0 + 8, top, x0 + 160, top + 78), None)
        w.label(draw, (x0 + 16, top + 8), name, 13, colour)
        w.label(draw, (x0 + 16, top + 30), "静音  独奏  录音", 11, w.DIM)
        draw.rectangle((x0 + 16, top + 50, x0 + 150, top + 58), fill=w.GROOVE)
        draw.rectangle((x0 + 16, top + 50, x0 + 16 + int(134 * rng.uniform(0.4, 0.9)), top + 58),
                       fill=colour)
        w.waveform(image, (x0 + 168, top, x1 - 250, top + 78), rng, colour, bursts=14)
        top += 84
    w.panel(draw, (x0 + 8, top + 4, x1 - 250, y1 - 8), "人声频谱 (调试后)")
    w.spectrogram(image, (x0 + 16, top + 26, x1 - 258, y1 - 16), rng)
    w.panel(draw, (x1 - 242, y0 + 36, x1 - 8, y1 - 8), "调音台")
    for ch in range(4):
        cx = x1 - 214 + ch * 56
        w.knob(draw, cx, y0 + 92, 14, rng.uniform(0.2, 0.8), "声像")
        w.knob(draw, cx, y0 + 170, 14, rng.uniform(0.2, 0.8), "增益")
        w.fader(draw, cx - 8, y0 + 240, y1 - 80, rng.uniform(0.4, 0.85))
        w.meter(draw, cx + 10, y0 + 240, cx + 18, y1 - 80, rng.uniform(0.5, 0.9))
        w.label(draw, (cx, y1 - 60), f"通道{ch + 1}", 12, w.TEXT, "mt")
    w.spectrum(image, (x1 - 234, y1 - 40, x1 - 16, y1 - 14), rng, 36)
    w.badge_text(image, (x0 + 24, y1 - 70), "专业声卡调试 · 人声更饱满", 30)
    return d.finish(image, detail, 101)


def before_after(detail):
    """938 × 384: the voice before and after tuning, side by side with their spectra."""
    image = desktop(938, 384, [(0, "#0b1730"), (1, "#0b3a3a")], 11)
    rng = np.random.default_rng(110)
    draw = ImageDraw.Draw(image)
    for k, (title, colour, accent) in enumerate(
            [("调试前：声音干涩 有杂音", (150, 150, 170), "#606878"),
             ("调试后：饱满 清晰 有磁性", (70, 230, 170), "#18b27a")]):
        left = 12 + k * 463
        client = w.window(image, (left, 12, left + 451, 372), title, accent)
        x0, y0, x1, y1 = client
        w.waveform(image, (x0 + 8, y0 + 8, x1 - 8, y0 + 150), rng, colour, bursts=10 + 6 * k)
        w.spectrum(image, (x0 + 8, y0 + 158, x1 - 8, y0 + 290), rng, 40,
                   ("#808898", "#a0a8b8", "#c0c8d8") if k == 0 else
                   ("#1ee3ff", "#8a5bff", "#ff3fa4"))
        w.label(draw, (x0 + 10, y0 + 300), "采样率 44100 Hz   位深 24 bit   延迟 5 ms", 12)
    w.badge_text(image, (360, 330), "效果对比", 26, glow="#19c2ff")
    return d.finish(image, detail, 111)


def mixing_desk(detail):
    """1295 × 584: the live mixing desk with its channel strips and the master section."""
    image = desktop(1295, 584, [(0, "#1b0f2e"), (1, "#0c2340")], 12)
    rng = np.random.default_rng(120)
    client = w.window(image, (8, 8, 1287, 576), "鸣岚直播调音台 — 16 路混音", "#ff6a2a")
    draw = ImageDraw.Draw(image)
    x0, y0, x1, y1 = client
    names = ["话筒1", "话筒2", "伴奏", "音效", "耳返", "电脑", "手机", "乐器"]
    for ch in range(16):
        left = x0 + 8 + ch * 72
        w.panel(draw, (left, y0 + 8, left + 66, y1 - 8), None)
        w.label(draw, (left + 33, y0 + 16), names[ch % 8] + ("" if ch < 8 else "B"), 12,
                w.TEXT, "mt")
        for k, name in enumerate(("高", "中", "低", "辅助")):
            w.knob(draw, left + 33, y0 + 58 + k * 58, 12, rng.uniform(0.2, 0.8), name,
                   ["#ff5c5c", "#ffb03c", "#3cc8ff", "#8affb0"][k])
        w.fader(draw, left + 24, y0 + 300, y1 - 40, rng.uniform(0.35, 0.85))
        w.meter(draw, left + 44, y0 + 300, left + 54, y1 - 40, rng.uniform(0.3, 0.95))
        w.label(draw, (left + 33, y1 - 30), f"{ch + 1:02d}", 12, w.DIM, "mt")
    left = x0 + 8 + 16 * 72
    w.panel(draw, (left, y0 + 8, x1 - 8, y1 - 8), "总输出")
    w.spectrum(image, (left + 8, y0 + 36, x1 - 16, y0 + 180), rng, 24)
    w.fader(draw, left + 40, y0 + 220, y1 - 40, 0.75, 14)
    w.meter(draw, left + 70, y0 + 220, left + 84, y1 - 40, 0.82)
    w.meter(draw, left + 90, y0 + 220, left + 104, y1 - 40, 0.78)
    w.badge_text(image, (x0 + 400, y1 - 80), "直播不卡麦 · 一人一机一调", 32, glow="#ff6a2a")
    return d.finish(image, detail, 121)


PICTURES = {
    "gallery7": effect_rack,
    "gallery9": reverb_plugin,
    "gallery10": studio_session,
    "gallery11": before_after,
    "gallery12": mixing_desk,
}


def render(name, detail):
    return PICTURES[name](detail).convert("RGB")
