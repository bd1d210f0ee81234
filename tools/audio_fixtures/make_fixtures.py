#!/usr/bin/env python3
"""Makes the MPEG audio fixtures of the audio library's tests with sox and lame.

One small clip per form the player must accept: every MPEG version and rate, every channel mode,
changing bit rates without a header that says so, an Info frame first, tags and junk before the
first frame, tags at the end, a last frame cut short, and tag-only data. Tag payloads carry copies
of real frames of the clip, so a tag byte that reached the decoder would add sound.

    make_fixtures.py OUT_DIR            the unit-test fixtures (committed)
    make_fixtures.py --long OUT_DIR     long clips for the benchmarks (made at run time)
    make_fixtures.py --starts OUT_DIR   the clips of the stream-start tests (committed): sound
                                        after silence, from the first sample, swelling in, none

Prints one line per fixture: name, rate, channels, decoded frames, the bare clip it matches.
"""
import os
import random
import struct
import subprocess
import sys
import tempfile

BITRATES = {  # (mpeg1, layer3) -> kbit/s by index
    True: [0, 32, 40, 48, 56, 64, 80, 96, 112, 128, 160, 192, 224, 256, 320],
    False: [0, 8, 16, 24, 32, 40, 48, 56, 64, 80, 96, 112, 128, 144, 160],
}
RATES = {3: [44100, 48000, 32000], 2: [22050, 24000, 16000], 0: [11025, 12000, 8000]}


def frames(data):
    """Offsets and sizes of the Layer III frames of a bare clip (lame's output)."""
    out, p = [], 0
    while p + 4 <= len(data):
        b1, b2 = data[p + 1], data[p + 2]
        assert data[p] == 0xFF and b1 & 0xE0 == 0xE0, f"no frame at {p}"
        version = (b1 >> 3) & 3
        mpeg1 = version == 3
        rate = RATES[version][(b2 >> 2) & 3]
        bitrate = BITRATES[mpeg1][b2 >> 4] * 1000
        size = (144 if mpeg1 else 72) * bitrate // rate + ((b2 >> 1) & 1)
        out.append((p, size))
        p += size
    return out


def samples_per_frame(data):
    return 1152 if (data[1] >> 3) & 3 == 3 else 576


def encode(tmp, name, rate, channels, seconds, lame_args):
    wav = os.path.join(tmp, name + ".wav")
    mp3 = os.path.join(tmp, name + ".mp3")
    # A sweep with a little noise: rich enough that frames differ, quiet enough not to clip.
    subprocess.run(["sox", "-n", "-r", str(rate), "-c", str(channels), "-b", "16", wav,
                    "synth", str(seconds), "sine", "300-3000", "whitenoise", "remix", "-",
                    "gain", "-6"] if channels == 1 else
                   ["sox", "-n", "-r", str(rate), "-c", "2", "-b", "16", wav,
                    "synth", str(seconds), "sine", "300-3000", "sine", "500-2000", "gain", "-6"],
                   check=True)
    subprocess.run(["lame", "--quiet", "--noreplaygain"] + lame_args + [wav, mp3], check=True)
    with open(mp3, "rb") as f:
        return f.read()


def tone(tmp, name, rate, seconds, lame_args):
    wav = os.path.join(tmp, name + ".wav")
    mp3 = os.path.join(tmp, name + ".mp3")
    subprocess.run(["sox", "-n", "-r", str(rate), "-c", "1", "-b", "16", wav,
                    "synth", str(seconds), "sine", "1000", "gain", "-6"], check=True)
    subprocess.run(["lame", "--quiet", "--noreplaygain"] + lame_args + [wav, mp3], check=True)
    with open(mp3, "rb") as f:
        return f.read()


