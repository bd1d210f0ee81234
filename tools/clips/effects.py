"""Sound effects made from noise, impulses and resonances: claps, shots, engines, sirens, water,
glass, metal, weather, body sounds."""

import numpy as np

import dsp


def burst(rate, rng, seconds, low, high, tau):
    n = dsp.samples(seconds, rate)
    t = np.arange(n) / rate
    sig = dsp.bandpass(dsp.white(n, rng), rate, low, min(high, rate * 0.45), 2) * np.exp(-t / tau)
    return sig / (np.max(np.abs(sig)) + 1e-9)


def clap(rate, rng):
    """One hand clap: a few very close noise bursts through a hollow-hand resonance."""
    centre = rng.uniform(900, 2200)
    n = dsp.samples(0.09, rate)
    out = np.zeros(n)
    for k in range(rng.integers(1, 4)):
        s = dsp.samples(k * rng.uniform(0.002, 0.006), rate)
        b = burst(rate, rng, 0.09, 300, 9000, rng.uniform(0.006, 0.014))
        out[s:] += b[: n - s] * (0.6 if k else 1.0)
    out = dsp.peaks(out, rate, [(centre, centre * 0.8, 1.0), (centre * 2.3, centre, 0.4)]) + 0.3 * out
    return out / (np.max(np.abs(out)) + 1e-9)


def applause(seconds, rate, rng, people=40, rate_hz=4.5, shape=None, stereo=True):
    """Many people clapping at their own pace; shape(t) is the crowd's overall intensity."""
    canvas = dsp.Canvas(seconds, rate, 2, rng)
    claps = [clap(rate, rng) for _ in range(24)]
    for _ in range(people):
        pace = 1.0 / rng.uniform(rate_hz * 0.75, rate_hz * 1.3)
        pan = rng.uniform(-0.9, 0.9)
        gain = rng.uniform(0.3, 1.0)
        t = rng.uniform(0, pace)
        while t < seconds:
            level = shape(t) if shape else 1.0
            if rng.random() < level:
                canvas.add(claps[rng.integers(len(claps))], t, gain * rng.uniform(0.6, 1.0), pan)
            t += pace * rng.uniform(0.92, 1.08)
    out = dsp.reverb(canvas.buf, rate, 0.8, 0.15, rng)[: canvas.n]
    return out if stereo else out.mean(axis=1)


def gunshot(rate, rng, size=1.0, distance=0.0, seconds=1.2):
    """Muzzle crack, body thump and a short ringing tail; distance dulls and softens it."""
    n = dsp.samples(seconds, rate)
    t = np.arange(n) / rate
    crack = dsp.highpass(dsp.white(n, rng), rate, 800, 1) * np.exp(-t / (0.004 + 0.004 * size))
    body = np.sin(dsp.phase(60 + 140 * np.exp(-t / 0.02), rate)) * np.exp(-t / (0.05 + 0.05 * size))
    boom = dsp.lowpass(dsp.white(n, rng), rate, 400 * size + 100, 2) * np.exp(-t / (0.08 * size + 0.04))
    out = (1.0 * crack / (np.max(np.abs(crack)) + 1e-9) + 0.9 * body
           + 1.2 * boom / (np.max(np.abs(boom)) + 1e-9))
    if distance:
        out = dsp.lowpass(out, rate, 6000 / (1 + 3 * distance), 1)
    return out


def shell_casing(rate, rng):
    n = dsp.samples(0.25, rate)
    t = np.arange(n) / rate
    out = np.zeros(n)
    for f in rng.uniform(3000, min(9000, rate * 0.45), 4):
        out += np.sin(2 * np.pi * f * t) * np.exp(-t / rng.uniform(0.02, 0.06))
    return out * 0.25


def ricochet(rate, rng, seconds=0.6):
    n = dsp.samples(seconds, rate)
    t = np.arange(n) / rate
    f = rng.uniform(2500, 3500) * np.exp(-t / 0.5) + 600
    return np.sin(dsp.phase(f, rate)) * np.exp(-t / 0.2) * np.minimum(1, t / 0.005) * 0.4


