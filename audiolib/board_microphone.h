#pragma once

#include <functional>
#include <memory>
#include <string>

namespace audiolib {

// The board's own microphone: while an instance lives, the sound server offers one more source,
// "音效板麦克风" (soundboard_mic), that any program can record like a real microphone. It carries
// the host's microphone, passed through inside the server, and whatever is played into the mix
// sink (soundboard_mix). The source ranks below real devices, so the server never makes it the
// default or moves streams onto it; it is made again by itself when the server comes back, and
// follows the default source as it changes. One desktop gets one microphone however many boards
// run: a board that finds another live board's microphone leaves it be.
class BoardMicrophone {
public:
    struct Options {
        std::string source; // the source carried, by its name; empty for the server's default
    };
    // Told, on the microphone's own thread and at most once per instance, why there is no
    // microphone (no server, a server that refuses).
    using Notice = std::function<void(const std::string& reason)>;

    virtual ~BoardMicrophone() = default;

    // Starts the microphone on this session's sound server, coming back to it as it comes and
    // goes. Destroying the instance removes what it made.
    static std::unique_ptr<BoardMicrophone> start(Options options, Notice notice);
};

inline constexpr char kBoardMicrophoneName[] = "soundboard_mic";
inline constexpr char kBoardMicrophoneDescription[] = "音效板麦克风";
inline constexpr char kBoardMixSinkName[] = "soundboard_mix";

} // namespace audiolib