def start_clip(tmp, name, silence, sound, fade, info):
    """`silence` seconds of digital silence, then `sound` seconds of a 1 kHz tone at -6 dBFS that
    begins on its peak (or swells in linearly over `fade` seconds); 22,050 Hz mono, 64 kbit/s (the
    lowest rate whose frames hold the Info frame's LAME tag).
    `info`: an Info frame with the LAME tag (gapless), else none."""
    wav = os.path.join(tmp, name + ".wav")
    mp3 = os.path.join(tmp, name + ".mp3")
    if not sound:
        effects = ["trim", "0", str(silence)]
    else:
        effects = ["synth", str(sound), "sine", "1000", "0", "25", "gain", "-6"]
        if fade:
            effects += ["fade", "t", str(fade)]
        if silence:
            effects += ["pad", str(silence)]
    subprocess.run(["sox", "-n", "-r", "22050", "-c", "1", "-b", "16", wav] + effects, check=True)
    subprocess.run(["lame", "--quiet", "--noreplaygain", "-b", "64", "-m", "m"] +
                   ([] if info else ["-t"]) + [wav, mp3], check=True)
    with open(mp3, "rb") as f:
        return f.read()


def syncsafe(n):
    return bytes([(n >> 21) & 0x7F, (n >> 14) & 0x7F, (n >> 7) & 0x7F, n & 0x7F])


def id3v2(version, total, payload):
    """An ID3v2 tag of `total` bytes: a PRIV frame holding `payload`, then padding."""
    body = b"soundboard\0" + payload
    size = struct.pack(">I", len(body)) if version == 3 else syncsafe(len(body))
    frame = b"PRIV" + size + b"\0\0" + body
    assert 10 + len(frame) <= total
    return b"ID3" + bytes([version, 0, 0]) + syncsafe(total - 10) + frame + bytes(total - 10 - len(frame))


def id3v1():
    return b"TAG" + b"Fixture".ljust(30, b"\0") + b"Sound board".ljust(30, b"\0") + \
        bytes(30) + b"2024" + bytes(30) + bytes([12])


def ape(payload):
    key = b"Cover Art (Front)\0"
    item = struct.pack("<II", len(payload), 2) + key + payload
    size = len(item) + 32

    def block(flags):
        return b"APETAGEX" + struct.pack("<IIII", 2000, size, 1, flags) + bytes(8)
    return block(0xA0000000) + item + block(0x80000000)


def lyrics3v2(payload):
    fields = b"IND00003110" + b"LYR" + b"%05d" % len(payload) + payload
    body = b"LYRICSBEGIN" + fields
    return body + b"%06d" % len(body) + b"LYRICS200"


