"""From samples to the committed file: encoding with lame, then the file's structure around the
frames (tags, zero bytes, junk, an Info frame, a cut last frame), sized so that clips with a known
size come out to the byte."""

import math
import subprocess

import numpy as np

import mpeg
import tags
from loudness import to_pcm16

PARTIAL_MINIMUM = 8  # a cut frame keeps at least its header and a little data


class Infeasible(Exception):
    pass


def tenth(seconds):
    return math.floor(seconds * 10 + 0.5) / 10


def frame_counts(clip):
    """Frame counts that give the clip's length: all that round to its tenth for exact clips
    (nearest first), else the nearest."""
    spf = mpeg.samples_per_frame(clip.version)
    nominal = clip.seconds * clip.rate / spf
    if clip.bytes is None:
        return [max(1, round(nominal))]
    counts = []
    for n in range(int(nominal) - 6, int(nominal) + 7):
        exact = n * spf / clip.rate * 10
        if tenth(n * spf / clip.rate) == clip.seconds and abs(exact - round(exact)) < 0.45:
            counts.append(n)
    return sorted(counts, key=lambda n: abs(n - nominal))


def encode(signal, clip, reservoir=True):
    """Bare MPEG stream from lame: no Info/Xing frame, no tags."""
    khz = f"{clip.rate / 1000:g}"
    mode = {"mono": "m", "stereo": "s", "joint": "j"}[clip.mode]
    cmd = ["lame", "--silent", "-r", "-s", khz, "--bitwidth", "16", "--signed", "--little-endian",
           "-m", mode, "--resample", khz, "-t", "-q", "2"]
    if clip.kbps == "vbr":
        top = 64 if clip.version == "2.5" else 256
        cmd += ["-v", "-V", "2", "-F", "-b", "32", "-B", str(top)]
    else:
        cmd += ["-b", str(clip.kbps)]
    if not reservoir:
        cmd.append("--nores")
    pcm = to_pcm16(signal, np.random.default_rng(clip.button)).tobytes()
    out = subprocess.run(cmd + ["-", "-"], input=pcm, capture_output=True, check=True).stdout
    return out


def needs_free_frames(clip):
    """Clips whose frames are re-rated or padded after encoding are encoded without reservoir."""
    return clip.kbps == "vbr" and clip.bytes is not None or clip.button == 86


class Plan:
    """Sizes of the flexible parts of one clip, chosen by the solver."""

    def __init__(self):
        self.id3v2 = {}
        self.ape = None
        self.lyrics3 = None
        self.partial = None


def _leading_fixed(clip, first):
    """Bytes of the leading parts whose size is fixed, and the unsized ID3v2 tags (by position)."""
    fixed, flexible = 0, []
    for i, part in enumerate(clip.leading):
        name, _, size = part.partition(":")
        if name.startswith("id3v2"):
            if size:
                fixed += int(size)
            else:
                flexible.append(i)
        elif name == "zeros":
            fixed += mpeg.frame_length(first.version, first.kbps, first.rate, 0)
        elif name == "junk":
            fixed += int(size)
        elif name == "info":
            fixed += mpeg.frame_length(first.version, first.kbps, first.rate, 0)
    return fixed, flexible


def _id3_version(part):
    return 4 if part.startswith("id3v2.4") else 3


def _flexible_minimums(clip, flexible_id3):
    minimums = []
    for i in flexible_id3:
        minimums.append(("id3v2", i, tags.id3v2_minimum(_id3_version(clip.leading[i]), clip.caption)))
    if clip.trailing.startswith("ape"):
        minimums.append(("ape", None, tags.APE_MINIMUM + len(clip.caption.encode()) + 16))
    if "lyrics3" in clip.trailing:
        minimums.append(("lyrics3", None, tags.LYRICS3_MINIMUM + 16))
    return minimums


