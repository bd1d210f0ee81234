"""Tags that sit before and after the audio frames: ID3v2.3/2.4, ID3v1, APEv2 and Lyrics3 v2.
Each builder that takes a size makes a tag of exactly that many bytes (or raises)."""

ARTIST = "Soundboard"


def _syncsafe(n):
    if n >= 1 << 28:
        raise ValueError("tag too large")
    return bytes(((n >> 21) & 0x7F, (n >> 14) & 0x7F, (n >> 7) & 0x7F, n & 0x7F))


def _v23_frame(frame_id, text):
    payload = b"\x01" + "\ufeff".encode("utf-16-le") + text.encode("utf-16-le") + b"\x00\x00"
    return frame_id.encode() + len(payload).to_bytes(4, "big") + b"\x00\x00" + payload


def _v24_frame(frame_id, text):
    payload = b"\x03" + text.encode("utf-8")
    return frame_id.encode() + _syncsafe(len(payload)) + b"\x00\x00" + payload


def _id3v2_frames(version, title, minimal):
    make = _v23_frame if version == 3 else _v24_frame
    frames = make("TIT2", title)
    if not minimal:
        frames += make("TPE1", ARTIST) + make("TSSE", "synthesised")
    return frames


def id3v2(version, size, title, minimal=False):
    """An ID3v2 tag (version 3 or 4) of exactly size bytes, header included; the rest is padding."""
    frames = _id3v2_frames(version, title, minimal)
    body_size = size - 10
    if body_size < len(frames):
        raise ValueError(f"ID3v2 tag of {size} bytes cannot hold its frames ({len(frames) + 10})")
    header = b"ID3" + bytes((version, 0, 0)) + _syncsafe(body_size)
    return header + frames + bytes(body_size - len(frames))


def id3v2_minimum(version, title, minimal=False):
    return 10 + len(_id3v2_frames(version, title, minimal))


def _fixed(text, length):
    raw = text.encode("gbk")[:length]
    return raw + bytes(length - len(raw))


def id3v1(title):
    return (b"TAG" + _fixed(title, 30) + _fixed(ARTIST, 30) + _fixed("", 30) + b"2026"
            + _fixed("", 28) + b"\x00\x00" + bytes((12,)))  # genre 12: Other


APE_MINIMUM = 32 + 32 + (8 + len("Title") + 1) + (8 + len("Comment") + 1)


def ape(size, title):
    """An APEv2 tag with header and footer, exactly size bytes; a comment item fills it up."""
    title_item = _ape_item("Title", title.encode("utf-8"))
    comment_room = size - 64 - len(title_item) - (8 + len("Comment") + 1)
    if comment_room < 0:
        raise ValueError(f"APE tag of {size} bytes is too small")
    items = title_item + _ape_item("Comment", b"." * comment_room)
    tag_size = len(items) + 32
    header = _ape_header(tag_size, 2, is_header=True)
    footer = _ape_header(tag_size, 2, is_header=False)
    return header + items + footer


def _ape_item(key, value):
    return len(value).to_bytes(4, "little") + bytes(4) + key.encode("ascii") + b"\x00" + value


def _ape_header(tag_size, count, is_header):
    flags = (1 << 31) | (1 << 29 if is_header else 0)
    return (b"APETAGEX" + (2000).to_bytes(4, "little") + tag_size.to_bytes(4, "little")
            + count.to_bytes(4, "little") + flags.to_bytes(4, "little") + bytes(8))


LYRICS3_MINIMUM = 11 + (3 + 5 + 2) + (3 + 5 + 1) + 6 + 9


def lyrics3(size, title):
    """A Lyrics3 v2 tag of exactly size bytes: indications, then lyrics lines that fill it up."""
    fields = b"IND" + b"00002" + b"10"
    room = size - 11 - len(fields) - 8 - 6 - 9
    if room < 1:
        raise ValueError(f"Lyrics3 tag of {size} bytes is too small")
    line = ("[00:00]" + "".join(c if c.isascii() else "" for c in title) + " sound\r\n").encode()
    lyrics = (line * (room // len(line) + 1))[:room]
    if room > 99999:
        raise ValueError("Lyrics3 field too long")
    fields += b"LYR" + f"{room:05d}".encode() + lyrics
    content = b"LYRICSBEGIN" + fields
    return content + f"{len(content):06d}".encode() + b"LYRICS200"