def engine(seconds, rate, rng, rpm, cylinders=4, roughness=0.15, tone=1.0, rasp=0.0):
    """Combustion engine: firing pulses at rpm(t) (an array of per-sample rpm), exhaust noise."""
    n = dsp.samples(seconds, rate)
    rpm = np.broadcast_to(rpm, (n,)).astype(float)
    firing = rpm / 60.0 * cylinders / 2.0
    ph = np.cumsum(firing / rate)
    cycle = ph - np.floor(ph)
    # each firing: a sharp pulse that decays within the cycle, with random strength
    strength = 1 + roughness * dsp.jitter(n, rate, 1.0, 40.0, rng)
    pulses = np.exp(-cycle * 9.0) * strength
    pulses -= np.mean(pulses)
    low = dsp.lowpass(pulses, rate, 700 * tone, 2)
    # the exhaust pipe colours the pulses with a few broad resonances
    body = dsp.peaks(low, rate, [(120 * tone, 120, 1.0), (380 * tone, 250, 0.6), (900 * tone, 600, 0.3)])
    noise = dsp.bandpass(dsp.white(n, rng), rate, 150, 1500 * tone, 2) * (0.3 + np.exp(-cycle * 5))
    out = low / (np.std(low) + 1e-9) + 0.7 * body / (np.std(body) + 1e-9) + 0.12 * noise / (np.std(noise) + 1e-9)
    if rasp:
        # the exhaust's bark: each firing's sharp front carries harmonics and hiss up to a few kHz
        edge = dsp.bandpass(np.exp(-cycle * 25.0) * strength, rate, 300, 3500, 2)
        hiss = dsp.bandpass(dsp.white(n, rng), rate, 800, 4000, 2) * np.exp(-cycle * 12.0)
        out += rasp * (0.6 * edge / (np.std(edge) + 1e-9) + 0.3 * hiss / (np.std(hiss) + 1e-9))
    return out


def siren_tone(freq, rate, square_mix=0.5):
    sine = dsp.sine(freq, rate)
    sq = dsp.square(freq, rate, None, 0.85)
    return (1 - square_mix) * sine + square_mix * sq / (np.max(np.abs(sq)) + 1e-9)


def loudspeaker(x, rate):
    """Horn loudspeaker colouring: band-limited with a mid-range bump and mild saturation."""
    y = dsp.bandpass(x, rate, 350, min(5000, rate * 0.45), 2)
    y = dsp.peaks(y, rate, [(1500, 1500, 0.8)]) + y
    return np.tanh(1.5 * y / (np.max(np.abs(y)) + 1e-9))


def bubbles(seconds, rate, rng, density=40.0, low=300.0, high=1500.0, rise=1.0):
    """Many small bubbles: short rising sine chirps."""
    n = dsp.samples(seconds, rate)
    out = np.zeros(n)
    count = int(density * seconds)
    for _ in range(count):
        f0 = rng.uniform(low, high)
        life = rng.uniform(0.01, 0.05)
        m = dsp.samples(life * 4, rate)
        tt = np.arange(m) / rate
        chirp = np.sin(dsp.phase(f0 * (1 + rise * tt / life * 0.5), rate)) * np.exp(-tt / life)
        s = rng.integers(0, max(1, n - m))
        out[s:s + m] += chirp * rng.uniform(0.2, 1.0)
    return out


def tinkle(rate, rng, low=2500.0, high=9000.0, life=(0.05, 0.3), partials=4):
    """One small metal or glass piece ringing: a few inharmonic partials."""
    m = dsp.samples(life[1] * 3, rate)
    tt = np.arange(m) / rate
    out = np.zeros(m)
    base = rng.uniform(low, min(high, rate * 0.4))
    for r in [1.0] + list(rng.uniform(1.3, 2.9, partials - 1)):
        f = base * r
        if f < rate * 0.45:
            out += np.sin(2 * np.pi * f * tt) * np.exp(-tt / rng.uniform(*life)) / r
    return out * np.minimum(1, tt / 0.0005)


