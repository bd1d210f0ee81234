"""What each sound button's clip sounds like: one recipe per clip, named after its button, or one
row of TABLE (at the end) where a clip only sets a shared builder's parameters.
A recipe takes (seconds, sample rate, random generator) and returns mono or stereo samples."""

import functools

import numpy as np

import dsp
import effects as fx
import music
import voice as vx

RECIPES = {}


def recipe(*buttons):
    def register(fn):
        for b in buttons:
            RECIPES[b] = fn
        return fn
    return register


# ---- laughter -------------------------------------------------------------------------------

def crowd_laugh(s, r, g, people=20, female=0.5, spread=1.5, tail=True, strength=1.0):
    canvas = dsp.Canvas(s, r, 2, g)
    for _ in range(people):
        woman = g.random() < female
        f0 = g.uniform(190, 290) if woman else g.uniform(95, 160)
        scale = 1.17 if woman else 1.0
        at = g.uniform(0, spread)
        while at < s - 0.8:
            bout = vx.laugh(r, g, f0, int(g.integers(4, 9)), g.choice(["a", "a", "e", "@", "o"]), scale,
                            g.uniform(0.16, 0.24), 0.03, 0.3)
            fall = max(0.0, 1 - at / s) if tail else 1.0
            canvas.add(bout, at, g.uniform(0.3, 1.0) * (0.4 + 0.6 * fall) * strength, g.uniform(-0.8, 0.8))
            at += len(bout) / r + g.uniform(0.1, 1.2)
    return dsp.reverb(canvas.buf, r, 1.0, 0.2, g)[: canvas.n]


def _pick(g, value):
    """A (low, high) pair draws a uniform value, a list draws one of its items, anything else is fixed."""
    if isinstance(value, tuple):
        return g.uniform(*value)
    if isinstance(value, list):
        return g.choice(value)
    return value


def laugh_bouts(s, r, g, start, margin, f0, syllables, vowel, scale, pace, rough, breath, end_inhale=True,
                gap=(0.2, 0.5), room=None):
    """One voice laughing bout after bout, from `start` until `margin` seconds before the end.
    f0, vowel, pace and gap may be fixed or drawn (see _pick); syllables is a (low, high) count;
    room is an optional (length, wet) stereo reverb."""
    out = np.zeros(dsp.samples(s, r))
    at = start
    while at < s - margin:
        bout = vx.laugh(r, g, _pick(g, f0), int(g.integers(*syllables)), _pick(g, vowel), scale, _pick(g, pace),
                        rough, breath, end_inhale)
        vx._mix(out, bout, at, r)
        at += len(bout) / r + _pick(g, gap)
    if room is None:
        return out
    return dsp.reverb(out, r, room[0], room[1], g)[: len(out)]


@recipe(1)
def joke_laughter(s, r, g):
    out = crowd_laugh(s, r, g, 28, 0.5, 1.0)
    claps = fx.applause(s, r, g, 30, 4.5, lambda t: 0.0 if t < s * 0.55 else min(1, (t - s * 0.55) * 0.8) * max(0, 1 - (t - s * 0.8) * 0.5))
    return out + 0.6 * claps


@recipe(5)
def burst_of_laughter(s, r, g):
    out = np.zeros(dsp.samples(s, r))
    bout = vx.laugh(r, g, 150, 7, "a", 1.0, 0.17, 0.06, 0.3, end_inhale=False)
    vx._mix(out, bout, 0.05, r)
    bout = vx.laugh(r, g, 230, 6, "a", 1.17, 0.15, 0.05, 0.3, end_inhale=False)
    vx._mix(out, 0.7 * bout, 0.15, r)
    return out


@recipe(30)
def evil_laughter(s, r, g):
    out = np.zeros(dsp.samples(s, r))
    intro = vx.call(r, g, 1.2, [(0, 95), (0.5, 120), (1, 85)], [(0, "m"), (0.3, "u"), (0.5, "a")], 0.95, 0.05, 0.2)
    vx._mix(out, intro, 0.1, r)
    at = 1.4
    while at < s - 1.8:
        bout = vx.laugh(r, g, g.uniform(88, 105), int(g.integers(5, 8)), "a", 0.95, 0.3, 0.06, 0.25)
        vx._mix(out, bout, at, r)
        at += len(bout) / r + 0.2
    wet = dsp.reverb(out, r, 2.5, 0.35, g, 4000)[: len(out)]
    return wet


@recipe(52)
def comedian_a_laugh(s, r, g):
    out = np.zeros(dsp.samples(s, r))
    at = 0.1
    k = 0
    while at < s - 1.4:
        if k % 2 == 0:
            bout = vx.laugh(r, g, 125, 4, "e", 1.0, 0.14, 0.05, 0.6, False)
        else:
            bout = vx.laugh(r, g, 150, 8, "a", 1.0, 0.21, 0.07, 0.25)
        vx._mix(out, bout, at, r)
        at += len(bout) / r + 0.25
        k += 1
    return out


# ---- applause -------------------------------------------------------------------------------

def applause_swell(s, r, g, people, rate_hz, attack, release):
    """Plain applause that swells in over `attack` seconds and dies away over the last `release`."""
    return fx.applause(s, r, g, people, rate_hz, lambda t: min(1, t / attack) * min(1, (s - t) / release))


@recipe(6)
def cheering_applause(s, r, g):
    shape = lambda t: min(1, t / 0.5) * min(1, (s - t) / 1.5)
    claps = fx.applause(s, r, g, 60, 5.0, shape)
    canvas = dsp.Canvas(s, r, 2, g)
    for _ in range(14):
        at = g.uniform(0.1, s * 0.6)
        f0 = g.uniform(180, 320)
        length = g.uniform(0.6, 1.3)
        woo = vx.call(r, g, length, [(0, f0), (0.4, f0 * 1.5), (1, f0 * 1.1)], [(0, "u"), (0.6, "o")], 1.1, 0.03, 0.2)
        canvas.add(woo, at, g.uniform(0.2, 0.5), g.uniform(-0.8, 0.8))
    for _ in range(3):
        at = g.uniform(0.3, s * 0.5)
        n = dsp.samples(0.5, r)
        tt = np.arange(n) / r
        whistle = np.sin(dsp.phase(2600 + 500 * np.sin(np.pi * tt / 0.5), r)) * np.sin(np.pi * tt / 0.5)
        canvas.add(whistle, at, 0.25, g.uniform(-0.6, 0.6))
    return claps + dsp.reverb(canvas.buf, r, 1.0, 0.25, g)[: canvas.n]


# ---- short vocal reactions --------------------------------------------------------------------

def group_call(s, r, g, people, f0_range, contour, vowels, scale=1.0, breath=0.15):
    canvas = dsp.Canvas(s, r, 2, g)
    for _ in range(people):
        f0 = g.uniform(*f0_range)
        length = s * g.uniform(0.55, 0.8)
        c = vx.call(r, g, length, [(p, f0 * k) for p, k in contour], vowels, scale, 0.02, breath, 0.01)
        canvas.add(c, g.uniform(0.05, 0.3), g.uniform(0.4, 1.0), g.uniform(-0.7, 0.7))
    return dsp.reverb(canvas.buf, r, 0.8, 0.15, g)[: canvas.n]


@recipe(10)
def contempt(s, r, g):
    out = np.zeros(dsp.samples(s, r))
    for i, at in enumerate((0.1, 1.4)):
        sp = vx.speak("切", r, pitch=40 + 20 * i, speed=110)
        n = dsp.samples(0.9, r)
        hiss = dsp.bandpass(dsp.white(n, g), r, 2500, 7000) * np.linspace(1, 0, n) ** 2
        drawl = vx.call(r, g, 0.8, [(0, 190), (1, 140)], [(0, "i"), (0.3, "e")], 1.0, 0.02, 0.3)
        vx._mix(out, sp / (np.max(np.abs(sp)) + 1e-9), at, r)
        vx._mix(out, 0.4 * hiss / (np.max(np.abs(hiss)) + 1e-9), at, r)
        vx._mix(out, 0.5 * drawl, at + len(sp) / r * 0.6, r)
    return out


@recipe(11)
def displeased(s, r, g):
    out = np.zeros(dsp.samples(s, r))
    hmph = vx.call(r, g, 0.55, [(0, 180), (0.3, 200), (1, 110)], [(0, "m"), (0.7, "m")], 1.0, 0.04, 0.5)
    vx._mix(out, hmph, 0.1, r)
    sp = vx.speak("哼，不爽", r, pitch=35, speed=120)
    vx._mix(out, sp / (np.max(np.abs(sp)) + 1e-9), 0.9, r)
    return out


