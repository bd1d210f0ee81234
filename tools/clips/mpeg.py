"""MPEG audio Layer III frame headers: parsing, splitting a stream into frames, Info frames,
and re-rating frames of a stream encoded without bit reservoir."""

from dataclasses import dataclass

VERSION_BITS = {0b11: "1", 0b10: "2", 0b00: "2.5"}
VERSION_CODE = {v: k for k, v in VERSION_BITS.items()}
RATES = {"1": (44100, 48000, 32000), "2": (22050, 24000, 16000), "2.5": (11025, 12000, 8000)}
BITRATES = {
    "1": (0, 32, 40, 48, 56, 64, 80, 96, 112, 128, 160, 192, 224, 256, 320),
    "lsf": (0, 8, 16, 24, 32, 40, 48, 56, 64, 80, 96, 112, 128, 144, 160),
}
MODES = ("stereo", "joint", "dual", "mono")


def bitrate_table(version):
    return BITRATES["1" if version == "1" else "lsf"]


def samples_per_frame(version):
    return 1152 if version == "1" else 576


def frame_length(version, kbps, rate, padding):
    coefficient = 144 if version == "1" else 72
    return coefficient * kbps * 1000 // rate + padding


def side_info_length(version, mode):
    mono = mode == "mono"
    if version == "1":
        return 17 if mono else 32
    return 9 if mono else 17


@dataclass
class Frame:
    offset: int
    version: str
    kbps: int
    rate: int
    padding: int
    mode: str
    length: int

    @property
    def samples(self):
        return samples_per_frame(self.version)


def parse_header(data, offset):
    """The frame whose header starts at offset, or None if there is no Layer III header."""
    if offset + 4 > len(data):
        return None
    h = int.from_bytes(data[offset:offset + 4], "big")
    if h >> 21 != 0x7FF:
        return None
    version = VERSION_BITS.get((h >> 19) & 3)
    layer = (h >> 17) & 3
    bitrate_index = (h >> 12) & 15
    rate_index = (h >> 10) & 3
    if version is None or layer != 0b01 or bitrate_index in (0, 15) or rate_index == 3:
        return None
    kbps = bitrate_table(version)[bitrate_index]
    rate = RATES[version][rate_index]
    padding = (h >> 9) & 1
    mode = MODES[(h >> 6) & 3]
    return Frame(offset, version, kbps, rate, padding, mode,
                 frame_length(version, kbps, rate, padding))


def split_frames(stream):
    """All frames of a bare MPEG stream (no tags, no junk); the stream must hold whole frames."""
    frames = []
    pos = 0
    while pos < len(stream):
        frame = parse_header(stream, pos)
        if frame is None or pos + frame.length > len(stream):
            raise ValueError(f"no whole frame at byte {pos} of the encoder's stream")
        frames.append(frame)
        pos += frame.length
    return frames


def header_bytes(version, kbps, rate, padding, mode):
    h = 0x7FF << 21
    h |= VERSION_CODE[version] << 19
    h |= 0b01 << 17
    h |= 1 << 16  # no CRC
    h |= bitrate_table(version).index(kbps) << 12
    h |= RATES[version].index(rate) << 10
    h |= padding << 9
    h |= MODES.index(mode) << 6
    if mode == "joint":
        h |= 0b10 << 4  # mid/side stereo, as the encoder writes it
    return h.to_bytes(4, "big")


ENCODER_DELAY = 576  # samples lame puts ahead of the audio (the decoder adds 529 of its own)


def crc16(data, crc=0):
    """CRC-16 with polynomial 0x8005, bits reflected, as the LAME tag's checksums use."""
    for byte in data:
        crc ^= byte
        for _ in range(8):
            crc = (crc >> 1) ^ 0xA001 if crc & 1 else crc >> 1
    return crc


def info_frame(first, audio_frames, audio, music_samples=None):
    """A silent first frame that says "Info" (constant bit rate), with frame count, byte count and a
    linear seek table, shaped like the stream's first frame. Given the samples of music the frames
    hold, it also carries the LAME tag with the encoder's delay and the padding at the end, so that
    a gapless decoder plays exactly those samples."""
    length = frame_length(first.version, first.kbps, first.rate, 0)
    body = bytearray(length)
    body[0:4] = header_bytes(first.version, first.kbps, first.rate, 0, first.mode)
    at = 4 + side_info_length(first.version, first.mode)
    total_bytes = len(audio) + length
    body[at:at + 4] = b"Info"
    body[at + 4:at + 8] = (0x0F).to_bytes(4, "big")  # frames, bytes, table of contents, quality
    body[at + 8:at + 12] = audio_frames.to_bytes(4, "big")
    body[at + 12:at + 16] = total_bytes.to_bytes(4, "big")
    body[at + 16:at + 116] = bytes(i * 256 // 100 for i in range(100))
    body[at + 116:at + 120] = (0).to_bytes(4, "big")
    if music_samples is not None:
        padding = audio_frames * samples_per_frame(first.version) - ENCODER_DELAY - music_samples
        if not 0 <= padding < 4096:
            raise ValueError(f"padding of {padding} samples does not fit the LAME tag")
        lame = at + 120
        body[lame:lame + 9] = b"LAME3.100"
        body[lame + 9] = 0x01  # tag revision 0, constant bit rate
        body[lame + 20] = min(first.kbps, 255)
        body[lame + 21:lame + 24] = (ENCODER_DELAY << 12 | padding).to_bytes(3, "big")
        body[lame + 28:lame + 32] = total_bytes.to_bytes(4, "big")
        body[lame + 32:lame + 34] = crc16(audio).to_bytes(2, "big")
        body[lame + 34:lame + 36] = crc16(body[:lame + 34]).to_bytes(2, "big")
    return bytes(body)


def rerate(frame_bytes, frame, kbps, padding):
    """The frame relabelled with a higher bit rate, the extra room filled with ancillary zeros.
    Only valid for streams encoded without bit reservoir, where no frame borrows from the next."""
    new_length = frame_length(frame.version, kbps, frame.rate, padding)
    if new_length < frame.length:
        raise ValueError("a frame can only grow")
    head = int.from_bytes(frame_bytes[0:4], "big")
    head &= ~((15 << 12) | (1 << 9))
    head |= bitrate_table(frame.version).index(kbps) << 12
    head |= padding << 9
    return head.to_bytes(4, "big") + frame_bytes[4:] + bytes(new_length - frame.length)
