#pragma once

#include "audio_binding/audio_library.h"
#include "platform/replaceable.h"

#include <cstdint>
#include <deque>
#include <functional>
#include <mutex>
#include <ostream>
#include <set>
#include <span>
#include <string>
#include <vector>

// One call that reached the fake audio library.
struct AudioCall {
    std::string function;
    std::vector<std::int64_t> arguments; // integer and pointer arguments, in order
    float value = 0;                     // BASS_ChannelSetAttribute's value

    bool operator==(const AudioCall&) const = default;
};
std::ostream& operator<<(std::ostream& out, const AudioCall& call);

// A recording stand-in for bass.dll: while it lives, Audio() is its table. It records every call
// with its arguments in order and answers from a script: the device list, the handles that
// stream creation gives, the result of BASS_Init. Calls may come from any thread.
class FakeAudioLibrary {
public:
    FakeAudioLibrary();
    ~FakeAudioLibrary();
    FakeAudioLibrary(const FakeAudioLibrary&) = delete;
    FakeAudioLibrary& operator=(const FakeAudioLibrary&) = delete;

    // Devices 1, 2, … by name; BASS_GetDeviceInfo fails past the last. Default: {"Default"}.
    void setDevices(std::vector<std::string> names);
    // Devices listed but not enabled (a card remembered and not plugged in). Default: none.
    void setGoneDevices(std::set<std::uint32_t> numbers);
    // The handles BASS_StreamCreateFile gives, in turn (0 is a failure); past the list, 1000 and
    // up, counting.
    void setStreamHandles(std::vector<std::uint32_t> handles);
    // What BASS_Init returns. Default: 1.
    void setInitResult(int result);
    // Runs for each call as it arrives, after it is recorded, on the calling thread: a test sees
    // the state of the program at that moment.
    using Watcher = std::function<void(const AudioCall&)>;
    void setWatcher(Watcher watcher);

    std::vector<AudioCall> calls() const;
    void clearCalls();

    static const AudioLibrary& table();
    // Bytes to write as bass.dll where the fake answers in its place: never loaded.
    static std::span<const std::uint8_t> image();

private:
    friend struct FakeAudioEntries;

    mutable std::mutex lock_;
    std::vector<AudioCall> calls_;
    std::deque<std::string> texts_{"Default"}; // every name given, kept for the fake's lifetime
    std::vector<const char*> devices_{texts_.front().c_str()};
    std::set<std::uint32_t> gone_;
    std::vector<std::uint32_t> handles_;
    std::size_t nextHandle_ = 0;
    std::uint32_t counting_ = 1000;
    int initResult_ = 1;
    Watcher watcher_;
    ScopedOverride<const AudioLibrary*> override_;
};
