#pragma once

#include "audiolib/audio_range.h"

#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>
#include <sys/types.h>

struct mpg123_handle_struct;

namespace audiolib {

// Decodes the audio frames of a clip with libmpg123, reading the clip's bytes in place through a
// custom reader: only the frames of its AudioRange reach the decoder, never its tags. Output is
// 32-bit float, interleaved, at the clip's own rate and channel count.
class MpegDecoder {
public:
    // Nothing when the bytes hold no playable MPEG audio. The bytes must outlive the decoder.
    static std::unique_ptr<MpegDecoder> open(std::span<const std::uint8_t> bytes);
    ~MpegDecoder();
    MpegDecoder(const MpegDecoder&) = delete;
    MpegDecoder& operator=(const MpegDecoder&) = delete;

    unsigned sampleRate() const { return range_.first.sampleRate; }
    unsigned channels() const { return range_.first.channels; }
    const AudioRange& range() const { return range_; }

    // Decodes up to `frames` frames into `out`; fewer only at the end of the clip, 0 after it.
    std::size_t read(float* out, std::size_t frames);
    // Back to the first sample.
    void rewind();
    // Frames of the codec's own delay at the head of what read() gives, which carry no sound of
    // the clip (at most a faint smear of its first sound): none where an Info frame's encoder tag
    // lets the decoder trim them (gapless), otherwise the decoder's 529 and a Layer III encoder's
    // 576. Known once read() has given frames.
    std::size_t leadInFrames() const;

private:
    MpegDecoder(std::span<const std::uint8_t> audio, const AudioRange& range);
    static ssize_t readCallback(void* self, void* buffer, size_t bytes);
    static off_t seekCallback(void* self, off_t offset, int whence);

    std::span<const std::uint8_t> audio_; // the frames, tags and junk cut off
    AudioRange range_;
    off_t position_ = 0;
    mpg123_handle_struct* handle_ = nullptr;
    bool ended_ = false;
};

} // namespace audiolib
