"""The 89 clips: for every sound button its MPEG form, what comes before and after the audio,
whether the last frame is cut short, its length and (for the clips that must match a known file
exactly) its size in bytes. 按钮41 plays the clip of 按钮28 and has no row of its own.

Columns: button, caption, MPEG version, sample rate, channel mode, bit rate (kbit/s, or vbr),
leading structures (comma-separated, in file order; "-" for none), trailing tags, cut (cut / -),
seconds (to the tenth for exact rows), bytes (exact size, or - when free).

Leading: id3v2.3 / id3v2.4 (size free, or :bytes), zeros (one frame's length of zero bytes),
junk:bytes (bytes that are no frame), info (an "Info" frame first). Trailing: id3v1, ape+id3v1,
ape+lyrics3+id3v1, lyrics3, or "-".

The lower a clip's rate, the longer a decoder that ignores the encoder's delay keeps it silent
(25 ms at 44,100 Hz, 100 ms at 11,025 Hz): the low rates go to sustained sounds (crowds, applause,
crying, speech), the shots, knocks, hits, kisses and glass to 44,100 Hz.
"""

from dataclasses import dataclass

TABLE = """
  1 段子笑声    1   44100 stereo 320 id3v2.3             id3v1             -   17.2 689291
  2 宝宝笑声    1   44100 joint  128 id3v2.3             id3v1             cut 7.0  -
  3 多人笑声    2   16000 stereo 32  -                   -                 -   2.4  9504
  4 群众笑声    2.5 11025 mono   48  -                   id3v1             cut 5.0  -
  5 暴笑声      2.5 11025 mono   24  id3v2.3:2446        ape+id3v1         -   1.7  7746
  6 欢呼掌声    1   44100 stereo 192 id3v2.3             id3v1             -   6.5  -
  7 激烈掌声    2.5 11025 mono   56  -                   id3v1             cut 6.0  -
  8 轻微掌声    2.5 11025 mono   64  -                   -                 -   9.0  -
  9 羡慕声      1   44100 joint  128 info                ape+id3v1         -   4.0  -
 10 鄙视声      1   44100 mono   128 -                   -                 cut 3.5  -
 11 不爽声      1   44100 mono   128 info                -                 -   3.0  -
 12 尖叫声      1   44100 mono   192 -                   id3v1             cut 3.0  -
 13 搞笑1       1   44100 joint  192 -                   id3v1             -   3.5  -
 14 搞笑2       1   44100 joint  192 zeros               -                 cut 3.0  -
 15 搞笑3       1   44100 joint  192 -                   lyrics3           -   4.0  -
 16 搞笑4       1   44100 joint  192 -                   id3v1             -   3.5  -
 17 搞笑5       1   44100 joint  192 -                   -                 cut 3.0  -
 18 搞笑6       1   44100 joint  192 -                   -                 cut 3.5  -
 19 搞笑7       1   44100 joint  192 -                   id3v1             -   4.0  -
 20 贱笑        1   44100 mono   192 -                   -                 cut 3.0  -
 21 男吻        1   44100 mono   128 -                   -                 cut 1.5  -
 22 女吻        1   44100 mono   128 -                   ape+id3v1         cut 0.5  7653
 23 心跳声      1   44100 joint  128 info                ape+id3v1         -   12.0 -
 24 打喷嚏      1   44100 mono   192 -                   id3v1             cut 2.5  -
 25 打呼噜      1   44100 joint  128 -                   lyrics3           -   18.0 -
 26 女麦骚      2   22050 mono   64  -                   -                 cut 16.0 -
 27 女呻吟      2   22050 mono   56  -                   -                 cut 11.0  -
 28 女孩哭声    2   22050 mono   64  -                   -                 cut 7.0  55969
 29 女鬼叫声    1   44100 joint  128 -                   -                 cut 9.0  -
 30 邪恶笑声    1   44100 joint  128 -                   -                 -   9.0  -
 31 气势片头    1   44100 stereo 128 id3v2.3             id3v1             -   18.0 -
 32 fcwr片头    1   44100 stereo 128 id3v2.3:4096,zeros  id3v1             -   66.7 1071690
 33 fcwr入场    1   44100 joint  128 -                   ape+lyrics3+id3v1 -   34.5 552224
 34 fcwr灯亮    1   44100 joint  192 -                   -                 cut 3.0  -
 35 fcwr灯灭    1   44100 joint  192 -                   -                 cut 3.0  -
 36 男人笑声    1   44100 mono   128 -                   id3v1             -   7.0  -
 37 催电话费    2   22050 mono   128 id3v2.3             id3v1             -   12.0 -
 38 男人咳嗽    2   16000 mono   40  -                   -                 cut 7.0  -
 39 鞭打男人    1   44100 joint  128 zeros               -                 -   9.0  -
 40 男人叫声    1   44100 mono   128 -                   -                 cut 5.0  -
 42 男孩哭声    2   22050 mono   48  -                   -                 cut 22.0 -
 43 娃娃搞笑    2   24000 mono   56  -                   -                 -   12.0 -
 44 婴儿笑声    2.5 11025 mono   32  -                   -                 cut 20.0 -
 45 婴儿哭声    2   22050 mono   64  -                   -                 -   20.0 -
 46 打饱嗝      2   22050 mono   80  zeros               lyrics3           -   0.6  6659
 47 哈欠声      2   16000 mono   48  zeros               -                 cut 6.5  -
 48 小孩笑声    2   22050 mono   96  -                   -                 -   10.0 -
 49 乙笑星搞笑  1   44100 joint  128 id3v2.4:1108,info   ape+id3v1         -   23.5 377398
 50 搞笑忐忑    1   44100 joint  128 id3v2.3             id3v1             -   25.0 -
 51 甲笑星搞笑  2   22050 mono   128 id3v2.3             ape+id3v1         -   25.0 -
 52 甲笑星笑声  1   44100 mono   128 -                   -                 cut 9.0  -
 53 做人厚道点  2   22050 mono   128 id3v2.3             id3v1             -   3.5  -
 54 打架现场    1   44100 joint  192 zeros               -                 -   6.0  -
 55 放屁声      2.5 11025 mono   40  -                   -                 cut 6.0  -
 56 八戒背媳妇  2   24000 mono   32  -                   -                 -   50.1 200352
 57 群斗剑击声  2.5 11025 mono   vbr id3v2.3:4352        -                 -   3.9  42479
 58 枪声枪战    1   44100 joint  192 -                   id3v1             -   5.5  -
 59 直升飞机    1   44100 stereo 128 -                   lyrics3           -   18.0 -
 60 鬼火声      1   44100 joint  192 -                   -                 cut 7.0  -
 61 警车        1   44100 joint  128 -                   lyrics3           -   10.8 172267
 62 乌鸦飞过    1   44100 joint  128 -                   id3v1             -   9.0  -
 63 狼叫        1   44100 joint  128 -                   ape+id3v1         -   12.0 -
 64 打人        1   44100 mono   128 -                   -                 cut 7.0  -
 65 小孩对骂    2   22050 mono   128 -                   -                 -   16.0 -
 66 救护车      1   44100 joint  128 -                   lyrics3           -   12.0 -
 67 汽发动车    1   44100 joint  128 -                   id3v1             -   11.0 -
 68 汽车漂移    1   44100 joint  192 -                   -                 cut 6.0  -
 69 火车鸣笛    1   44100 joint  vbr -                   -                 -   9.0  -
 70 Windows     1   44100 stereo 128 id3v2.3             id3v1             -   7.0  -
 71 刹车        1   44100 joint  vbr -                   -                 -   5.0  -
 72 货车鸣笛    1   44100 joint  vbr -                   -                 -   7.0  -
 73 火灾报警    1   44100 joint  128 -                   -                 cut 10.0 -
 74 狗叫音效    2   22050 mono   128 -                   -                 cut 8.0  -
 75 砸玻璃声    1   44100 joint  192 zeros               -                 -   3.5  -
 76 开枪        1   44100 joint  192 -                   -                 -   4.0  -
 77 敲锣声      1   44100 joint  128 id3v2.3:4096,id3v2.4:33 -             cut 4.8  80743
 78 赌神出场    1   44100 stereo 128 id3v2.3             ape+id3v1         -   20.0 -
 79 魔幻气氛    1   44100 stereo 128 -                   id3v1             -   18.0 -
 80 新闻联播    1   44100 stereo 128 id3v2.3             id3v1             -   18.0 -
 81 打雷        1   44100 stereo 128 -                   -                 cut 15.0 -
 82 大雨        1   44100 stereo 128 id3v2.3             -                 -   21.0 -
 83 摩托车      1   44100 joint  128 -                   ape+id3v1         -   18.0 -
 84 手枪声音    1   44100 joint  192 -                   -                 cut 4.0  -
 85 AK47开枪    1   44100 joint  192 zeros               -                 -   5.0  -
 86 敲钟声      1   44100 joint  128 id3v2.3:221,junk:197 -                cut 2.3  37616
 87 冲马桶      1   44100 joint  192 -                   -                 cut 7.0  -
 88 敲门        1   44100 joint  128 -                   -                 cut 5.0  -
 89 倒硬币      2   22050 mono   112 -                   lyrics3           -   6.0  -
 90 倒水        2   22050 mono   128 id3v2.3             id3v1             -   9.0  -
"""