@recipe(12)
def scream(s, r, g):
    out = np.zeros(dsp.samples(s, r))
    c = vx.call(r, g, s * 0.85, [(0, 700), (0.15, 1050), (0.7, 980), (1, 800)], [(0, "a"), (0.5, "ae")], 1.25, 0.08, 0.25, 0.02)
    vx._mix(out, c, 0.05, r)
    return out


@recipe(29)
def ghost_wail(s, r, g):
    n = dsp.samples(s, r)
    out = np.zeros(n)
    at = 0.2
    while at < s - 2.5:
        length = g.uniform(2.0, 3.2)
        f0 = g.uniform(420, 560)
        c = vx.call(r, g, length, [(0, f0 * 0.7), (0.3, f0 * 1.3), (0.6, f0), (1, f0 * 0.6)],
                    [(0, "u"), (0.4, "o"), (1, "u")], 1.2, 0.01, 0.35, 0.035)
        vx._mix(out, c, at, r)
        at += length * 0.8
    wind = dsp.stft_filter(dsp.white(n, g), r, lambda t, f: dsp.resonance(f, 500 + 300 * np.sin(t * 0.9), 300), 1024)
    wind /= np.std(wind) + 1e-9
    return dsp.reverb(out + 0.15 * wind, r, 3.0, 0.45, g, 3500)[:n]


@recipe(40)
def man_shout(s, r, g):
    out = np.zeros(dsp.samples(s, r))
    at = 0.1
    for length in (1.3, 1.8):
        c = vx.call(r, g, length, [(0, 170), (0.2, 230), (0.8, 210), (1, 150)], [(0, "a"), (1, "a")], 1.0, 0.06, 0.2, 0.015)
        vx._mix(out, c, at, r)
        at += length + 0.6
    return dsp.reverb(out, r, 0.6, 0.12, g, stereo=False)[: len(out)]


@recipe(47)
def yawn(s, r, g):
    n = dsp.samples(s, r)
    out = np.zeros(n)
    inhale = s * 0.45
    m = dsp.samples(inhale, r)
    out[:m] += 0.4 * vx.breath_noise(m, r, g, "a") * np.sin(np.linspace(0, np.pi, m)) ** 2
    c = vx.call(r, g, s * 0.5, [(0, 160), (0.15, 260), (0.6, 200), (1, 110)], [(0, "a"), (0.7, "o"), (1, "m")], 1.05, 0.03, 0.5, 0.01)
    vx._mix(out, c, inhale * 0.8, r)
    return out


@recipe(38)
def man_cough(s, r, g):
    out = np.zeros(dsp.samples(s, r))
    at = 0.2
    while at < s - 0.8:
        for _ in range(int(g.integers(2, 4))):
            length = g.uniform(0.18, 0.3)
            n = dsp.samples(length, r)
            tt = np.arange(n) / r
            env = np.exp(-tt / (length / 3)) * np.minimum(1, tt / 0.005)
            burst = vx.breath_noise(n, r, g, "a") * env
            voiced = vx.voice(np.full(n, g.uniform(110, 140)), env, r, "@", 1.0, 0.5, g, 0.15)
            vx._mix(out, 0.7 * burst + 0.6 * voiced, at, r)
            at += length + g.uniform(0.08, 0.15)
        at += g.uniform(0.6, 1.2)
    return out


@recipe(24)
def sneeze(s, r, g):
    out = np.zeros(dsp.samples(s, r))
    build = vx.call(r, g, 1.0, [(0, 220), (0.5, 300), (1, 360)], [(0, "a"), (0.5, "a"), (1, "ae")], 1.0, 0.02, 0.7)
    build *= np.linspace(0.3, 1.0, len(build))
    vx._mix(out, 0.6 * build, 0.1, r)
    n = dsp.samples(0.45, r)
    tt = np.arange(n) / r
    choo = dsp.highpass(dsp.white(n, g), r, 1800, 2) * np.exp(-tt / 0.12) * np.minimum(1, tt / 0.003)
    choo /= np.max(np.abs(choo)) + 1e-9
    oo = vx.voice(np.linspace(330, 230, n), np.exp(-tt / 0.15), r, "u", 1.0, 0.4, g)
    vx._mix(out, choo + 0.5 * oo, 1.25, r)
    return out


@recipe(25)
def snoring(s, r, g):
    n = dsp.samples(s, r)
    out = np.zeros(n)
    at = 0.3
    while at < s - 2.4:
        inhale = g.uniform(1.3, 1.7)
        m = dsp.samples(inhale, r)
        tt = np.arange(m) / r
        flutter = 0.5 + 0.5 * np.tanh(3 * np.sin(2 * np.pi * g.uniform(28, 40) * tt))
        rumble = dsp.lowpass(dsp.white(m, g), r, 600, 2) * flutter
        rumble = dsp.peaks(rumble, r, [(120, 80, 1.0), (350, 150, 0.6)]) + 0.3 * rumble
        env = np.sin(np.pi * tt / inhale) ** 1.5
        vx._mix(out, rumble / (np.std(rumble) + 1e-9) * env, at, r)
        at += inhale + 0.3
        exhale = g.uniform(1.0, 1.4)
        m = dsp.samples(exhale, r)
        puff = vx.breath_noise(m, r, g, "u") * np.sin(np.linspace(0, np.pi, m)) ** 2 * 0.35
        vx._mix(out, puff, at, r)
        at += exhale + g.uniform(0.6, 1.0)
    return out


@recipe(46)
def burp(s, r, g):
    n = dsp.samples(s * 0.85, r)
    tt = np.arange(n) / r
    f = 85 + 25 * np.sin(np.pi * tt / (n / r))
    env = np.minimum(1, tt / 0.03) * np.minimum(1, (n / r - tt) / 0.12)
    b = vx.voice(f, env, r, [(0, "o"), (0.5, "a"), (1, "@")], 0.95, 0.3, g, 0.25)
    out = np.zeros(dsp.samples(s, r))
    vx._mix(out, b, 0.02, r)
    return out


@recipe(55)
def fart_sound(s, r, g):
    out = np.zeros(dsp.samples(s, r))
    at = 0.15
    for length, f0 in ((0.35, 95), (1.2, 80), (0.5, 120), (0.25, 140), (0.9, 70), (0.2, 110), (0.6, 90)):
        if at + length > s - 0.2:
            break
        vx._mix(out, fx.fart(length, r, g, f0), at, r)
        at += length + 0.35
    return out


@recipe(27)
def woman_moan(s, r, g):
    out = np.zeros(dsp.samples(s, r))
    at = 0.2
    while at < s - 2.0:
        length = g.uniform(1.2, 1.8)
        c = vx.call(r, g, length, [(0, 260), (0.3, 300), (1, 200)], [(0, "m"), (0.3, "a"), (1, "@")], 1.17, 0.01, 0.45, 0.01)
        vx._mix(out, c, at, r)
        at += length + g.uniform(0.5, 1.0)
    return out


@recipe(26)
def woman_mic_tease(s, r, g):
    out = np.zeros(dsp.samples(s, r))
    lines = ["哎呀，哥哥好帅呀", "给我点个赞嘛", "讨厌啦", "人家害羞了嘛", "哥哥别走呀", "下次还来听我唱歌哦"]
    at = 0.2
    for i, text in enumerate(lines):
        sp = vx.speak(text, r, pitch=85, speed=120, variant="f3")
        if at + len(sp) / r > s - 0.4:
            break
        vx._mix(out, sp / (np.max(np.abs(sp)) + 1e-9), at, r)
        at += len(sp) / r + 0.5
        giggle = vx.laugh(r, g, 300, 3, "e", 1.2, 0.12, 0.02, 0.6, False)
        vx._mix(out, 0.5 * giggle, at - 0.3, r)
    return dsp.reverb(out, r, 0.5, 0.12, g, stereo=False)[: len(out)]


# ---- crying ---------------------------------------------------------------------------------

def crying(s, r, g, f0, scale, rough, sob=True):
    """Crying wails (see voice.cry) at the given pitch, voice size and roughness."""
    return vx.cry(r, g, s, f0, scale, rough, sob=sob)


# ---- kisses, heart, body ----------------------------------------------------------------------

def kisses(s, r, g, smacks):
    """Kisses, each (at, gain, pitch, length), drawn in that order."""
    out = np.zeros(dsp.samples(s, r))
    for at, gain, pitch, length in smacks:
        vx._mix(out, gain * fx.kiss(r, g, pitch, length), at, r)
    return out


@recipe(23)
def heartbeat(s, r, g):
    out = np.zeros(dsp.samples(s, r))
    at = 0.1
    period = 0.85
    while at < s - 0.6:
        vx._mix(out, fx.heartbeat_pair(r), at, r)
        period = max(0.55, period - 0.01)
        at += period
    return out


# ---- comedy effects -------------------------------------------------------------------------

