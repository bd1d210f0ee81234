/*
 * Turns MPEG audio into stereo float frames at the mixing rate, starting just before the first
 * audible sound. Creation opens the decoder, takes a resampler from the pool where the rates
 * differ, and decodes ahead to the cue point, leaving the frames from there on waiting in
 * decoded_. A pull takes waiting frames through the resampler or a plain copy into converted_,
 * then spreads them over two channels; refill asks the decoder for more once none wait. After a
 * pull, rewind decodes from the clip's first sample to the same cue again.
 */
#include "audiolib/decoded_stream.h"

#include <algorithm>
#include <cmath>
#include <optional>

namespace audiolib {
namespace {

// Frames the decoder is asked for at a time: one MPEG-1 frame's worth.
constexpr std::size_t kDecodeFrames = 1152;

// Gives at least 1: 0.1 ms at 44100 Hz is 4.41, cut to 4 frames, while at 8000 Hz it is 0.8 and
// becomes 1. The fade relies on this, as a fadeFrames_ of 0 means no fade.
std::size_t framesIn(double ms, unsigned rate) {
    return std::max<std::size_t>(1, static_cast<std::size_t>(ms * rate / 1000.0));
}

} // namespace

// Members are initialized in the order the header declares them, so decoder_ must stay ahead of
// the sizes taken from it, and leadFrames_ ahead of decoded_, which holds the kept lead frames
// plus one whole chunk.
DecodedStream::DecodedStream(std::unique_ptr<MpegDecoder> decoder,
                             std::unique_ptr<Resampler> resampler, ResamplerPool& pool)
    : decoder_(std::move(decoder))
    , resampler_(std::move(resampler))
    , pool_(pool)
    , leadFrames_(framesIn(kCueLeadMs, decoder_->sampleRate()))
    , decoded_((kDecodeFrames + leadFrames_) * decoder_->channels())
    , converted_(kDecodeFrames * decoder_->channels()) {}

// The pool is held by reference and gets its resampler back here, so it must outlive the stream.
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
    std::unique_ptr<DecodedStream> stream(
        new DecodedStream(std::move(decoder), std::move(resampler), pool));
    stream->decodeToCue(true);
    return stream;
}

std::unique_ptr<DecodedStream> DecodedStream::fromFile(const char* path, std::uint64_t offset,
                                                       std::uint64_t length, unsigned mixRate,
                                                       ResamplerPool& pool) {
    auto file = MappedFile::open(path);
    // An empty file ends here too, even with offset 0. A length that runs past the end is cut
    // below to what is left.
    if (!file || offset >= file->bytes().size()) {
        return nullptr;
    }
    const auto rest = file->bytes().subspan(offset);
    auto stream =
        fromMemory(length == 0 ? rest : rest.first(std::min<std::uint64_t>(length, rest.size())),
                   mixRate, pool);
    // The mapping has to last as long as the decoder opened on its bytes: file_ is declared before
    // decoder_ and so is destroyed after it.
    if (stream) {
        stream->file_ = std::move(file);
    }
    return stream;
}

// The decoded frames are read in chunks; the last leadFrames_ of each chunk are kept ahead of the
// next one, so the stream can start that far before a sound found on a chunk's first frame.
void DecodedStream::decodeToCue(bool find) {
    const unsigned channels = decoder_->channels();
    const std::uint64_t limit = std::uint64_t{decoder_->sampleRate()} * kCueLimitMs / 1000;
    std::uint64_t leadIn = 0; // the codec's delay: passed over unheard
    std::uint64_t base = 0;   // frame of the clip at decoded_[0]
    std::size_t have = 0;
    decodedUsed_ = decodedFrames_ = 0;
    decoderDone_ = false;
    for (;;) {
        // With 4 lead frames, a full first chunk of 1152 leaves frames 1148 to 1151 at the front,
        // base becomes 1148 and the next read lands at index 4.
        if (have > leadFrames_) {
            std::copy(
                decoded_.begin() + static_cast<std::ptrdiff_t>((have - leadFrames_) * channels),
                decoded_.begin() + static_cast<std::ptrdiff_t>(have * channels), decoded_.begin());
            base += have - leadFrames_;
            have = leadFrames_;
        }
        const std::size_t got = decoder_->read(decoded_.data() + have * channels, kDecodeFrames);
        const std::size_t end = have + got;
        if (find && base == 0) {
            leadIn = decoder_->leadInFrames();
        }
        std::optional<std::uint64_t> at;
        if (!find) {
            if (base + end > cue_) {
                at = cue_;
            }
        } else {
            const std::size_t pastLeadIn =
                leadIn > base
                    ? static_cast<std::size_t>(std::min<std::uint64_t>(leadIn - base, end))
                    : 0;
            for (std::size_t i = std::max(have, pastLeadIn); i < end && !at; ++i) {
                // Tested before the level, so a sound on the limit frame itself does not pull the
                // cue ahead of the limit.
                if (base + i >= limit) {
                    at = limit;
                    break;
                }
                for (unsigned c = 0; c < channels; ++c) {
                    if (std::fabs(decoded_[i * channels + c]) > kAudibleLevel) {
                        // With base 1148, a loud sample at clip frame 2000 has i = 852: the cue is
                        // 1996 and decodedUsed_ becomes 848. Near the clip's start the unsigned
                        // subtraction would wrap, so the cue is 0 there.
                        at = base + i > leadFrames_ ? base + i - leadFrames_ : 0;
                        break;
                    }
                }
            }
        }
        // Comes before the test for a short read, so a sound in the clip's last, partial chunk
        // still counts.
        if (at) {
            cue_ = *at;
            decodedUsed_ = static_cast<std::size_t>(*at - base);
            decodedFrames_ = end;
            break;
        }
        if (got < kDecodeFrames) {
            // The clip ended before any sound and before the limit: it plays whole.
            cue_ = 0;
            if (find) {
                decoder_->rewind();
            }
            // After a search the decoder stands at the first frame again and refill reads from
            // there; on a replay nothing is left to give.
            decoderDone_ = !find;
            break;
        }
        have = end;
    }
    // Decided in the search alone and kept for replays, which only start the ramp again.
    if (find) {
        const float* first = decoded_.data() + decodedUsed_ * channels;
        const bool loud = decodedUsed_ < decodedFrames_ &&
                          std::any_of(first, first + channels,
                                      [](float v) { return std::fabs(v) > kAudibleLevel; });
        fadeFrames_ = loud ? framesIn(kFadeInMs, decoder_->sampleRate()) : 0;
    }
    faded_ = 0;
    fadeWaiting();
}