def scatter(seconds, rate, rng, maker, times, gains=None, pans=None, stereo=True):
    canvas = dsp.Canvas(seconds, rate, 2, rng)
    for i, at in enumerate(times):
        canvas.add(maker(), at, 1.0 if gains is None else gains[i], 0.0 if pans is None else pans[i])
    return canvas.buf if stereo else canvas.buf.mean(axis=1)


def rain(seconds, rate, rng, heavy=1.0):
    """Rain on roofs and ground: a dense wash, a low body of water, and countless single drops."""
    n = dsp.samples(seconds, rate)
    wash = dsp.bandpass(dsp.pink(n, rng, rate), rate, 250, 9000, 1)
    wash /= np.std(wash)
    body = dsp.bandpass(dsp.brown(n, rng, rate), rate, 80, 600, 2)
    body /= np.std(body)
    drops = np.zeros(n)
    count = int(900 * heavy * seconds)
    idx = rng.integers(0, n, count)
    drops[idx] = rng.uniform(-1, 1, count) * rng.uniform(0.2, 1.0, count) ** 2
    drops = dsp.peaks(drops, rate, [(2500, 2500, 1.0), (5000, 4000, 0.5)])
    drops /= np.std(drops) + 1e-9
    gust = dsp.jitter(n, rate, 0.25, 0.5, rng)
    return (wash * 0.6 + body * 0.35 * heavy + drops * 0.5) * gust


def thunder(seconds, rate, rng, crack_at=0.2):
    """A close strike: a bright tearing crack, then rolling low rumble that comes back in waves."""
    n = dsp.samples(seconds, rate)
    t = np.arange(n) / rate
    rumble = dsp.bandpass(dsp.brown(n, rng, rate), rate, 35, 350, 2)
    rumble /= np.std(rumble) + 1e-9
    growl = dsp.bandpass(dsp.white(n, rng), rate, 80, 900, 2)
    growl /= np.std(growl) + 1e-9
    rolls = np.zeros(n)
    for at in [crack_at + 0.05] + list(crack_at + rng.uniform(0.5, seconds * 0.6, 5)):
        rise = np.clip((t - at) / 0.15, 0, 1)
        rolls += rise * np.exp(-np.maximum(t - at, 0) / rng.uniform(0.8, 2.5)) * rng.uniform(0.4, 1.0)
    rolls = np.minimum(rolls, 1.2)
    after = t >= crack_at
    tear = dsp.bandpass(dsp.white(n, rng), rate, 300, 5000, 2) * dsp.jitter(n, rate, 0.8, 60.0, rng)
    crack = tear * np.exp(-np.maximum(t - crack_at, 0) / 0.25) * after
    crack /= np.max(np.abs(crack)) + 1e-9
    texture = dsp.jitter(n, rate, 0.45, 10.0, rng)
    return (rumble + 0.35 * growl) * rolls * texture + 0.7 * crack


def thump(rate, freq=60.0, seconds=0.15, drop=2.0):
    n = dsp.samples(seconds, rate)
    t = np.arange(n) / rate
    f = freq * (1 + drop * np.exp(-t / 0.01))
    return np.sin(dsp.phase(f, rate)) * np.exp(-t / (seconds / 4)) * np.minimum(1, t / 0.002)


def punch(rate, rng):
    body = thump(rate, rng.uniform(70, 110), 0.2, 1.5)
    n = len(body)
    t = np.arange(n) / rate
    smack = dsp.bandpass(dsp.white(n, rng), rate, 400, 4000, 1) * np.exp(-t / 0.012)
    return body + 0.8 * smack / (np.max(np.abs(smack)) + 1e-9)


def slap(rate, rng):
    n = dsp.samples(0.15, rate)
    t = np.arange(n) / rate
    s = dsp.bandpass(dsp.white(n, rng), rate, 1000, min(8000, rate * 0.45), 2) * np.exp(-t / 0.01)
    return s / (np.max(np.abs(s)) + 1e-9) + 0.3 * thump(rate, 150, 0.15, 1)


