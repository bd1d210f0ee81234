"""Reads a clip file back into its parts: leading ID3v2 tags, zero bytes, junk, an Info frame,
the audio frames (and whether the last is cut short) and the trailing tags."""

from dataclasses import dataclass, field

import mpeg


@dataclass
class Layout:
    size: int
    id3v2: list = field(default_factory=list)  # (major version, total bytes)
    zeros: int = 0
    junk: int = 0
    info: bool = False
    frames: list = field(default_factory=list)  # audio frames, the Info frame excluded
    cut: bool = False
    trailing: str = "-"

    @property
    def first(self):
        return self.frames[0]

    @property
    def bitrates(self):
        return sorted({f.kbps for f in self.frames})

    @property
    def seconds(self):
        return len(self.frames) * self.first.samples / self.first.rate


def _syncsafe(b):
    return (b[0] << 21) | (b[1] << 14) | (b[2] << 7) | b[3]


def _trailing(data):
    end = len(data)
    found = []
    if end >= 128 and data[end - 128:end - 125] == b"TAG":
        found.append("id3v1")
        end -= 128
    if end >= 15 and data[end - 9:end] == b"LYRICS200":
        size = int(data[end - 15:end - 9])
        start = end - 15 - size
        if data[start:start + 11] != b"LYRICSBEGIN":
            raise ValueError("Lyrics3 tag without its start")
        found.append("lyrics3")
        end = start
    if end >= 32 and data[end - 32:end - 24] == b"APETAGEX":
        size = int.from_bytes(data[end - 20:end - 16], "little")
        flags = int.from_bytes(data[end - 12:end - 8], "little")
        end -= size + (32 if flags & (1 << 31) else 0)
        found.append("ape")
    return end, "+".join(reversed(found)) if found else "-"


def _valid_chain(data, pos, end):
    frame = mpeg.parse_header(data, pos)
    if frame is None:
        return False
    nxt = pos + frame.length
    return nxt >= end or mpeg.parse_header(data, nxt) is not None


def parse(data):
    layout = Layout(size=len(data))
    end, layout.trailing = _trailing(data)
    pos = 0
    while data[pos:pos + 3] == b"ID3":
        size = _syncsafe(data[pos + 6:pos + 10]) + 10
        if data[pos + 3] == 4 and data[pos + 5] & 0x10:
            size += 10
        layout.id3v2.append((data[pos + 3], size))
        pos += size
    while pos < end and data[pos] == 0:
        layout.zeros += 1
        pos += 1
    start = pos
    while pos < end and not _valid_chain(data, pos, end):
        pos += 1
    layout.junk = pos - start
    first = True
    while pos < end:
        frame = mpeg.parse_header(data, pos)
        if frame is None:
            raise ValueError(f"no frame header at byte {pos}")
        if first:
            at = pos + 4 + mpeg.side_info_length(frame.version, frame.mode)
            if data[at:at + 4] in (b"Info", b"Xing"):
                layout.info = data[at:at + 4] == b"Info"
                pos += frame.length
                first = False
                continue
        first = False
        layout.frames.append(frame)
        if pos + frame.length > end:
            layout.cut = True
        pos += frame.length
    return layout