def main():
    long_clips = sys.argv[1] == "--long"
    starts = sys.argv[1] == "--starts"
    out = sys.argv[2] if long_clips or starts else sys.argv[1]
    os.makedirs(out, exist_ok=True)
    rows = []

    def write(name, data, rate, channels, decoded, reference):
        with open(os.path.join(out, name + ".mp3"), "wb") as f:
            f.write(data)
        rows.append(f"{name} {rate} {channels} {decoded} {reference}")

    def bare(name, data, rate, channels):
        write(name, data, rate, channels, len(frames(data)) * samples_per_frame(data), name)

    with tempfile.TemporaryDirectory() as tmp:
        if starts:
            for name, silence, sound, fade, info in [
                    ("start_silence_then_tone", 0.1, 0.2, 0, False),
                    ("start_silence_then_tone_info", 0.1, 0.2, 0, True),
                    ("start_tone_at_once_info", 0, 0.2, 0, True),
                    ("start_slow_swell", 0, 0.5, 0.4, False),
                    ("start_all_silence", 0.1, 0, 0, False),
                    ("start_long_silence", 0.4, 0.2, 0, False)]:
                data = start_clip(tmp, name, silence, sound, fade, info)
                with open(os.path.join(out, name + ".mp3"), "wb") as f:
                    f.write(data)
                print(name, len(data))
            return
        if long_clips:
            # As long as the largest clip of the board: 66.7 s, 128 kbit/s stereo, 1 MB.
            big = encode(tmp, "long_stereo", 44100, 2, 66.7, ["-t", "-b", "128", "-m", "s"])
            bare("long_mpeg1_44100_stereo", big, 44100, 2)
            half = encode(tmp, "long_mono", 22050, 1, 50.0, ["-t", "-b", "32", "-m", "m"])
            bare("long_mpeg2_22050_mono", half, 22050, 1)
            print("\n".join(rows))
            return

        stereo = encode(tmp, "s", 44100, 2, 0.3, ["-t", "-b", "128", "-m", "s"])
        joint = encode(tmp, "j", 44100, 2, 0.3, ["-t", "-b", "128", "-m", "j"])
        mono = encode(tmp, "m", 44100, 1, 0.3, ["-t", "-b", "64", "-m", "m"])
        bare("mpeg1_44100_stereo", stereo, 44100, 2)
        bare("mpeg1_44100_joint", joint, 44100, 2)
        bare("mpeg1_44100_mono", mono, 44100, 1)
        bare("mpeg2_22050_mono", encode(tmp, "a", 22050, 1, 0.3, ["-t", "-b", "64", "-m", "m"]), 22050, 1)
        bare("mpeg2_24000_mono", encode(tmp, "b", 24000, 1, 0.3, ["-t", "-b", "32", "-m", "m", "--resample", "24"]), 24000, 1)
        bare("mpeg2_16000_stereo", encode(tmp, "c", 16000, 2, 0.3, ["-t", "-b", "32", "-m", "s"]), 16000, 2)
        bare("mpeg25_11025_mono", encode(tmp, "d", 11025, 1, 0.4, ["-t", "-b", "24", "-m", "m"]), 11025, 1)
        # Changing bit rates and no Xing/Info frame that says so.
        bare("vbr_mpeg1_44100_joint", encode(tmp, "e", 44100, 2, 0.4, ["-t", "-V", "4", "-m", "j"]), 44100, 2)
        bare("vbr_mpeg25_11025_mono", encode(tmp, "f", 11025, 1, 0.6, ["-t", "-V", "6", "-m", "m"]), 11025, 1)

        # An Info frame first: gapless decoding gives exactly the samples that were encoded.
        info = encode(tmp, "g", 44100, 2, 0.3, ["-b", "128", "-m", "j"])
        write("info_frame", info, 44100, 2, int(0.3 * 44100), "info_frame")

        f = frames(joint)
        some_frames = joint[f[2][0]:f[4][0]]  # two real frames, to hide inside tags
        write("id3v2", id3v2(3, 2446, some_frames) + joint, 44100, 2, 0, "mpeg1_44100_joint")
        write("id3v2_twice", id3v2(3, 4096, some_frames) + id3v2(4, 33, b"") + joint,
              44100, 2, 0, "mpeg1_44100_joint")
        write("id3v24", id3v2(4, 1108, some_frames) + joint, 44100, 2, 0, "mpeg1_44100_joint")
        write("zeros_before", bytes(f[0][1]) + joint, 44100, 2, 0, "mpeg1_44100_joint")
        rng = random.Random(86)
        junk = bytes(rng.randrange(256) for _ in range(197)) + b"\xff\xfb" + bytes(rng.randrange(256) for _ in range(30))
        write("id3v2_junk_before", id3v2(3, 221, b"") + junk + joint, 44100, 2, 0, "mpeg1_44100_joint")
        write("id3v1_after", joint + id3v1(), 44100, 2, 0, "mpeg1_44100_joint")
        write("ape_id3v1_after", joint + ape(some_frames) + id3v1(), 44100, 2, 0, "mpeg1_44100_joint")
        write("ape_lyrics3_id3v1_after", joint + ape(some_frames) + lyrics3v2(some_frames) + id3v1(),
              44100, 2, 0, "mpeg1_44100_joint")
        write("lyrics3_after", joint + lyrics3v2(some_frames), 44100, 2, 0, "mpeg1_44100_joint")

        # The last frame cut short: what is complete plays, the rest is dropped.
        cut = joint[:f[-1][0] + f[-1][1] // 2]
        write("last_frame_cut", cut, 44100, 2, (len(f) - 1) * 1152, "mpeg1_44100_joint")
        write("last_frame_cut_id3v1", cut + id3v1(), 44100, 2, (len(f) - 1) * 1152, "mpeg1_44100_joint")

        write("tags_only", id3v2(3, 512, some_frames[:100]) + ape(b"x") + id3v1(), 0, 0, 0, "none")

        # The tone of the real-output tests: 1 kHz, exactly one second, at 44.1 and 22.05 kHz.
        write("tone_1k_44100", tone(tmp, "t1", 44100, 1.0, ["-b", "128", "-m", "m"]), 44100, 1, 44100, "tone_1k_44100")
        write("tone_1k_22050", tone(tmp, "t2", 22050, 1.0, ["-b", "64", "-m", "m"]), 22050, 1, 22050, "tone_1k_22050")

    print("\n".join(rows))


if __name__ == "__main__":
    main()
