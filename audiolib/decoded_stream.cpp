#include "audiolib/decoded_stream.h"

#include <algorithm>

namespace audiolib {
namespace {

// Frames handled per step: one MPEG-1 frame's worth.
constexpr std::size_t kChunkFrames = 1152;

} // namespace

DecodedStream::DecodedStream(std::unique_ptr<MpegDecoder> decoder,
                             std::unique_ptr<Resampler> resampler, ResamplerPool& pool)
    : decoder_(std::move(decoder))
    , resampler_(std::move(resampler))
    , pool_(pool)
    , decoded_(resampler_ ? kChunkFrames * decoder_->channels() : 0)
    , converted_(kChunkFrames * decoder_->channels()) {}

DecodedStream::~DecodedStream() {
    if (resampler_) {
        pool_.give(std::move(resampler_));
    }
}

std::unique_ptr<DecodedStream> DecodedStream::fromMemory(std::span<const std::uint8_t> bytes,
                                                         unsigned mixRate, ResamplerPool& pool) {
    auto decoder = MpegDecoder::open(bytes);
    if (!decoder) {
        return nullptr;
    }
    std::unique_ptr<Resampler> resampler;
    if (decoder->sampleRate() != mixRate) {
        resampler = pool.take(decoder->sampleRate(), mixRate, decoder->channels());
        if (!resampler) {
            return nullptr;
        }
    }
    return std::unique_ptr<DecodedStream>(
        new DecodedStream(std::move(decoder), std::move(resampler), pool));
}

std::unique_ptr<DecodedStream> DecodedStream::fromFile(const char* path, std::uint64_t offset,
                                                       std::uint64_t length, unsigned mixRate,
                                                       ResamplerPool& pool) {
    auto file = MappedFile::open(path);
    if (!file || offset >= file->bytes().size()) {
        return nullptr;
    }
    const auto rest = file->bytes().subspan(offset);
    auto stream =
        fromMemory(length == 0 ? rest : rest.first(std::min<std::uint64_t>(length, rest.size())),
                   mixRate, pool);
    if (stream) {
        stream->file_ = std::move(file);
    }
    return stream;
}

std::size_t DecodedStream::pull(float* out, std::size_t frames) {
    started_ = true;
    std::size_t done = 0;
    while (done < frames && !ended_) {
        const std::size_t got = produce(converted_.data(), std::min(frames - done, kChunkFrames));
        if (got == 0) {
            ended_ = true;
            break;
        }
        float* target = out + 2 * done;
        if (decoder_->channels() == 1) {
            for (std::size_t i = 0; i < got; ++i) {
                target[2 * i] = target[2 * i + 1] = converted_[i];
            }
        } else {
            std::copy_n(converted_.data(), 2 * got, target);
        }
        done += got;
    }
    return done;
}

void DecodedStream::rewind() {
    // Resetting the resampler costs as much as building it: not for a stream still at its start,
    // which is every stream on its first play.
    if (!started_) {
        return;
    }
    started_ = false;
    decoder_->rewind();
    if (resampler_) {
        resampler_->reset();
    }
    decodedFrames_ = decodedUsed_ = 0;
    decoderDone_ = ended_ = false;
}

std::size_t DecodedStream::produce(float* out, std::size_t frames) {
    return resampler_ ? resample(out, frames) : decoder_->read(out, frames);
}

std::size_t DecodedStream::resample(float* out, std::size_t frames) {
    const unsigned channels = decoder_->channels();
    for (;;) {
        if (decodedUsed_ == decodedFrames_ && !decoderDone_) {
            decodedFrames_ = decoder_->read(decoded_.data(), kChunkFrames);
            decodedUsed_ = 0;
            decoderDone_ = decodedFrames_ == 0;
        }
        std::size_t consumed = 0;
        const float* input = decoderDone_ ? nullptr : decoded_.data() + decodedUsed_ * channels;
        const std::size_t written =
            resampler_->process(input, decodedFrames_ - decodedUsed_, consumed, out, frames);
        decodedUsed_ += consumed;
        if (written > 0 || decoderDone_) {
            return written;
        }
    }
}

} // namespace audiolib