# Buttons that play another button's clip.
SHARED = {41: 28}

# Clips whose sound swells in by its nature instead of starting at once: a yawn, the chime of a
# starting computer, a ghost's wail, a magic atmosphere. Every other clip sounds from its first
# sample.
SWELLING = {29, 47, 70, 79}


@dataclass(frozen=True)
class Clip:
    button: int
    caption: str
    version: str
    rate: int
    mode: str
    kbps: object  # int, or "vbr"
    leading: tuple
    trailing: str
    cut: bool
    seconds: float
    bytes: object  # int, or None

    @property
    def file_name(self):
        return f"button_{self.button:02d}.mp3"

    @property
    def swells(self):
        return self.button in SWELLING

    @property
    def channels(self):
        return 1 if self.mode == "mono" else 2


def clips():
    rows = []
    for line in TABLE.strip().splitlines():
        f = line.split()
        rows.append(Clip(
            button=int(f[0]), caption=f[1], version=f[2], rate=int(f[3]), mode=f[4],
            kbps=f[5] if f[5] == "vbr" else int(f[5]),
            leading=() if f[6] == "-" else tuple(f[6].split(",")),
            trailing=f[7], cut=f[8] == "cut", seconds=float(f[9]),
            bytes=None if f[10] == "-" else int(f[10])))
    return rows
