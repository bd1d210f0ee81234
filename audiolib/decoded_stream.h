#pragma once

#include "audiolib/mapped_file.h"
#include "audiolib/mpeg_decoder.h"
#include "audiolib/resampler.h"
#include "audiolib/resampler_pool.h"
#include "audiolib/sample_source.h"

#include <cstdint>
#include <memory>
#include <span>
#include <vector>

namespace audiolib {

// A clip as the mixer hears it: decoded, resampled to the mixing rate where the clip's rate
// differs, mono put on both channels at equal level.
//
// The stream starts at the clip's first sound, not at its first sample: an MPEG decoder gives
// the codec's lead-in (the encoder's and the decoder's delay, over a thousand samples of near
// silence, see MpegDecoder::leadInFrames) ahead of the sound, and a press must be heard at once.
// At creation the clip is decoded ahead, on the calling thread, up to its first sample past the
// lead-in above kAudibleLevel, at most kCueLimitMs into the clip, and the stream starts kCueLeadMs
// before that sample (where the limit is reached first, at the limit). The lead-in is passed over
// whatever it holds: the faint smear of the first sound that the codec spreads into it (up to
// −40 dBFS) would otherwise start the stream tens of milliseconds before the sound. Everything from
// there on plays as decoded, so a clip that swells in keeps its swell. Where the sample the stream
// starts on is itself above kAudibleLevel (a clip whose sound begins on its first sample once an
// Info frame has trimmed the lead-in), the stream fades in over kFadeInMs. A clip with no sample
// above the level within its first kCueLimitMs that ends before then plays from its first sample.
class DecodedStream : public SampleSource {
public:
    static constexpr float kAudibleLevel = 0.001f; // −60 dBFS
    static constexpr unsigned kCueLimitMs = 250;
    static constexpr double kCueLeadMs = 0.1;
    static constexpr double kFadeInMs = 2.0;

    // Nothing when the bytes hold no playable MPEG audio. Only headers are parsed, and the clip
    // decoded up to its first sound. The resampler, where one is needed, comes from `pool` and
    // goes back to it.
    static std::unique_ptr<DecodedStream> fromMemory(std::span<const std::uint8_t> bytes,
                                                     unsigned mixRate, ResamplerPool& pool);
    // The clip in a file, from `offset` for `length` bytes (0: to the end).
    static std::unique_ptr<DecodedStream> fromFile(const char* path, std::uint64_t offset,
                                                   std::uint64_t length, unsigned mixRate,
                                                   ResamplerPool& pool);
    ~DecodedStream() override;

    std::size_t pull(float* out, std::size_t frames) override;
    // Back to where the stream starts: the cue point found at creation.
    void rewind() override;
    bool startsClean() const override { return true; }

    // The frame of the decoded clip, at its own rate, that the stream starts on.
    std::uint64_t cueFrame() const { return cue_; }
    // Whether the stream fades in from there.
    bool fadesIn() const { return fadeFrames_ > 0; }

private:
    DecodedStream(std::unique_ptr<MpegDecoder> decoder, std::unique_ptr<Resampler> resampler,
                  ResamplerPool& pool);
    // Decodes from the clip's first sample up to the cue point and leaves what was decoded from
    // there on waiting; finds the cue point first where `find` says so.
    void decodeToCue(bool find);
    void fadeWaiting();
    // Refills the decoded frames once the waiting ones are used; false at the end of the clip.
    bool refill();
    std::size_t produce(float* out, std::size_t frames);
    std::size_t copyDecoded(float* out, std::size_t frames);
    std::size_t resample(float* out, std::size_t frames);

    std::unique_ptr<MappedFile> file_;
    std::unique_ptr<MpegDecoder> decoder_;
    std::unique_ptr<Resampler> resampler_;
    ResamplerPool& pool_;
    std::size_t leadFrames_;     // kCueLeadMs at the clip's rate
    std::uint64_t cue_ = 0;      // frame of the clip where the stream starts
    std::size_t fadeFrames_ = 0; // kFadeInMs at the clip's rate, or 0: no fade-in
    std::size_t faded_ = 0;      // frames of the fade-in given so far
    std::vector<float> decoded_; // decoder output at the clip's channel count
    std::size_t decodedFrames_ = 0;
    std::size_t decodedUsed_ = 0;  // frames of decoded_ already handed on
    std::vector<float> converted_; // one pull step at the clip's channel count
    bool started_ = false;         // pulled from since creation or the last rewind
    bool decoderDone_ = false;
    bool ended_ = false;
};

} // namespace audiolib