@recipe(13)
def slide_whistle(s, r, g):
    n = dsp.samples(s, r)
    tt = np.arange(n) / r
    f = 700 + 900 * np.abs(np.sin(np.pi * tt / (s * 0.45)))
    tone = np.sin(dsp.phase(f * (1 + 0.01 * np.sin(2 * np.pi * 6 * tt)), r))
    breath = dsp.bandpass(dsp.white(n, g), r, 1000, 5000) * 0.05
    return (tone + breath) * np.minimum(1, tt / 0.05) * np.minimum(1, (s - tt) / 0.2)


@recipe(14)
def boing(s, r, g):
    out = np.zeros(dsp.samples(s, r))
    for at, base in ((0.05, 160), (1.2, 200)):
        n = dsp.samples(1.1, r)
        tt = np.arange(n) / r
        f = base * (1 + 0.6 * np.exp(-tt / 0.3) * np.sin(2 * np.pi * 14 * tt)) * (1 + 0.8 * np.exp(-tt / 0.05))
        tone = dsp.harmonic(f, r, [1, 0.4, 0.2, 0.1]) * np.exp(-tt / 0.35)
        vx._mix(out, tone, at, r)
    return out


@recipe(15)
def sad_trombone(s, r, g):
    out = np.zeros(dsp.samples(s, r))
    notes = [(62, 0.45), (61, 0.45), (60, 0.45), (59, 1.6)]
    at = 0.05
    for midi, length in notes:
        f = dsp.note_hz(midi)
        n = dsp.samples(length, r)
        tt = np.arange(n) / r
        pitch = f * (1 + (0.02 * np.sin(2 * np.pi * 5 * tt) * (tt > 0.4) if length > 1 else 0))
        wah = vx.voice(np.broadcast_to(pitch, (n,)).astype(float), np.minimum(1, tt / 0.03) * np.minimum(1, (length - tt) / 0.1),
                       r, [(0, "u"), (0.3, "a"), (1, "o")], 1.0, 0.02, g, 0.0, tilt=0.6)
        vx._mix(out, wah, at, r)
        at += length
    return out


@recipe(16)
def bonk_and_birdies(s, r, g):
    out = np.zeros(dsp.samples(s, r))
    vx._mix(out, fx.knock(r, g, 300) * 1.5, 0.1, r)
    vx._mix(out, fx.thump(r, 90, 0.3, 3.0), 0.1, r)
    for i in range(9):
        n = dsp.samples(0.12, r)
        tt = np.arange(n) / r
        chirp = np.sin(dsp.phase(3000 + 1500 * np.sin(np.pi * tt / 0.12), r)) * np.sin(np.pi * tt / 0.12)
        vx._mix(out, 0.35 * chirp, 0.5 + i * 0.3 + g.uniform(0, 0.05), r)
    return out


@recipe(17)
def twang(s, r, g):
    out = np.zeros(dsp.samples(s, r))
    n = dsp.samples(s * 0.9, r)
    tt = np.arange(n) / r
    f = 110 * (1 + 0.5 * np.exp(-tt / 0.4)) * (1 + 0.02 * np.sin(2 * np.pi * 7 * tt))
    tone = dsp.harmonic(f, r, [1, 0.8, 0.6, 0.5, 0.35, 0.25, 0.15, 0.1]) * np.exp(-tt / 0.8) * np.minimum(1, tt / 0.002)
    vx._mix(out, tone, 0.05, r)
    return out


@recipe(18)
def cuckoo_bounces(s, r, g):
    out = np.zeros(dsp.samples(s, r))
    at, gap = 0.05, 0.45
    for i in range(8):
        n = dsp.samples(0.12, r)
        tt = np.arange(n) / r
        pitch = 500 + 60 * i
        drop = np.sin(dsp.phase(pitch * (1 + 0.5 * np.exp(-tt / 0.02)), r)) * np.exp(-tt / 0.05)
        vx._mix(out, drop, at, r)
        at += gap
        gap *= 0.78
    bell = music.bell(1568, 1.2, r)
    vx._mix(out, 0.6 * bell, at + 0.1, r)
    return out


@recipe(43)
def squeaky_doll(s, r, g):
    out = np.zeros(dsp.samples(s, r))
    at = 0.1
    k = 0
    while at < s - 0.8:
        if k % 3 == 2:
            bout = vx.laugh(r, g, 560, 5, "i", 1.6, 0.1, 0.02, 0.3, False)
            vx._mix(out, bout, at, r)
            at += len(bout) / r + 0.3
        else:
            n = dsp.samples(0.25, r)
            tt = np.arange(n) / r
            f = 1400 + 600 * np.sin(np.pi * tt / 0.25) + 80 * np.sin(2 * np.pi * 30 * tt)
            squeak = dsp.harmonic(f, r, [1, 0.3, 0.1]) * np.sin(np.pi * tt / 0.25)
            vx._mix(out, squeak, at, r)
            at += 0.4
        k += 1
    return out


# ---- spoken lines ---------------------------------------------------------------------------

def spoken(s, r, g, lines, pitch=45, speed=150, variant=None, laugh_after=False, reverb=0.1, gap=0.5):
    out = np.zeros(dsp.samples(s, r))
    at = 0.2
    for text in lines:
        sp = vx.speak(text, r, pitch=pitch, speed=speed, variant=variant)
        if at + len(sp) / r > s - 0.2:
            break
        vx._mix(out, sp / (np.max(np.abs(sp)) + 1e-9), at, r)
        at += len(sp) / r + gap
        if laugh_after and at < s - 2.5:
            crowd = crowd_laugh(2.2, r, g, 12, 0.5, 0.2, tail=True).mean(axis=1)
            vx._mix(out, 0.45 * crowd, at - 0.3, r)
            at += 1.6
    return dsp.reverb(out, r, 0.4, reverb, g, stereo=False)[: len(out)]


@recipe(37)
def phone_bill_reminder(s, r, g):
    out = np.zeros(dsp.samples(s, r))
    for at in (0.1, 0.5):
        n = dsp.samples(0.25, r)
        beep = np.sin(2 * np.pi * 950 * np.arange(n) / r) * 0.5
        vx._mix(out, dsp.fade(beep, r, 0.005, 0.02), at, r)
    sp = spoken(s - 1.0, r, g, ["您好，您的话费余额已不足五元", "请尽快充值，以免影响您的正常使用", "谢谢"], 70, 155, "f2", gap=0.35)
    vx._mix(out, sp, 0.9, r)
    return out


@recipe(65)
def kids_quarrel(s, r, g):
    out = np.zeros(dsp.samples(s, r))
    lines = [("你才是笨蛋！", 90, "f4"), ("你是大笨蛋！", 99, "m7"), ("我不跟你玩了！", 92, "f4"),
             ("不玩就不玩，哼！", 99, "m7"), ("我告诉老师去！", 90, "f4"), ("你去呀，我不怕！", 99, "m7"),
             ("讨厌鬼！", 92, "f4"), ("胆小鬼！", 99, "m7"), ("你抢我的糖！", 90, "f4"),
             ("是你先推我的！", 99, "m7"), ("我再也不理你了！", 92, "f4"), ("不理就不理！", 99, "m7"),
             ("哼！", 90, "f4"), ("哼！", 99, "m7")]
    at = 0.2
    for text, pitch, variant in lines:
        sp = vx.speak(text, r, pitch=pitch, speed=190, variant=variant)
        if at + len(sp) / r > s - 0.2:
            break
        vx._mix(out, sp / (np.max(np.abs(sp)) + 1e-9), at, r)
        at += len(sp) / r + 0.15
    return out


# ---- music ----------------------------------------------------------------------------------

def _progression(seq, start, bars, chords, beats_per_chord=4, instrument=music.pad, **kw):
    for i in range(bars):
        seq.chord(start + i * beats_per_chord, beats_per_chord, chords[i % len(chords)], instrument, **kw)


@recipe(31)
def imposing_intro(s, r, g):
    seq = music.Sequencer(s, r, g, 90)
    beats = s / seq.beat
    for b in range(0, int(beats) - 4, 2):
        seq.note(b, music.timpani(dsp.note_hz(38), r), 0.8, -0.2)
        seq.note(b + 1.5, music.timpani(dsp.note_hz(38), r, 0.6), 0.4, -0.2)
    chords = [[50, 57, 62, 65], [46, 53, 58, 62], [48, 55, 60, 64], [45, 52, 57, 61]]
    for i, c in enumerate(chords * 4):
        at = i * 4
        if at + 4 > beats - 5:
            break
        seq.chord(at, 3.5, c, music.brass, 0.25)
    seq.note(0, fx.whoosh(seq.at(8), r, g, 200, 6000), 0.15)
    end = int(beats) - 5
    seq.chord(end, 4.5, [38, 50, 57, 62, 69], music.brass, 0.35)
    seq.note(end, music.crash(r, g, 3.0), 0.4)
    seq.note(end, music.kick(r, 0.8), 1.0)
    return seq.result(2.0, 0.25)