def _nominal(kind, rng):
    return {"id3v2": int(rng.integers(600, 4200)), "ape": int(rng.integers(120, 420)),
            "lyrics3": int(rng.integers(80, 320))}[kind]


def plan_sizes(clip, frames, rng):
    """Chooses frame count and flexible sizes; returns (frames used, plan) or raises Infeasible."""
    first = frames[0]
    fixed, flexible_id3 = _leading_fixed(clip, first)
    if "id3v1" in clip.trailing:
        fixed += 128
    minimums = _flexible_minimums(clip, flexible_id3)
    nominal = {(k, i): max(m, _nominal(k, rng)) for k, i, m in minimums}
    cut_fraction = float(rng.uniform(0.25, 0.85))
    for count in frame_counts(clip):
        if count > len(frames):
            continue
        used = frames[:count]
        plan = Plan()
        last = used[-1].length
        whole = sum(f.length for f in (used[:-1] if clip.cut else used))
        if clip.bytes is None:
            sizes = dict(nominal)
            if clip.cut:
                plan.partial = max(PARTIAL_MINIMUM, int(last * cut_fraction))
        else:
            budget = clip.bytes - fixed - whole
            try:
                sizes, plan.partial = _fit(budget, minimums, nominal, clip.cut, last, cut_fraction)
            except Infeasible:
                continue
        for (kind, index), size in sizes.items():
            if kind == "id3v2":
                plan.id3v2[index] = size
            elif kind == "ape":
                plan.ape = size
            else:
                plan.lyrics3 = size
        return used, plan
    raise Infeasible(f"按钮{clip.button}: no frame count fits {clip.bytes} bytes and {clip.seconds} s")


def _fit(budget, minimums, nominal, cut, last, cut_fraction):
    keys = [(k, i) for k, i, _ in minimums]
    mins = {(k, i): m for k, i, m in minimums}
    if cut:
        low, high = PARTIAL_MINIMUM, last - 1
        if not keys:
            if low <= budget <= high:
                return {}, budget
            raise Infeasible()
        partial = min(max(low, int(last * cut_fraction)), high)
        partial = min(partial, budget - sum(mins.values()))
        if partial < low:
            raise Infeasible()
        budget -= partial
    else:
        partial = None
        if not keys:
            if budget == 0:
                return {}, None
            raise Infeasible()
    sizes = {}
    for key in keys[:-1]:
        sizes[key] = nominal[key] if budget - nominal[key] - sum(
            mins[k] for k in keys[len(sizes) + 1:]) >= 0 else mins[key]
        budget -= sizes[key]
    if budget < mins[keys[-1]]:
        raise Infeasible()
    sizes[keys[-1]] = budget
    return sizes, partial


def fill_free_frames(clip, chunks, frames, audio_budget):
    """Grows frames of a reservoir-free stream (higher bit rate, padding) until the audio part is
    exactly audio_budget bytes. For the clip of changing bit rate it also spreads the rates."""
    chunks, frames = list(chunks), list(frames)
    deficit = audio_budget - sum(f.length for f in frames)
    if deficit < 0:
        raise Infeasible(f"按钮{clip.button}: encoder output {-deficit} bytes too long")

    def grow(i, kbps, padding):
        nonlocal deficit
        new = mpeg.rerate(chunks[i], frames[i], kbps, padding)
        deficit -= len(new) - frames[i].length
        chunks[i] = new
        frames[i] = mpeg.parse_header(new, 0)

    if clip.kbps == "vbr":
        ladder = [k for k in mpeg.bitrate_table(clip.version) if 32 <= k <= 96]
        keep = next((i for i, f in enumerate(frames) if f.kbps == 32), None)
        if keep is None:
            raise Infeasible(f"按钮{clip.button}: no frame at the lowest rate")
        loudest = max(range(len(frames)), key=lambda i: (frames[i].kbps, -i))
        grow(loudest, 96, frames[loudest].padding)
        while True:
            options = []
            for i, f in enumerate(frames):
                if i == keep or f.kbps >= 96:
                    continue
                up = ladder[ladder.index(f.kbps) + 1]
                cost = mpeg.frame_length(f.version, up, f.rate, f.padding) - f.length
                if cost <= deficit:
                    options.append((f.kbps, i, up))
            unpadded = sum(1 for i, f in enumerate(frames) if not f.padding and i != keep)
            if not options or deficit <= unpadded // 2:
                break
            _, i, up = min(options)
            grow(i, up, frames[i].padding)
    for i, f in enumerate(frames):
        if deficit == 0:
            break
        if not f.padding and f.kbps != 32:
            grow(i, f.kbps, 1)
    if deficit != 0:
        raise Infeasible(f"按钮{clip.button}: {deficit} bytes left over")
    return chunks, frames