// Scales in place, so it must run once on each batch of new frames. faded_ carries the ramp across
// batches: with 88 fade frames the gains go 0, 1/88, up to 87/88, and later frames stay as
// decoded.
void DecodedStream::fadeWaiting() {
    const unsigned channels = decoder_->channels();
    for (std::size_t i = decodedUsed_; i < decodedFrames_ && faded_ < fadeFrames_; ++i, ++faded_) {
        const float gain = static_cast<float>(faded_) / static_cast<float>(fadeFrames_);
        for (unsigned c = 0; c < channels; ++c) {
            decoded_[i * channels + c] *= gain;
        }
    }
}

// Overwrites decoded_ from its front, which is why it waits until all frames there are used. A
// short read is not yet the end; only a read of 0 frames is.
bool DecodedStream::refill() {
    if (decodedUsed_ < decodedFrames_) {
        return true;
    }
    if (decoderDone_) {
        return false;
    }
    decodedFrames_ = decoder_->read(decoded_.data(), kDecodeFrames);
    decodedUsed_ = 0;
    decoderDone_ = decodedFrames_ == 0;
    fadeWaiting();
    return !decoderDone_;
}

// Writes interleaved stereo, so `out` needs room for 2 * frames floats. Works in steps of at most
// kDecodeFrames, the size of converted_. Fewer frames than asked means the clip ended, and later
// pulls give 0 until a rewind.
std::size_t DecodedStream::pull(float* out, std::size_t frames) {
    started_ = true;
    std::size_t done = 0;
    while (done < frames && !ended_) {
        const std::size_t got = produce(converted_.data(), std::min(frames - done, kDecodeFrames));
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
    // A stream still at its start is where a rewind would put it, which is every stream on its
    // first play: no decoding again, and no reset of the resampler, which costs as much as
    // building it.
    if (!started_) {
        return;
    }
    started_ = false;
    // Must come before decodeToCue, which counts clip frames from wherever the decoder stands.
    decoder_->rewind();
    if (resampler_) {
        resampler_->reset();
    }
    ended_ = false;
    decodeToCue(false);
}

std::size_t DecodedStream::produce(float* out, std::size_t frames) {
    return resampler_ ? resample(out, frames) : copyDecoded(out, frames);
}

std::size_t DecodedStream::copyDecoded(float* out, std::size_t frames) {
    const unsigned channels = decoder_->channels();
    std::size_t done = 0;
    while (done < frames && refill()) {
        const std::size_t n = std::min(frames - done, decodedFrames_ - decodedUsed_);
        std::copy_n(decoded_.data() + decodedUsed_ * channels, n * channels, out + done * channels);
        decodedUsed_ += n;
        done += n;
    }
    return done;
}

// Returns as soon as there is output, and goes round again when the resampler took input without
// giving any. At the clip's end it passes null and a length of 0, and pull keeps asking until
// nothing more comes out.
std::size_t DecodedStream::resample(float* out, std::size_t frames) {
    const unsigned channels = decoder_->channels();
    for (;;) {
        const bool more = refill();
        std::size_t consumed = 0;
        const float* input = more ? decoded_.data() + decodedUsed_ * channels : nullptr;
        const std::size_t written =
            resampler_->process(input, decodedFrames_ - decodedUsed_, consumed, out, frames);
        decodedUsed_ += consumed;
        if (written > 0 || !more) {
            return written;
        }
    }
}

} // namespace audiolib
