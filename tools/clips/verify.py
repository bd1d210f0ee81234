"""Checks the written clips against what the clip library must be: per-clip rows of the table,
the counts over all clips, the telling clips' sizes and lengths, loudness. Raises on any miss."""

import collections
import hashlib

import build
import layout as layout_reader

TOTAL_BYTES = 13_845_103
TOTAL_SECONDS = 914.0


class Mismatch(Exception):
    pass


def _expect(ok, message, problems):
    if not ok:
        problems.append(message)


def check_clip(clip, data, problems):
    lay = layout_reader.parse(data)
    name = f"按钮{clip.button}"
    f = lay.first
    _expect(f.version == clip.version and f.rate == clip.rate, f"{name}: MPEG-{f.version} {f.rate} Hz", problems)
    _expect(all(x.version == f.version and x.rate == f.rate and x.mode == f.mode for x in lay.frames),
            f"{name}: frames differ in form", problems)
    _expect(f.mode == clip.mode, f"{name}: mode {f.mode}", problems)
    if clip.kbps == "vbr":
        _expect(len(lay.bitrates) > 1, f"{name}: bit rate does not change", problems)
    else:
        _expect(lay.bitrates == [clip.kbps], f"{name}: bit rates {lay.bitrates}", problems)
    want_id3 = [(4 if p.startswith("id3v2.4") else 3) for p in clip.leading if p.startswith("id3v2")]
    _expect([v for v, _ in lay.id3v2] == want_id3, f"{name}: ID3v2 tags {lay.id3v2}", problems)
    sizes = [int(p.split(":")[1]) for p in clip.leading if p.startswith("id3v2") and ":" in p]
    if sizes:
        _expect([s for _, s in lay.id3v2] == sizes, f"{name}: ID3v2 sizes {lay.id3v2}", problems)
    zero_len = (144 if f.version == "1" else 72) * f.kbps * 1000 // f.rate
    _expect(lay.zeros == (zero_len if "zeros" in clip.leading else 0), f"{name}: {lay.zeros} zero bytes", problems)
    junk = [int(p.split(":")[1]) for p in clip.leading if p.startswith("junk")]
    _expect(lay.junk == (junk[0] if junk else 0), f"{name}: {lay.junk} junk bytes", problems)
    _expect(lay.info == ("info" in clip.leading), f"{name}: Info frame {lay.info}", problems)
    _expect(lay.trailing == clip.trailing, f"{name}: trailing {lay.trailing}", problems)
    _expect(lay.cut == clip.cut, f"{name}: cut {lay.cut}", problems)
    if clip.bytes is not None:
        _expect(lay.size == clip.bytes, f"{name}: {lay.size} bytes, not {clip.bytes}", problems)
        _expect(build.tenth(lay.seconds) == clip.seconds, f"{name}: {lay.seconds:.3f} s", problems)
    return lay


def check_library(clips, read, loudness=None):
    """read(clip) gives the file's bytes; loudness maps button to (LUFS, dBTP). Returns layouts."""
    problems = []
    layouts = {}
    digests = collections.Counter()
    for clip in clips:
        data = read(clip)
        digests[hashlib.sha256(data).hexdigest()] += 1
        layouts[clip.button] = check_clip(clip, data, problems)
    _expect(len(layouts) == 89, f"{len(layouts)} clips", problems)
    _expect(max(digests.values()) == 1, "two clips have the same bytes", problems)
    counts = {
        "versions": collections.Counter((l.first.version, l.first.rate) for l in layouts.values()),
        "modes": collections.Counter(l.first.mode for l in layouts.values()),
        "kbps": collections.Counter(l.bitrates[0] if len(l.bitrates) == 1 else "vbr" for l in layouts.values()),
        "id3v2": sum(1 for l in layouts.values() if l.id3v2),
        "zeros": sum(1 for l in layouts.values() if l.zeros),
        "info": sum(1 for l in layouts.values() if l.info),
        "trailing": collections.Counter(l.trailing for l in layouts.values()),
        "cut": sum(1 for l in layouts.values() if l.cut),
    }
    expected = {
        "versions": {("1", 44100): 63, ("2", 22050): 14, ("2", 16000): 3, ("2", 24000): 2, ("2.5", 11025): 7},
        "modes": {"joint": 41, "stereo": 12, "mono": 36},
        "id3v2": 19, "zeros": 8, "info": 4, "cut": 36,
    }
    for key, want in expected.items():
        got = dict(counts[key]) if isinstance(counts[key], collections.Counter) else counts[key]
        _expect(got == want, f"{key}: {got}", problems)
    _expect(counts["kbps"][128] == 43 and counts["kbps"][192] == 22 and counts["kbps"]["vbr"] == 4,
            f"bit rates: {dict(counts['kbps'])}", problems)
    for tail, n in (("id3v1", 23), ("ape+id3v1", 9), ("ape+lyrics3+id3v1", 1), ("lyrics3", 7)):
        _expect(counts["trailing"][tail] == n, f"trailing {tail}: {counts['trailing'][tail]}", problems)
    all_rates = sorted({k for l in layouts.values() for k in l.bitrates})
    _expect(all_rates[0] == 24 and all_rates[-1] == 320, f"bit rates span {all_rates}", problems)
    _expect([b for b, l in layouts.items() if 320 in l.bitrates] == [1], "320 kbit/s elsewhere", problems)
    _expect([b for b, l in layouts.items() if 24 in l.bitrates] == [5], "24 kbit/s elsewhere", problems)
    _expect(layouts[57].bitrates[0] == 32 and layouts[57].bitrates[-1] == 96, f"按钮57 {layouts[57].bitrates}", problems)
    by_size = sorted(layouts, key=lambda b: layouts[b].size)
    by_length = sorted(layouts, key=lambda b: layouts[b].seconds)
    _expect(by_size[0] == 46 and by_size[-1] == 32, "smallest/largest", problems)
    _expect(by_length[0] == 22 and by_length[-1] == 32, "shortest/longest", problems)
    total_bytes = sum(l.size for l in layouts.values())
    total_seconds = sum(l.seconds for l in layouts.values())
    _expect(abs(total_bytes / TOTAL_BYTES - 1) <= 0.02, f"total {total_bytes} bytes", problems)
    _expect(abs(total_seconds / TOTAL_SECONDS - 1) <= 0.02, f"total {total_seconds:.1f} s", problems)
    if loudness:
        for button, (lufs, peak) in loudness.items():
            _expect(abs(lufs + 16) <= 1.0, f"按钮{button}: {lufs} LUFS", problems)
            _expect(peak <= -1.0, f"按钮{button}: true peak {peak} dBTP", problems)
    if problems:
        raise Mismatch("\n".join(problems))
    return layouts, total_bytes, total_seconds