def assemble(clip, stream, rng, music_samples):
    """The clip's file bytes, from the encoder's stream of `music_samples` samples of sound."""
    frames = mpeg.split_frames(stream)
    chunks = [stream[f.offset:f.offset + f.length] for f in frames]
    if needs_free_frames(clip):
        return _assemble_free(clip, chunks, frames, rng, music_samples)
    used, plan = plan_sizes(clip, frames, rng)
    return _write(clip, chunks[:len(used)], used, plan, rng, music_samples)


def _assemble_free(clip, chunks, frames, rng, music_samples):
    first = frames[0]
    fixed, _ = _leading_fixed(clip, first)
    fixed += 128 if "id3v1" in clip.trailing else 0
    for count in frame_counts(clip):
        if count > len(frames):
            continue
        budget = clip.bytes - fixed
        plan = Plan()
        try:
            if clip.cut:
                # whole frames before the last, then the cut last frame of its own length less a bit
                last = frames[count - 1].length
                grown, grown_frames = fill_free_frames(
                    clip, chunks[:count - 1], frames[:count - 1], budget - (last - 1))
                plan.partial = last - 1
                return _write(clip, grown + [chunks[count - 1]], grown_frames + [frames[count - 1]],
                              plan, rng, music_samples)
            grown, grown_frames = fill_free_frames(clip, chunks[:count], frames[:count], budget)
            return _write(clip, grown, grown_frames, plan, rng, music_samples)
        except Infeasible:
            continue
    raise Infeasible(f"按钮{clip.button}: frames cannot be grown to {clip.bytes} bytes")


def _junk(size, rng):
    # bytes 0x01 … 0xFE: never a frame sync, never mistaken for zero bytes
    return bytes(int(b) for b in rng.integers(1, 255, size))


def _write(clip, chunks, frames, plan, rng, music_samples):
    first = frames[0]
    out = bytearray()
    audio = b"".join(chunks)
    if plan.partial is not None:
        audio = audio[: len(audio) - frames[-1].length + plan.partial]
    for i, part in enumerate(clip.leading):
        name, _, size = part.partition(":")
        if name.startswith("id3v2"):
            version = _id3_version(name)
            tag_size = int(size) if size else plan.id3v2[i]
            out += tags.id3v2(version, tag_size, clip.caption, minimal=tag_size < 100)
        elif name == "zeros":
            out += bytes(mpeg.frame_length(first.version, first.kbps, first.rate, 0))
        elif name == "junk":
            out += _junk(int(size), rng)
        elif name == "info":
            out += mpeg.info_frame(first, len(frames), audio, music_samples)
    out += audio
    if clip.trailing.startswith("ape"):
        out += tags.ape(plan.ape, clip.caption)
    if "lyrics3" in clip.trailing:
        out += tags.lyrics3(plan.lyrics3, clip.caption)
    if clip.trailing.endswith("id3v1"):
        out += tags.id3v1(clip.caption)
    if clip.bytes is not None and len(out) != clip.bytes:
        raise Infeasible(f"按钮{clip.button}: built {len(out)} bytes, not {clip.bytes}")
    return bytes(out)
