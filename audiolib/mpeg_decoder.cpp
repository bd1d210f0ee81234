#include "audiolib/mpeg_decoder.h"

#include <algorithm>
#include <cstdio>
#include <mpg123.h>
#include <mutex>

namespace audiolib {

MpegDecoder::MpegDecoder(std::span<const std::uint8_t> audio, const AudioRange& range)
    : audio_(audio)
    , range_(range) {}

MpegDecoder::~MpegDecoder() {
    if (handle_) {
        mpg123_delete(handle_);
    }
}

std::unique_ptr<MpegDecoder> MpegDecoder::open(std::span<const std::uint8_t> bytes) {
    static std::once_flag initialised;
    std::call_once(initialised, [] { mpg123_init(); });

    const auto range = findAudioRange(bytes);
    if (!range) {
        return nullptr;
    }
    std::unique_ptr<MpegDecoder> decoder(
        new MpegDecoder(bytes.subspan(range->begin, range->end - range->begin), *range));
    int error = MPG123_OK;
    mpg123_handle* handle = mpg123_new(nullptr, &error);
    if (!handle) {
        return nullptr;
    }
    decoder->handle_ = handle;
    // Quiet: nothing on stderr. No peeking at the end: the tags there are already cut off, and
    // rewinding reopens rather than seeks. No resync limit: the range starts on a frame, but
    // libmpg123 must not give up inside it.
    mpg123_param(handle, MPG123_ADD_FLAGS, MPG123_QUIET | MPG123_NO_PEEK_END, 0);
    mpg123_param(handle, MPG123_RESYNC_LIMIT, -1, 0);
    mpg123_format_none(handle);
    const int channels = range->first.channels == 1 ? MPG123_MONO : MPG123_STEREO;
    if (mpg123_format(handle, range->first.sampleRate, channels, MPG123_ENC_FLOAT_32) !=
            MPG123_OK ||
        mpg123_replace_reader_handle(handle, &readCallback, &seekCallback, nullptr) != MPG123_OK ||
        mpg123_open_handle(handle, decoder.get()) != MPG123_OK) {
        return nullptr;
    }
    return decoder;
}

std::size_t MpegDecoder::read(float* out, std::size_t frames) {
    const std::size_t frameBytes = sizeof(float) * channels();
    auto* bytes = reinterpret_cast<unsigned char*>(out);
    std::size_t filled = 0;
    while (!ended_ && filled < frames * frameBytes) {
        size_t done = 0;
        const int result =
            mpg123_read(handle_, bytes + filled, frames * frameBytes - filled, &done);
        // The last read may bring real audio together with the end or an error: keep it.
        filled += done;
        if (result == MPG123_NEW_FORMAT) {
            continue;
        }
        if (result != MPG123_OK || done == 0) {
            ended_ = true;
        }
    }
    return filled / frameBytes;
}

std::size_t MpegDecoder::leadInFrames() const {
    constexpr std::size_t kEncoderDelay = 576;
    constexpr std::size_t kDecoderDelay = 529;
    long flags = 0;
    double unused = 0;
    mpg123_getparam(handle_, MPG123_FLAGS, &flags, &unused);
    long encoderDelay = -1;
    mpg123_getstate(handle_, MPG123_ENC_DELAY, &encoderDelay, nullptr);
    const bool trimmed = (flags & MPG123_GAPLESS) != 0 && encoderDelay >= 0;
    return trimmed ? 0 : kEncoderDelay + kDecoderDelay;
}

void MpegDecoder::rewind() {
    // Opening afresh resets every part of the decoder's state, so a restart gives exactly the
    // samples of the first run. It parses no more than the first frame.
    mpg123_close(handle_);
    position_ = 0;
    ended_ = mpg123_open_handle(handle_, this) != MPG123_OK;
}

ssize_t MpegDecoder::readCallback(void* self, void* buffer, size_t bytes) {
    auto& d = *static_cast<MpegDecoder*>(self);
    const off_t size = static_cast<off_t>(d.audio_.size());
    const std::size_t n =
        d.position_ >= size ? 0 : std::min<std::size_t>(bytes, size - d.position_);
    std::copy_n(d.audio_.data() + d.position_, n, static_cast<std::uint8_t*>(buffer));
    d.position_ += static_cast<off_t>(n);
    return static_cast<ssize_t>(n);
}

// Behaves like lseek: positions past the end are allowed (reads there return nothing).
off_t MpegDecoder::seekCallback(void* self, off_t offset, int whence) {
    auto& d = *static_cast<MpegDecoder*>(self);
    off_t base = 0;
    if (whence == SEEK_CUR) {
        base = d.position_;
    } else if (whence == SEEK_END) {
        base = static_cast<off_t>(d.audio_.size());
    } else if (whence != SEEK_SET) {
        return -1;
    }
    if (base + offset < 0) {
        return -1;
    }
    d.position_ = base + offset;
    return d.position_;
}

} // namespace audiolib