def groove_piece(s, r, g, bpm, key, motif, chords, lead=music.lead, lead_kw=None):
    seq = music.Sequencer(s, r, g, bpm)
    beats = int(s / seq.beat) - 4
    bars = beats // 4
    intro_bars = 4
    _progression(seq, 0, bars, [[key + n for n in c] for c in chords], 4, gain=0.12)
    for bar in range(intro_bars, bars):
        c = chords[bar % len(chords)]
        root = key - 12 + c[0]
        seq.melody(bar * 4, [(root, 1), (root + 12, 0.5), (root, 0.5), (root + 7, 1), (root, 1)], music.bass, 0.35)
    seq.drums(0, 2, {"hat": "x.x.x.x.x.x.x.x."}, {"hat": 0.15})
    seq.drums(8, bars - 3, {"kick": "x...x...x...x...", "snare": "....x.......x...", "hat": "x.x.x.x.x.x.x.x.",
                            "open": "..............x."}, {"kick": 0.7, "snare": 0.45, "hat": 0.15, "open": 0.12})
    at = intro_bars * 4
    while at < (bars - 2) * 4:
        phrase = [(None if m is None else key + 12 + m, d) for m, d in motif]
        at = seq.melody(at, phrase, lead, 0.22, 0.1, **(lead_kw or {}))
        if at >= (bars - 2) * 4:
            break
        phrase2 = [(None if m is None else key + 12 + m + (2 if i % 3 == 0 and m is not None else 0), d)
                   for i, (m, d) in enumerate(motif)]
        at = seq.melody(at, phrase2, lead, 0.22, -0.1, **(lead_kw or {}))
    end = bars * 4
    seq.chord(end - 4, 6, [key + n for n in chords[0]] + [key + 12], music.brass, 0.25)
    seq.note(end - 4, music.crash(r, g, 3.0), 0.35)
    seq.note(end - 4, music.kick(r, 0.6), 0.8)
    return seq.result()


