"""Picture files of an exact byte length, and the facts read back from them.

Each picture is encoded a little smaller than its length and then filled up with comment data
where the format has room for it: tEXt chunks in PNG, comment extensions in GIF, COM segments in
JPEG. The readers below parse the written bytes, so the generator checks what it wrote, not what
it meant to write.
"""

import io
import struct
import zlib


class PictureError(Exception):
    pass


def filler(note, length):
    """ASCII comment text of exactly length bytes: the note, repeated."""
    text = (note + " ") * (length // (len(note) + 1) + 1)
    return text[:length].encode("ascii")


# PNG ------------------------------------------------------------------------------------------

PNG_SIGNATURE = b"\x89PNG\r\n\x1a\n"
PNG_TEXT_OVERHEAD = 12 + len(b"Comment\0")


def png_chunk(kind, data):
    crc = zlib.crc32(kind + data) & 0xFFFFFFFF
    return struct.pack(">I", len(data)) + kind + data + struct.pack(">I", crc)


def png_chunks(data):
    if data[:8] != PNG_SIGNATURE:
        raise PictureError("not a PNG file")
    at = 8
    while at < len(data):
        (length,) = struct.unpack_from(">I", data, at)
        kind = data[at + 4 : at + 8]
        yield kind, data[at + 8 : at + 8 + length]
        at += 12 + length


def pad_png(png, target, note):
    """Puts one tEXt "Comment" chunk right after IHDR so that the file is target bytes long."""
    room = target - len(png) - PNG_TEXT_OVERHEAD
    if room < 0:
        raise PictureError(f"PNG of {len(png)} bytes leaves no room for a comment in {target}")
    chunk = png_chunk(b"tEXt", b"Comment\0" + filler(note, room))
    after_ihdr = 8 + 12 + 13
    return png[:after_ihdr] + chunk + png[after_ihdr:]


def png_facts(data):
    kinds = [kind for kind, _ in png_chunks(data)]
    if kinds[0] != b"IHDR" or kinds[-1] != b"IEND":
        raise PictureError("PNG must begin with IHDR and end with IEND")
    ihdr = next(body for kind, body in png_chunks(data) if kind == b"IHDR")
    width, height, depth, colour_type = struct.unpack_from(">IIBB", ihdr)
    return {"width": width, "height": height, "depth": depth, "colour_type": colour_type,
            "length": len(data)}


# JPEG -----------------------------------------------------------------------------------------

JPEG_COM_MAX = 65533  # payload bytes in one COM segment: its 16-bit length counts itself


def jpeg_segments(data):
    """(marker, offset, segment length) for each marker segment up to the start of scan."""
    if data[:2] != b"\xff\xd8":
        raise PictureError("not a JPEG file")
    at = 2
    while at < len(data):
        if data[at] != 0xFF:
            raise PictureError(f"JPEG marker expected at {at}")
        marker = data[at + 1]
        (length,) = struct.unpack_from(">H", data, at + 2)
        yield marker, at, length
        if marker == 0xDA:
            return
        at += 2 + length


def pad_jpeg(jpeg, target, note):
    """Puts COM segments after the JFIF APP0 segment (after SOI without one) to reach target."""
    room = target - len(jpeg)
    if room < 0 or 0 < room < 4:
        raise PictureError(f"JPEG of {len(jpeg)} bytes cannot be padded to {target}")
    count = -(-room // (JPEG_COM_MAX + 4))
    payload = room - 4 * count
    segments = b""
    for i in range(count):
        part = payload // count + (1 if i < payload % count else 0)
        segments += b"\xff\xfe" + struct.pack(">H", part + 2) + filler(note, part)
    insert_at = 2
    first = next(jpeg_segments(jpeg))
    if first[0] == 0xE0:
        insert_at = first[1] + 2 + first[2]
    return jpeg[:insert_at] + segments + jpeg[insert_at:]


def jpeg_facts(data):
    for marker, at, _ in jpeg_segments(data):
        if 0xC0 <= marker <= 0xCF and marker not in (0xC4, 0xC8, 0xCC):
            precision, height, width, components = struct.unpack_from(">BHHB", data, at + 4)
            return {"sof": marker - 0xC0, "width": width, "height": height,
                    "components": components, "precision": precision, "length": len(data),
                    "ends_with_eoi": data[-2:] == b"\xff\xd9"}
    raise PictureError("JPEG without a frame header")


# GIF ------------------------------------------------------------------------------------------


def gif_sub_blocks(data, at):
    """Offset just past the sub-block chain that starts at at."""
    while data[at]:
        at += 1 + data[at]
    return at + 1


def gif_blocks(data):
    """(kind, offset, end) of each block after the screen descriptor and global colour table."""
    if data[:6] != b"GIF89a":
        raise PictureError("not a GIF89a file")
    flags = data[10]
    at = 13 + (3 * 2 ** ((flags & 7) + 1) if flags & 0x80 else 0)
    while True:
        intro = data[at]
        if intro == 0x3B:
            yield "trailer", at, at + 1
            return
        if intro == 0x21:
            kind, end = f"ext{data[at + 1]:02x}", gif_sub_blocks(data, at + 2)
        elif intro == 0x2C:
            local = data[at + 9]
            start = at + 10 + (3 * 2 ** ((local & 7) + 1) if local & 0x80 else 0)
            kind, end = "image", gif_sub_blocks(data, start + 1)  # after the LZW code size
        else:
            raise PictureError(f"unknown GIF block {intro:#x} at {at}")
        yield kind, at, end
        at = end


def pad_gif(gif, target, note):
    """Puts one comment extension after the looping extension (or first block) to reach target."""
    room = target - len(gif) - 3  # introducer, label, terminator
    count = -(-room // 256)
    payload = room - count
    if room < 2 or payload < count:
        raise PictureError(f"GIF of {len(gif)} bytes cannot be padded to {target}")
    text = filler(note, payload)
    block = b"\x21\xfe"
    for i in range(count):
        part = payload // count + (1 if i < payload % count else 0)
        block += bytes([part]) + text[:part]
        text = text[part:]
    block += b"\x00"
    blocks = list(gif_blocks(gif))
    insert_at = next((end for kind, _, end in blocks if kind == "extff"), blocks[0][1])
    return gif[:insert_at] + block + gif[insert_at:]


def gif_facts(data):
    width, height = struct.unpack_from("<HH", data, 6)
    delays, loop, frames, pending = [], None, 0, None
    for kind, at, end in gif_blocks(data):
        if kind == "extf9":
            (pending,) = struct.unpack_from("<H", data, at + 4)
        elif kind == "extff" and data[at + 3 : at + 14] == b"NETSCAPE2.0":
            (loop,) = struct.unpack_from("<H", data, at + 16)
        elif kind == "image":
            frames += 1
            delays.append(pending)
            pending = None
    return {"width": width, "height": height, "frames": frames, "delays": delays, "loop": loop,
            "length": len(data)}


# ICO ------------------------------------------------------------------------------------------


def ico_file(rgba):
    """An icon file with one 32-bit image: BITMAPINFOHEADER, BGRA rows bottom-up, AND mask."""
    width, height = rgba.size
    pixels = rgba.tobytes()
    xor = bytearray()
    mask = bytearray()
    mask_stride = ((width + 31) // 32) * 4
    for y in reversed(range(height)):
        row = pixels[y * width * 4 : (y + 1) * width * 4]
        bits = bytearray(mask_stride)
        for x in range(width):
            r, g, b, a = row[x * 4 : x * 4 + 4]
            xor += bytes((b, g, r, a))
            if a == 0:
                bits[x // 8] |= 0x80 >> (x % 8)
        mask += bits
    image = struct.pack("<IiiHHIIiiII", 40, width, 2 * height, 1, 32, 0, len(xor) + len(mask),
                        0, 0, 0, 0) + xor + mask
    directory = struct.pack("<HHH", 0, 1, 1)
    entry = struct.pack("<BBBBHHII", width % 256, height % 256, 0, 0, 1, 32, len(image), 22)
    return directory + entry + image


def ico_facts(data):
    reserved, kind, count = struct.unpack_from("<HHH", data, 0)
    if reserved != 0 or kind != 1:
        raise PictureError("not an icon file")
    entries = []
    for i in range(count):
        w, h, _, _, planes, bpp, size, offset = struct.unpack_from("<BBBBHHII", data, 6 + 16 * i)
        header, bw, bh, _, bit_count = struct.unpack_from("<IiiHH", data, offset)
        entries.append({"width": w or 256, "height": h or 256, "bpp": bpp, "planes": planes,
                        "size": size, "offset": offset, "header": header, "bmp_width": bw,
                        "bmp_height": bh, "bmp_bpp": bit_count})
    return {"count": count, "entries": entries, "length": len(data)}


def encode(image, fmt, **options):
    out = io.BytesIO()
    image.save(out, fmt, **options)
    return out.getvalue()
