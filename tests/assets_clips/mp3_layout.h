#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

// What an MP3 clip is made of, read back from its bytes: the tags before the audio, zero bytes
// and other bytes that are no frame, an "Info" frame, the audio frames and the tags after them.
namespace mp3 {

enum class Version { Mpeg1, Mpeg2, Mpeg25 };
enum class Mode { Stereo, JointStereo, DualChannel, Mono };

struct FrameHeader {
    Version version;
    int sampleRate;
    int kbps;
    bool padding;
    Mode mode;
    std::size_t length; // bytes, header included
    int samples;        // per frame
};

// The Layer III frame header at data[offset], if there is one.
std::optional<FrameHeader> parseHeader(std::span<const std::uint8_t> data, std::size_t offset);

struct Id3v2Tag {
    int majorVersion; // 3 or 4
    std::size_t bytes;
};

struct Layout {
    std::size_t bytes = 0;
    std::vector<Id3v2Tag> id3v2;
    std::size_t zeroBytes = 0;
    std::size_t junkBytes = 0;
    bool infoFrame = false;
    // From the LAME tag of an Info or Xing frame: the samples of the encoder's delay at the start
    // and of padding at the end of the frames.
    std::optional<int> encoderDelay;
    std::optional<int> encoderPadding;
    std::vector<FrameHeader> frames; // audio frames only; an Info frame is not counted
    bool lastFrameCut = false;
    std::string trailing = "-"; // e.g. "ape+lyrics3+id3v1", "-" for none
    std::string error;          // why the clip could not be read to its end, empty if it could

    double seconds() const;
    std::vector<int> bitrates() const; // distinct bit rates, ascending
};

Layout readLayout(std::span<const std::uint8_t> data);

} // namespace mp3