def whoosh(seconds, rate, rng, low=300.0, high=3000.0):
    n = dsp.samples(seconds, rate)
    noise = dsp.white(n, rng)
    env = np.sin(np.linspace(0, np.pi, n)) ** 2

    def mask(t, f):
        centre = low + (high - low) * min(1, max(0, t / seconds))
        return dsp.resonance(f, centre, centre * 0.6)
    return dsp.stft_filter(noise, rate, mask, 512) * env


def whip(rate, rng):
    swish = whoosh(0.25, rate, rng, 500, min(5000, rate * 0.4))
    crack = burst(rate, rng, 0.12, 1500, 10000, 0.006)
    return np.concatenate([swish / (np.max(np.abs(swish)) + 1e-9) * 0.5, crack])


def knock(rate, rng, wood=220.0):
    n = dsp.samples(0.18, rate)
    t = np.arange(n) / rate
    modes = sum(a * np.sin(2 * np.pi * wood * r * t) * np.exp(-t / d)
                for r, a, d in ((1, 1, 0.03), (2.3, 0.6, 0.02), (3.9, 0.4, 0.012), (6.1, 0.2, 0.008)))
    click = dsp.highpass(dsp.white(n, rng), rate, 1500, 1) * np.exp(-t / 0.003)
    return modes + 0.4 * click / (np.max(np.abs(click)) + 1e-9)


def heartbeat_pair(rate):
    lub = dsp.overlay(thump(rate, 60, 0.18, 1.0), 0.3 * thump(rate, 180, 0.08, 0.5))
    dub = dsp.overlay(thump(rate, 75, 0.14, 1.2), 0.3 * thump(rate, 220, 0.06, 0.5)) * 0.7
    out = np.zeros(dsp.samples(0.5, rate))
    out[: len(lub)] += lub
    s = dsp.samples(0.28, rate)
    out[s:s + len(dub)] += dub
    return dsp.lowpass(out, rate, 400, 2)


def kiss(rate, rng, pitch=1.0, length=0.35):
    """Lips pressing, then the smack and a little sucking squeak."""
    n = dsp.samples(length, rate)
    t = np.arange(n) / rate
    out = np.zeros(n)
    press = dsp.bandpass(dsp.white(n, rng), rate, 200, 1500, 1) * np.exp(-((t - 0.06) / 0.04) ** 2) * 0.2
    out += press / (np.max(np.abs(press)) + 1e-9) * 0.2
    at = 0.1 + 0.05 * (pitch - 1)
    pop = dsp.bandpass(dsp.white(n, rng), rate, 800 * pitch, 5000, 2) * np.exp(-np.maximum(t - at, 0) / 0.006) * (t >= at)
    out += pop / (np.max(np.abs(pop)) + 1e-9)
    sq_start = at + 0.005
    f = (1300 + 900 * np.clip((t - sq_start) / 0.06, 0, 1)) * pitch
    squeak = np.sin(dsp.phase(f, rate)) * np.exp(-np.maximum(t - sq_start, 0) / 0.04) * (t >= sq_start)
    out += 0.35 * squeak
    return out


def fart(seconds, rate, rng, f0=90.0):
    n = dsp.samples(seconds, rate)
    t = np.arange(n) / rate
    f = f0 * (1 + 0.3 * np.sin(2 * np.pi * rng.uniform(2, 5) * t)) * dsp.jitter(n, rate, 0.15, 30, rng)
    ph = np.cumsum(f / rate)
    buzz = (ph - np.floor(ph)) < 0.3
    buzz = buzz.astype(float) - 0.3
    env = np.minimum(1, t / 0.02) * np.minimum(1, (seconds - t) / 0.15) * (0.7 + 0.3 * dsp.jitter(n, rate, 0.5, 12, rng))
    wet = dsp.lowpass(buzz, rate, 900, 2) + 0.2 * dsp.bandpass(dsp.white(n, rng), rate, 200, 1500, 1)
    return wet * env


def engine_rpm(points, seconds, rate):
    return dsp.envelope(points, rate, dsp.samples(seconds, rate))
