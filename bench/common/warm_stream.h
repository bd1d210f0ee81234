#pragma once

// The floor a press is measured against: a 256-frame playback stream on the default sink, kept
// running with silence, that plays a decoded clip from its first sample the moment it is
// triggered.

#include <atomic>
#include <cstdint>
#include <pulse/simple.h>
#include <thread>
#include <vector>

namespace bench {

class WarmStream {
public:
    // WAV is 16-bit stereo at 44,100 Hz. Ends the process with 1 when it holds no data or no
    // stream can be played.
    WarmStream(const char* wav, const char* client);
    ~WarmStream();
    WarmStream(const WarmStream&) = delete;
    WarmStream& operator=(const WarmStream&) = delete;

    // Plays the clip next, from its start.
    void trigger() { triggered_ = true; }
    // Back to silence.
    void silence() { silenced_ = true; }

private:
    void run();

    std::vector<std::int16_t> clip_;
    pa_simple* stream_ = nullptr;
    std::atomic<bool> running_{true};
    std::atomic<bool> triggered_{false};
    std::atomic<bool> silenced_{false};
    std::thread thread_;
};

} // namespace bench
