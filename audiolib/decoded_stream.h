#pragma once

#include "audiolib/mapped_file.h"
#include "audiolib/mpeg_decoder.h"
#include "audiolib/resampler.h"
#include "audiolib/resampler_pool.h"
#include "audiolib/sample_source.h"

#include <memory>
#include <span>
#include <vector>

namespace audiolib {

// A clip as the mixer hears it: decoded, resampled to the mixing rate where the clip's rate
// differs, mono put on both channels at equal level.
class DecodedStream : public SampleSource {
public:
    // Nothing when the bytes hold no playable MPEG audio. Only headers are parsed here. The
    // resampler, where one is needed, comes from `pool` and goes back to it.
    static std::unique_ptr<DecodedStream> fromMemory(std::span<const std::uint8_t> bytes,
                                                     unsigned mixRate, ResamplerPool& pool);
    // The clip in a file, from `offset` for `length` bytes (0: to the end).
    static std::unique_ptr<DecodedStream> fromFile(const char* path, std::uint64_t offset,
                                                   std::uint64_t length, unsigned mixRate,
                                                   ResamplerPool& pool);
    ~DecodedStream() override;

    std::size_t pull(float* out, std::size_t frames) override;
    void rewind() override;

private:
    DecodedStream(std::unique_ptr<MpegDecoder> decoder, std::unique_ptr<Resampler> resampler,
                  ResamplerPool& pool);
    std::size_t produce(float* out, std::size_t frames);
    std::size_t resample(float* out, std::size_t frames);

    std::unique_ptr<MappedFile> file_;
    std::unique_ptr<MpegDecoder> decoder_;
    std::unique_ptr<Resampler> resampler_;
    ResamplerPool& pool_;
    std::vector<float> decoded_; // decoder output waiting for the resampler
    std::size_t decodedFrames_ = 0;
    std::size_t decodedUsed_ = 0;
    std::vector<float> converted_; // one chunk at the clip's channel count
    bool started_ = false;         // pulled from since creation or the last rewind
    bool decoderDone_ = false;
    bool ended_ = false;
};

} // namespace audiolib