@recipe(50)
def comic_tantrum_song(s, r, g):
    seq = music.Sequencer(s, r, g, 150)
    beats = int(s / seq.beat) - 2
    scale = [0, 2, 4, 7, 9, 12, 14, 16]
    at = 2
    syll = ["a", "i", "o", "e", "u", "ae"]
    while at < beats - 4:
        length = g.choice([0.5, 0.5, 1.0, 0.25, 0.25])
        midi = 64 + scale[int(g.integers(len(scale)))] + (12 if g.random() < 0.15 else 0)
        f = dsp.note_hz(midi)
        n = dsp.samples(length * seq.beat, r)
        tt = np.arange(n) / r
        f0 = f * (1 + 0.03 * np.sin(2 * np.pi * 7 * tt)) * (1 + (0.15 * (1 - tt / (n / r)) if g.random() < 0.2 else 0))
        v = [(0, g.choice(syll)), (0.5, g.choice(syll))]
        amp = np.minimum(1, tt / 0.02) * np.minimum(1, (n / r - tt) / 0.04)
        sung = vx.voice(f0, amp, r, v, 1.2, 0.05, g, 0.01, tilt=0.8)
        seq.note(at, sung, 0.45, 0.0)
        at += length
    for b in range(0, beats, 1):
        seq.note(b, music.woodblock(r, 800 if b % 2 else 1100), 0.3, 0.4)
    for b in range(0, beats, 8):
        seq.note(b, music.gong_hit(r, g, 300, 1.5, 0.1), 0.2, -0.4)
    seq.drums(0, beats // 4, {"kick": "x.......x.......", "snare": "....x.......x..."}, {"kick": 0.4, "snare": 0.25})
    return seq.result(0.8, 0.15)


@recipe(56)
def pigsy_carries_bride(s, r, g):
    seq = music.Sequencer(s, r, g, 132)
    beats = int(s / seq.beat) - 3
    tune = [(7, 1), (9, 0.5), (7, 0.5), (4, 1), (2, 1), (4, 0.5), (7, 0.5), (9, 1), (7, 2),
            (12, 1), (9, 0.5), (7, 0.5), (9, 1), (4, 1), (2, 0.5), (4, 0.5), (2, 1), (0, 2),
            (2, 0.5), (4, 0.5), (7, 1), (4, 0.5), (2, 0.5), (0, 1), (2, 1), (4, 0.5), (2, 0.5), (0, 1), (-3, 2),
            (0, 1), (2, 1), (4, 1), (7, 1), (9, 0.5), (7, 0.5), (4, 1), (0, 2)]
    chords = [[0, 4, 7], [0, 4, 7], [-3, 0, 4], [-5, -1, 2]]
    at = 4
    while at < beats - 16:
        at = seq.melody(at, [(67 + m - 7, d) for m, d in tune], music.reed, 0.35, 0.0)
    for bar in range(beats // 4):
        c = chords[bar % 4]
        seq.melody(bar * 4, [(48 + c[0], 1), (55 + c[0], 1), (48 + c[0], 1), (55 + c[0], 1)], music.pluck, 0.3)
    seq.drums(0, beats // 4, {"block": "x...x.x.x...x.x.", "kick": "x.......x......."}, {"block": 0.25, "kick": 0.4})
    end = beats
    seq.note(end - 3, music.gong_hit(r, g, 220, 2.5), 0.35)
    seq.chord(end - 3, 3, [60, 64, 67, 72], music.reed, 0.25)
    return seq.result(0.7, 0.15)


@recipe(70)
def startup_chime(s, r, g):
    seq = music.Sequencer(s, r, g, 80)
    seq.chord(0, 7, [53, 60, 65, 69], music.pad, 0.18, attack=1.2, release=2.5)
    for i, m in enumerate([77, 81, 84, 89, 88, 84]):
        seq.note(0.5 + i * 0.45, music.bell(dsp.note_hz(m), 2.5, r), 0.3, (i - 2.5) / 3)
    seq.chord(3.5, 4, [55, 62, 67, 71, 74], music.pad, 0.15, attack=0.8, release=2.0)
    return seq.result(2.5, 0.3)


@recipe(78)
def gambler_entrance(s, r, g):
    seq = music.Sequencer(s, r, g, 76)
    beats = int(s / seq.beat) - 4
    chords = [[45, 52, 57, 60], [41, 48, 53, 57], [43, 50, 55, 59], [40, 47, 52, 56]]
    _progression(seq, 0, beats // 4, chords, 4, gain=0.16, attack=0.8, release=1.0)
    theme = [(69, 1.5), (72, 0.5), (76, 2), (74, 1), (72, 1), (71, 2), (69, 1), (71, 1), (72, 1.5), (74, 0.5),
             (76, 2), (81, 2), (80, 2)]
    seq.melody(4, theme, music.brass, 0.3)
    seq.melody(4 + sum(d for _, d in theme), [(m + 12, d) for m, d in theme[:7]], music.brass, 0.25)
    for b in range(0, beats, 4):
        seq.note(b, music.timpani(dsp.note_hz(33), r, 2.0), 0.7)
        seq.note(b + 3.5, music.timpani(dsp.note_hz(40), r, 1.0), 0.4)
    seq.note(beats, music.crash(r, g, 3.5), 0.4)
    seq.chord(beats, 4, [33, 45, 52, 57, 64], music.brass, 0.3)
    return seq.result(2.2, 0.25)


@recipe(79)
def magic_atmosphere(s, r, g):
    seq = music.Sequencer(s, r, g, 60)
    beats = int(s / seq.beat)
    _progression(seq, 0, max(1, beats // 8), [[50, 57, 64, 69], [48, 55, 62, 67]], 8, gain=0.12, attack=2.5, release=3.0, bright=0.35)
    pent = [74, 76, 79, 81, 83, 86, 88, 91, 93]
    t = 0.5
    while t < beats - 2:
        seq.note(t, music.bell(dsp.note_hz(pent[int(g.integers(len(pent)))]), 3.0, r), g.uniform(0.1, 0.25), g.uniform(-0.9, 0.9))
        t += g.uniform(0.15, 0.6)
    for b in range(2, beats - 4, 8):
        gliss = fx.whoosh(2.0, r, g, 2000, 8000)
        seq.note(b, gliss, 0.05, g.uniform(-0.5, 0.5))
    return seq.result(3.5, 0.45)


@recipe(80)
def news_fanfare(s, r, g):
    seq = music.Sequencer(s, r, g, 100)
    beats = int(s / seq.beat) - 4
    theme = [(60, 1), (67, 1), (72, 2), (71, 0.5), (69, 0.5), (67, 1), (64, 2), (65, 1), (67, 1), (69, 2), (67, 4)]
    end = seq.melody(2, theme, music.brass, 0.3)
    seq.melody(end, [(m + 2, d) for m, d in theme[:6]] + [(74, 4)], music.brass, 0.3)
    chords = [[48, 55, 64], [53, 57, 65], [55, 59, 67], [48, 55, 64]]
    _progression(seq, 2, beats // 4, chords, 4, music.pad, gain=0.14, attack=0.1, release=0.5)
    for b in range(0, beats, 1):
        seq.note(b, music.timpani(dsp.note_hz(36 if b % 4 else 43), r, 0.8), 0.35 if b % 4 else 0.6)
    seq.chord(beats, 4, [48, 55, 60, 64, 67, 72], music.brass, 0.28)
    seq.note(beats, music.crash(r, g, 3.0), 0.35)
    return seq.result(1.5, 0.2)


# ---- weapons and fights ---------------------------------------------------------------------

@recipe(58)
def gunfight(s, r, g):
    canvas = dsp.Canvas(s, r, 2, g)
    t = 0.1
    while t < s - 1.2:
        dist = g.uniform(0, 1)
        canvas.add(fx.gunshot(r, g, g.uniform(0.7, 1.2), dist), t, 1.0 - 0.5 * dist, g.uniform(-0.9, 0.9))
        if g.random() < 0.25:
            canvas.add(fx.ricochet(r, g), t + 0.05, 0.5, g.uniform(-0.9, 0.9))
        t += g.uniform(0.08, 0.5)
    return dsp.reverb(canvas.buf, r, 1.5, 0.3, g, 4000)[: canvas.n]


@recipe(76)
def single_shot(s, r, g):
    out = np.zeros(dsp.samples(s, r))
    n = dsp.samples(0.05, r)
    vx._mix(out, 0.3 * fx.knock(r, g, 1200)[:n], 0.1, r)
    vx._mix(out, 0.3 * fx.knock(r, g, 1500)[:n], 0.35, r)
    vx._mix(out, fx.gunshot(r, g, 1.3, 0.0, 2.0), 0.9, r)
    return dsp.reverb(out, r, 1.8, 0.3, g, 3000, stereo=False)[: len(out)]


@recipe(84)
def pistol(s, r, g):
    out = np.zeros(dsp.samples(s, r))
    for at in (0.2, 1.1, 1.6):
        if at < s - 0.8:
            vx._mix(out, fx.gunshot(r, g, 0.8, 0.0, 0.8), at, r)
            vx._mix(out, fx.shell_casing(r, g), at + 0.4, r)
    return dsp.reverb(out, r, 1.2, 0.25, g, 3000, stereo=False)[: len(out)]


@recipe(85)
def rifle_bursts(s, r, g):
    canvas = dsp.Canvas(s, r, 2, g)
    t = 0.1
    while t < s - 1.0:
        shots = int(g.integers(4, 9))
        for k in range(shots):
            canvas.add(fx.gunshot(r, g, 1.0, 0.0, 0.5), t, 0.9, g.uniform(-0.1, 0.1))
            canvas.add(fx.shell_casing(r, g), t + 0.3, 0.4, 0.5)
            t += 0.1
        t += g.uniform(0.4, 0.9)
    return dsp.reverb(canvas.buf, r, 1.2, 0.25, g, 4000)[: canvas.n]


@recipe(57)
def sword_fight(s, r, g):
    out = np.zeros(dsp.samples(s, r))
    t = 0.06
    while t < s - 0.5:
        clang = sum(fx.tinkle(r, g, 1500, 5000, (0.1, 0.4), 5) for _ in range(2))
        vx._mix(out, clang, t, r)
        if g.random() < 0.5:
            vx._mix(out, 0.5 * fx.whoosh(0.2, r, g, 400, 4000), max(0, t - 0.2), r)
        t += g.uniform(0.2, 0.5)
    for at in (0.8, 2.3):
        grunt = vx.call(r, g, 0.3, [(0, 160), (1, 120)], "a", 1.0, 0.1, 0.3)
        vx._mix(out, 0.4 * grunt, at, r)
    return out


@recipe(39)
def whipping(s, r, g):
    out = np.zeros(dsp.samples(s, r))
    at = 0.2
    while at < s - 1.5:
        vx._mix(out, fx.whip(r, g), at, r)
        cry_out = vx.call(r, g, g.uniform(0.4, 0.7), [(0, 230), (0.3, 260), (1, 160)], [(0, "a"), (1, "o")], 1.0, 0.06, 0.25)
        vx._mix(out, 0.7 * cry_out, at + 0.45, r)
        at += g.uniform(1.4, 2.0)
    return dsp.reverb(out, r, 0.7, 0.15, g)[: len(out)]


@recipe(54)
def brawl(s, r, g):
    canvas = dsp.Canvas(s, r, 2, g)
    n = dsp.samples(s, r)
    murmur = crowd_laugh(s, r, g, 8, 0.3, 0.5) * 0.2
    t = 0.2
    while t < s - 0.6:
        hit = fx.punch(r, g) if g.random() < 0.6 else fx.slap(r, g)
        canvas.add(hit, t, 1.0, g.uniform(-0.5, 0.5))
        if g.random() < 0.4:
            shout = vx.call(r, g, g.uniform(0.25, 0.5), [(0, g.uniform(150, 220)), (1, 130)], "a", 1.0, 0.08, 0.3)
            canvas.add(shout, t + 0.08, 0.5, g.uniform(-0.7, 0.7))
        t += g.uniform(0.25, 0.6)
    return canvas.buf[:n] + murmur[:n]


@recipe(64)
def hitting(s, r, g):
    out = np.zeros(dsp.samples(s, r))
    at = 0.2
    while at < s - 1.2:
        vx._mix(out, fx.punch(r, g) if g.random() < 0.5 else fx.slap(r, g), at, r)
        if g.random() < 0.6:
            ouch = vx.call(r, g, 0.45, [(0, 260), (0.3, 300), (1, 180)], [(0, "a"), (0.5, "i"), (1, "o")], 1.0, 0.05, 0.3)
            vx._mix(out, 0.6 * ouch, at + 0.15, r)
        at += g.uniform(0.6, 1.1)
    return out


# ---- vehicles and sirens --------------------------------------------------------------------

@recipe(61)
def police_siren(s, r, g):
    n = dsp.samples(s, r)
    tt = np.arange(n) / r
    # alternating wail (slow up-down sweep) and yelp (fast sweep), as police cars do
    section = (tt // 2.7).astype(int) % 2
    wail = 650 + 850 * (0.5 - 0.5 * np.cos(2 * np.pi * tt / 2.7))
    yelp = 650 + 850 * np.abs(((tt * 3.5) % 1) * 2 - 1)
    f = np.where(section == 0, wail, yelp)
    tone = fx.loudspeaker(fx.siren_tone(f, r, 0.6), r)
    env = np.minimum(1, tt / 0.3) * np.minimum(1, (s - tt) / 0.6)
    distance = 0.6 + 0.4 * np.sin(np.pi * tt / s)
    mono = tone * env * distance
    return dsp.reverb(mono, r, 1.0, 0.2, g)[:n]


@recipe(66)
def ambulance(s, r, g):
    n = dsp.samples(s, r)
    tt = np.arange(n) / r
    hi_lo = np.where((tt // 0.65).astype(int) % 2 == 0, 960.0, 770.0)
    tone = fx.loudspeaker(fx.siren_tone(dsp.lowpass(hi_lo, r, 40, 1), r, 0.4), r)
    pan = np.clip((tt - s / 2) / (s / 2), -1, 1)
    env = np.minimum(1, tt / 0.3) * np.minimum(1, (s - tt) / 0.8) * (0.5 + 0.5 * np.exp(-((tt - s / 2) / (s / 3)) ** 2))
    mono = tone * env
    stereo = np.stack([mono * np.sqrt(0.5 * (1 - pan)), mono * np.sqrt(0.5 * (1 + pan))], axis=1)
    return dsp.reverb(stereo, r, 1.0, 0.2, g)[:n]


@recipe(73)
def fire_alarm(s, r, g):
    n = dsp.samples(s, r)
    out = np.zeros(n)
    strike = music.bell(1050, 0.25, r)
    strike[: dsp.samples(0.15, r)] += 0.5 * music.bell(2630, 0.15, r)
    t = 0.05
    while t < s - 0.3:
        section = int(t // 2.0) % 2
        if section == 0:
            vx._mix(out, strike, t, r)
            t += 1 / 18.0
        else:
            t += 0.05
    tt = np.arange(n) / r
    whoop = 500 + 900 * ((tt % 1.0) / 1.0)
    gate = dsp.lowpass(((tt // 2.0).astype(int) % 2 == 1).astype(float), r, 30, 1)
    whoop_sig = fx.loudspeaker(fx.siren_tone(whoop, r, 0.5), r) * gate
    return out / (np.max(np.abs(out)) + 1e-9) + 0.6 * whoop_sig


@recipe(59)
def helicopter(s, r, g):
    n = dsp.samples(s, r)
    tt = np.arange(n) / r
    blade = 5.5
    ph = (tt * blade) % 1.0
    slap = np.exp(-ph * 18.0)
    thump = dsp.lowpass(dsp.white(n, g), r, 500, 2) * slap
    thump /= np.std(thump) + 1e-9
    rumble = dsp.lowpass(dsp.brown(n, g, r), r, 120, 2)
    rumble /= np.std(rumble) + 1e-9
    turbine = dsp.harmonic(np.full(n, 1150.0) * (1 + 0.003 * np.sin(2 * np.pi * 0.3 * tt)), r, [1, 0.3, 0.15])
    approach = np.exp(-((tt - s * 0.5) / (s * 0.35)) ** 2) * 0.85 + 0.15
    mono = (thump + 0.5 * rumble + 0.08 * turbine) * approach
    pan = np.clip((tt - s / 2) / (s / 2), -0.9, 0.9)
    return np.stack([mono * np.sqrt(0.5 * (1 - pan)), mono * np.sqrt(0.5 * (1 + pan))], axis=1)


@recipe(67)
def car_start(s, r, g):
    n = dsp.samples(s, r)
    out = np.zeros(n)
    crank = 1.6
    m = dsp.samples(crank, r)
    tt = np.arange(m) / r
    starter = dsp.harmonic(np.full(m, 280.0), r, [1, 0.5, 0.3]) * (0.6 + 0.4 * np.tanh(3 * np.sin(2 * np.pi * 9 * tt)))
    starter += 0.5 * fx.engine(crank, r, g, np.full(m, 250.0), 4, 0.4)
    out[dsp.samples(0.3, r):dsp.samples(0.3, r) + m] += 0.5 * starter / (np.max(np.abs(starter)) + 1e-9)
    run = s - 2.0
    rpm = fx.engine_rpm([(0, 1200), (0.4, 900), (2.5, 850), (3.5, 3200), (4.5, 900), (6.5, 850), (7.3, 3800), (8.3, 900), (run, 850)], run, r)
    eng = fx.engine(run, r, g, rpm, 4, 0.15, rasp=0.4)
    start = dsp.samples(1.9, r)
    seg = eng[: n - start] / (np.max(np.abs(eng)) + 1e-9)
    out[start:start + len(seg)] += seg * np.minimum(1, np.arange(len(seg)) / (0.1 * r))
    return np.stack([out, np.roll(out, 20)], axis=1)


@recipe(68)
def car_drift(s, r, g):
    n = dsp.samples(s, r)
    tt = np.arange(n) / r
    rpm = fx.engine_rpm([(0, 3000), (1.0, 5500), (2.0, 6200), (4.0, 5800), (s, 4000)], s, r)
    eng = fx.engine(s, r, g, rpm, 6, 0.2, rasp=0.6)
    eng /= np.max(np.abs(eng)) + 1e-9
    screech = dsp.stft_filter(dsp.white(n, g), r, lambda t, f: dsp.resonance(f, 1800 + 400 * np.sin(t * 3), 200) +
                              0.6 * dsp.resonance(f, 3400 + 600 * np.sin(t * 2), 300), 1024)
    screech /= np.max(np.abs(screech)) + 1e-9
    env = np.clip((tt - 1.0) / 0.3, 0, 1) * np.clip((s - 0.5 - tt) / 0.8, 0, 1)
    mono = 0.6 * eng + 0.9 * screech * env
    pan = np.clip((tt - s / 2) / (s / 2), -0.8, 0.8)
    return np.stack([mono * np.sqrt(0.5 * (1 - pan)), mono * np.sqrt(0.5 * (1 + pan))], axis=1)


@recipe(83)
def motorcycle(s, r, g):
    n = dsp.samples(s, r)
    tt = np.arange(n) / r
    pts = [(0, 1100), (1.5, 1100), (3.0, 6500), (3.4, 4200), (5.0, 7800), (5.4, 5200), (7.5, 9000), (8.0, 6000), (12, 7000), (s, 1500)]
    rpm = fx.engine_rpm(pts, s, r)
    eng = fx.engine(s, r, g, rpm, 2, 0.25, 1.3, rasp=1.0)
    eng /= np.max(np.abs(eng)) + 1e-9
    env = 0.4 + 0.6 * np.exp(-((tt - s * 0.6) / (s * 0.3)) ** 2)
    mono = eng * env
    pan = np.clip((tt - s * 0.6) / (s * 0.3), -0.9, 0.9)
    return np.stack([mono * np.sqrt(0.5 * (1 - pan)), mono * np.sqrt(0.5 * (1 + pan))], axis=1)


def horn(s, r, g, freqs, blasts, bright=0.8):
    n = dsp.samples(s, r)
    tt = np.arange(n) / r
    gate = np.zeros(n)
    for start, length in blasts:
        gate += np.clip((tt - start) / 0.08, 0, 1) * np.clip((start + length - tt) / 0.15, 0, 1)
    tone = sum(dsp.saw(f * (1 + 0.002 * np.sin(2 * np.pi * 0.7 * tt)), r, None, bright) for f in freqs)
    tone = dsp.lowpass(tone, r, 3000, 1)
    return tone * gate


@recipe(69)
def train_horn(s, r, g):
    mono = horn(s, r, g, [311.1, 370.0, 440.0, 554.4], [(0.3, 2.2), (3.0, 0.7), (4.1, 3.5)])
    n = len(mono)
    clatter = np.zeros(n)
    for at in np.arange(0.0, s, 0.42):
        vx._mix(clatter, fx.knock(r, g, 180) * 0.3, at, r)
        vx._mix(clatter, fx.knock(r, g, 200) * 0.25, at + 0.11, r)
    rumble = dsp.lowpass(dsp.brown(n, g, r), r, 200, 1)
    rumble /= np.std(rumble) + 1e-9
    out = mono / (np.max(np.abs(mono)) + 1e-9) + 0.4 * clatter + 0.2 * rumble
    return dsp.reverb(out, r, 2.0, 0.3, g)[:n]


@recipe(72)
def truck_horn(s, r, g):
    mono = horn(s, r, g, [196.0, 246.9], [(0.2, 1.2), (1.7, 0.4), (2.4, 2.8), (6.0, 1.5)], 0.85)
    engine = fx.engine(s, r, g, np.full(len(mono), 800.0), 6, 0.1, 0.6)
    out = mono / (np.max(np.abs(mono)) + 1e-9) + 0.25 * engine / (np.max(np.abs(engine)) + 1e-9)
    return dsp.reverb(out, r, 1.2, 0.2, g)[: len(mono)]


@recipe(71)
def brakes(s, r, g):
    n = dsp.samples(s, r)
    tt = np.arange(n) / r
    stop = s * 0.55
    active = np.clip(tt / 0.15, 0, 1) * np.clip((stop - tt) / 0.2, 0, 1)
    squeal = np.sin(dsp.phase(3100 * (1 - 0.15 * tt / stop) * (1 + 0.01 * np.sin(2 * np.pi * 13 * tt)), r))
    skid = dsp.bandpass(dsp.white(n, g), r, 600, 4000, 1)
    skid /= np.std(skid) + 1e-9
    eng = fx.engine(s, r, g, fx.engine_rpm([(0, 3000), (stop, 900), (s, 800)], s, r), 4, 0.15)
    eng /= np.max(np.abs(eng)) + 1e-9
    settle = np.zeros(n)
    vx._mix(settle, fx.thump(r, 50, 0.4, 1.0), stop, r)
    mono = 0.5 * squeal * active + 0.25 * skid * active + 0.25 * eng + 0.6 * settle
    return np.stack([mono, np.roll(mono, 30)], axis=1)


# ---- weather, water, objects ----------------------------------------------------------------

@recipe(81)
def thunderstorm(s, r, g):
    n = dsp.samples(s, r)
    left = fx.thunder(s, r, g, 0.3) + 0.5 * fx.thunder(s, r, g, s * 0.55)
    right = np.roll(left, 90) * 0.9 + 0.1 * fx.thunder(s, r, g, 0.35)
    wet = np.stack([left, right], axis=1)
    drizzle = np.stack([fx.rain(s, r, g, 0.4), fx.rain(s, r, g, 0.4)], axis=1) * 0.08
    return wet + drizzle[:n]


@recipe(82)
def heavy_rain(s, r, g):
    left = fx.rain(s, r, g, 1.5)
    right = fx.rain(s, r, g, 1.5)
    return np.stack([left, right], axis=1)


@recipe(87)
def toilet_flush(s, r, g):
    n = dsp.samples(s, r)
    tt = np.arange(n) / r
    out = np.zeros(n)
    vx._mix(out, 0.5 * fx.knock(r, g, 700), 0.1, r)
    rush_env = np.clip((tt - 0.3) / 0.4, 0, 1) * np.exp(-np.maximum(tt - 1.5, 0) / 1.8)
    rush = dsp.peaks(dsp.bandpass(dsp.white(n, g), r, 150, 2500, 2), r, [(500, 500, 1.0), (1200, 800, 0.5)])
    rush /= np.std(rush) + 1e-9
    out += 0.6 * rush * rush_env
    swirl = fx.bubbles(s, r, g, 90, 200, 900, 1.5)
    out += 0.5 * swirl / (np.max(np.abs(swirl)) + 1e-9) * rush_env
    gurgle_env = np.exp(-((tt - 3.2) / 0.7) ** 2)
    out += 0.5 * fx.bubbles(s, r, g, 60, 80, 300, 0.5) * gurgle_env
    refill = dsp.bandpass(dsp.white(n, g), r, 1200, 4000, 2)
    refill /= np.std(refill) + 1e-9
    out += 0.07 * refill * np.clip((tt - 3.5) / 0.5, 0, 1) * np.clip((s - tt) / 0.6, 0, 1)
    return np.stack([out, np.roll(out, 40)], axis=1)


@recipe(90)
def pouring_water(s, r, g):
    n = dsp.samples(s, r)
    tt = np.arange(n) / r
    pour = s * 0.8
    active = np.clip((tt - 0.3) / 0.2, 0, 1) * np.clip((pour - tt) / 0.3, 0, 1)
    fill = np.clip(tt / pour, 0, 1)

    def mask(t, f):
        centre = 450 + 1500 * min(1, max(0, t / pour)) ** 1.5
        return dsp.resonance(f, centre, centre * 0.3) + 0.3 * dsp.resonance(f, centre * 2.4, centre)
    stream = dsp.stft_filter(dsp.white(n, g), r, mask, 1024)
    stream /= np.std(stream) + 1e-9
    bub = fx.bubbles(s, r, g, 150, 400, 2000, 1.0)
    bub /= np.max(np.abs(bub)) + 1e-9
    return (0.7 * stream + 0.6 * bub * (1 - 0.5 * fill)) * active


@recipe(89)
def pouring_coins(s, r, g):
    n = dsp.samples(s, r)
    out = np.zeros(n)
    t = 0.1
    while t < s - 0.6:
        density = np.exp(-((t - s * 0.4) / (s * 0.3)) ** 2)
        coin = dsp.overlay(fx.tinkle(r, g, 2500, 9000, (0.03, 0.15), 4), 0.25 * fx.burst(r, g, 0.01, 2000, 9000, 0.001))
        vx._mix(out, coin * g.uniform(0.3, 1.0), t, r)
        t += g.exponential(0.012 + 0.08 * (1 - density))
    return out


@recipe(75)
def glass_smash(s, r, g):
    n = dsp.samples(s, r)
    canvas = dsp.Canvas(s, r, 2, g)
    impact = fx.burst(r, g, 0.4, 200, 10000, 0.05)
    canvas.add(impact, 0.1, 1.0)
    canvas.add(fx.thump(r, 80, 0.2, 2.0), 0.1, 0.6)
    t = 0.1
    while t < s - 0.4:
        density = np.exp(-(t - 0.1) / 0.35)
        shard = dsp.overlay(fx.tinkle(r, g, 2500, 12000, (0.008, 0.05), 4), 0.3 * fx.burst(r, g, 0.02, 3000, 15000, 0.002))
        canvas.add(shard, t, g.uniform(0.2, 0.8) * (0.3 + density), g.uniform(-0.8, 0.8))
        t += g.exponential(0.004 + 0.12 * (1 - density))
    return canvas.buf[:n]


@recipe(77)
def gong(s, r, g):
    out = np.zeros(dsp.samples(s, r))
    vx._mix(out, music.gong_hit(r, g, 190, s - 0.1, -0.07), 0.02, r)
    out = dsp.fade(out, r, 0.0, 1.2)
    return np.stack([out, np.roll(out, 25)], axis=1)


@recipe(86)
def bell_strike(s, r, g):
    n = dsp.samples(s, r)
    tt = np.arange(n) / r
    base = 330.0
    out = np.zeros(n)
    for ratio, amp, life in ((0.5, 0.7, 2.5), (1.0, 1.0, 1.6), (1.2, 0.6, 1.2), (1.5, 0.4, 1.0), (2.0, 0.5, 0.8),
                             (2.5, 0.25, 0.6), (3.0, 0.2, 0.5), (4.2, 0.1, 0.3)):
        out += amp * np.sin(2 * np.pi * base * ratio * tt) * np.exp(-tt * 3 / life) * (1 + 0.02 * np.sin(2 * np.pi * 3 * tt))
    strike = dsp.bandpass(dsp.white(n, g), r, 500, 5000) * np.exp(-tt / 0.01)
    out = out * np.minimum(1, tt / 0.002) + 0.2 * strike / (np.max(np.abs(strike)) + 1e-9)
    out = dsp.fade(out, r, 0.0, 0.6)
    return np.stack([out, np.roll(out, 30)], axis=1)


@recipe(88)
def door_knock(s, r, g):
    out = np.zeros(dsp.samples(s, r))
    at = 0.2
    for group in (3, 3, 4):
        for k in range(group):
            if at < s - 0.3:
                vx._mix(out, fx.knock(r, g, g.uniform(180, 230)), at, r)
            at += 0.18
        at += 0.8
    return dsp.reverb(out, r, 0.5, 0.15, g, 3000, stereo=False)[: len(out)]


# ---- stage and animals ----------------------------------------------------------------------

@recipe(34)
def lights_on(s, r, g):
    n = dsp.samples(s, r)
    tt = np.arange(n) / r
    out = np.zeros(n)
    vx._mix(out, fx.knock(r, g, 400), 0.1, r)
    vx._mix(out, fx.thump(r, 60, 0.3, 1.0), 0.1, r)
    hum = dsp.harmonic(np.full(n, 100.0), r, [1, 0.6, 0.4, 0.3, 0.2, 0.15, 0.1]) * np.clip((tt - 0.15) / 0.6, 0, 1) * 0.4
    swell = fx.whoosh(s - 0.3, r, g, 500, 8000) * 0.6
    out += hum * np.clip((s - tt) / 0.5, 0, 1)
    vx._mix(out, swell / (np.max(np.abs(swell)) + 1e-9) * 0.5, 0.2, r)
    return np.stack([out, np.roll(out, 30)], axis=1)


@recipe(35)
def lights_off(s, r, g):
    n = dsp.samples(s, r)
    tt = np.arange(n) / r
    out = np.zeros(n)
    vx._mix(out, fx.knock(r, g, 350), 0.1, r)
    vx._mix(out, fx.thump(r, 55, 0.3, 1.0), 0.1, r)
    f = 100 * np.exp(-np.maximum(tt - 0.1, 0) / 0.8) + 20
    hum = dsp.harmonic(f, r, [1, 0.6, 0.4, 0.3, 0.2]) * np.exp(-np.maximum(tt - 0.1, 0) / 0.7) * (tt > 0.1) * 0.5
    return np.stack([out + hum, np.roll(out + hum, 30)], axis=1)


@recipe(60)
def ghost_fire(s, r, g):
    n = dsp.samples(s, r)
    tt = np.arange(n) / r
    wind = dsp.stft_filter(dsp.white(n, g), r, lambda t, f: dsp.resonance(f, 400 + 250 * np.sin(t * 1.3), 250) +
                           0.5 * dsp.resonance(f, 1200 + 500 * np.sin(t * 0.7 + 1), 400), 1024)
    wind /= np.std(wind) + 1e-9
    crackle = np.zeros(n)
    idx = g.integers(0, n, int(30 * s))
    crackle[idx] = g.uniform(-1, 1, len(idx))
    crackle = dsp.bandpass(crackle, r, 1500, 8000, 1)
    crackle /= np.max(np.abs(crackle)) + 1e-9
    tones = sum(np.sin(dsp.phase(np.full(n, f) * (1 + 0.01 * np.sin(2 * np.pi * 0.3 * tt + f)), r)) for f in (220.0, 233.1, 311.1))
    tones *= 0.5 - 0.5 * np.cos(2 * np.pi * tt / s)
    mono = 0.7 * wind + 0.3 * crackle + 0.15 * tones
    return dsp.reverb(mono, r, 3.0, 0.4, g)[:n]


@recipe(62)
def crow_flying(s, r, g):
    canvas = dsp.Canvas(s, r, 2, g)
    at = 0.4
    pan_t = lambda t: -0.9 + 1.8 * t / s
    while at < s - 0.8:
        for k in range(int(g.integers(2, 4))):
            caw = vx.call(r, g, 0.3, [(0, 540), (0.3, 600), (1, 420)], [(0, "a"), (1, "ae")], 1.4, 0.12, 0.4)
            canvas.add(caw, at, 0.8, pan_t(at))
            at += 0.45
        at += g.uniform(0.6, 1.2)
    t = 0.0
    while t < s - 0.3:
        flap = dsp.lowpass(dsp.white(dsp.samples(0.12, r), g), r, 800, 2) * np.sin(np.linspace(0, np.pi, dsp.samples(0.12, r)))
        canvas.add(flap / (np.max(np.abs(flap)) + 1e-9), t, 0.25, pan_t(t))
        t += 0.28
    return dsp.reverb(canvas.buf, r, 1.5, 0.25, g)[: canvas.n]


@recipe(63)
def wolf_howl(s, r, g):
    canvas = dsp.Canvas(s, r, 2, g)
    for at, f0, pan in ((0.3, 380, -0.4), (s * 0.35, 430, 0.5), (s * 0.6, 400, -0.1)):
        length = min(3.8, s - at - 0.5)
        howl = vx.call(r, g, length, [(0, f0 * 0.75), (0.2, f0 * 1.35), (0.45, f0 * 1.45), (0.75, f0 * 1.25),
                                      (1, f0 * 0.7)],
                       [(0, "u"), (0.3, "o"), (1, "u")], 1.3, 0.01, 0.12, 0.008, tilt=3.0)
        canvas.add(howl, at, 0.8, pan)
    return dsp.reverb(canvas.buf, r, 2.5, 0.35, g, 4000)[: canvas.n]


@recipe(74)
def dog_barks(s, r, g):
    out = np.zeros(dsp.samples(s, r))
    at = 0.15
    while at < s - 0.6:
        for k in range(int(g.integers(2, 4))):
            length = g.uniform(0.12, 0.2)
            bark = vx.call(r, g, length, [(0, 520), (0.3, 600), (1, 380)], [(0, "u"), (0.3, "a"), (1, "@")], 1.3, 0.15, 0.5)
            vx._mix(out, bark, at, r)
            at += length + g.uniform(0.12, 0.25)
        at += g.uniform(0.4, 0.9)
    return dsp.reverb(out, r, 0.6, 0.15, g, 4000, stereo=False)[: len(out)]


# ---- the recipes that only set a builder's parameters ---------------------------------------

COMEDIAN_A_LINES = ["各位观众，大家好", "今天我给大家讲个笑话", "我家的猫会说话，它说：喵", "你别笑，它还会说第二句：喵喵",
                    "我跟它聊了一晚上，谁也没听懂谁", "这叫什么？这叫沟通无障碍"]
COMEDIAN_B_LINES = ["我这个人吧，最大的优点就是谦虚", "我减肥减了三个月，瘦了三天", "昨天我去跑步，跑着跑着，就跑到饭馆去了",
                    "你说气人不气人"]

FCWR_OPENING_MOTIF = [(0, 1), (3, 0.5), (5, 0.5), (7, 1.5), (10, 0.5), (7, 1), (5, 1), (3, 1), (5, 1), (0, 2),
                      (None, 1), (7, 0.5), (8, 0.5), (7, 1), (5, 1), (3, 1), (2, 1), (0, 2)]
FCWR_ENTRANCE_MOTIF = [(0, 0.5), (0, 0.5), (4, 0.5), (7, 0.5), (9, 1), (7, 1), (4, 0.5), (2, 0.5), (0, 1), (None, 1),
                       (12, 1), (11, 0.5), (9, 0.5), (7, 2)]

# (button, builder, the builder's parameters after (seconds, rate, generator))
TABLE = [
    # baby laughter: high, quick giggling bouts in a small room
    (2, laugh_bouts, dict(start=0.1, margin=1.0, f0=(380, 470), syllables=(3, 7), vowel=["a", "ae", "e"], scale=1.45, pace=(0.13, 0.18), rough=0.04, breath=0.35, gap=(0.15, 0.6), room=(0.4, 0.1))),
    # many laughing: ten people laughing together, all the way through
    (3, crowd_laugh, dict(people=10, female=0.5, spread=0.4, tail=False)),
    # crowd laughing: a large audience bursting out, then dying down
    (4, crowd_laugh, dict(people=40, female=0.5, spread=0.8)),
    # chipmunk laugh: squeaky sped-up "hee-hee" bouts, close together
    (19, laugh_bouts, dict(start=0.05, margin=0.7, f0=(520, 620), syllables=(5, 8), vowel="a", scale=1.7, pace=0.1, rough=0.02, breath=0.3, end_inhale=False, gap=0.15)),
    # cheeky snicker: short breathy "heh-heh" bursts
    (20, laugh_bouts, dict(start=0.05, margin=0.6, f0=(160, 200), syllables=(4, 7), vowel="e", scale=1.05, pace=0.11, rough=0.02, breath=0.8, end_inhale=False, gap=(0.1, 0.3))),
    # man laughing: hearty deep "ha-ha" bouts
    (36, laugh_bouts, dict(start=0.1, margin=1.2, f0=(115, 140), syllables=(5, 9), vowel="a", scale=1.0, pace=0.19, rough=0.04, breath=0.3, gap=(0.2, 0.5))),
    # infant giggle: tiny high giggles with pauses between
    (44, laugh_bouts, dict(start=0.2, margin=1.0, f0=(420, 520), syllables=(2, 5), vowel="e", scale=1.5, pace=0.12, rough=0.03, breath=0.5, gap=(0.3, 0.9))),
    # child laughing: bright giggling "ha-ha" bouts
    (48, laugh_bouts, dict(start=0.1, margin=1.0, f0=(300, 360), syllables=(5, 9), vowel="a", scale=1.3, pace=0.15, rough=0.03, breath=0.3, gap=(0.2, 0.5))),
    # fierce applause: a big audience clapping hard, in fast
    (7, applause_swell, dict(people=80, rate_hz=6.0, attack=0.3, release=1.0)),
    # light applause: a few people clapping politely
    (8, applause_swell, dict(people=9, rate_hz=3.5, attack=0.5, release=2.0)),
    # envy: a group going "ooh-aah-oh", rising then falling
    (9, group_call, dict(people=12, f0_range=(110, 280), contour=[(0, 1.0), (0.35, 1.45), (1, 0.9)], vowels=[(0, "u"), (0.2, "a"), (0.9, "o")])),
    # girl crying: high sobbing wails
    (28, crying, dict(f0=430, scale=1.3, rough=0.03)),
    # boy crying: lower, rougher sobbing wails
    (42, crying, dict(f0=330, scale=1.25, rough=0.05)),
    # baby crying: piercing "waa" without sobs
    (45, crying, dict(f0=480, scale=1.5, rough=0.08, sob=False)),
    # man kiss: two smacks, the second softer
    (21, kisses, dict(smacks=[(0.15, 1.0, 0.8, 0.4), (0.75, 0.8, 0.75, 0.4)])),
    # woman kiss: one higher smack
    (22, kisses, dict(smacks=[(0.02, 1.0, 1.25, 0.3)])),
    # comedian B: deadpan one-liners, each followed by audience laughter
    (49, spoken, dict(lines=COMEDIAN_B_LINES, pitch=40, speed=160, variant=None, laugh_after=True)),
    # comedian A: a cat joke told line by line, with laughter after each line
    (51, spoken, dict(lines=COMEDIAN_A_LINES, pitch=55, speed=165, variant="m3", laugh_after=True)),
    # be decent: one firm low-voiced line in a small room
    (53, spoken, dict(lines=["做人厚道点！"], pitch=35, speed=130)),
    # opening theme: upbeat minor-key groove with a square-wave lead
    (32, groove_piece, dict(bpm=112, key=57, motif=FCWR_OPENING_MOTIF, chords=[[0, 3, 7], [-4, 0, 3], [-7, -3, 0], [-2, 2, 5]], lead=music.lead, lead_kw={"square": True, "bright": 0.6})),
    # entrance theme: brassy major-key groove
    (33, groove_piece, dict(bpm=126, key=55, motif=FCWR_ENTRANCE_MOTIF, chords=[[0, 4, 7], [5, 9, 12], [7, 11, 14], [5, 9, 12]], lead=music.brass)),
]

for button, builder, parameters in TABLE:
    RECIPES[button] = functools.partial(builder, **parameters)
