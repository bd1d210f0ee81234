#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace audiolib {

// What an output pulls its sound from: interleaved stereo float frames at the open rate, one
// frame after the other from frame 0. An output that keeps a queue of rendered sound may take
// the mix back to a frame still queued and render again from there.
class AudioRenderer {
public:
    virtual void render(float* out, std::size_t frames) = 0;
    // The frame the next render() starts at.
    virtual std::uint64_t position() const { return 0; }
    // The earliest frame rewindTo() can go back to.
    virtual std::uint64_t rewindLimit() const { return position(); }
    // Goes back to `frame` (rounded down to where the renderer can restart, held at or after
    // rewindLimit()); the next render() starts there.
    virtual void rewindTo(std::uint64_t) {}
    // The output lost what it had queued (its device or server went away) and starts again from
    // position(): what was playing or was started meanwhile ends here instead of being heard late,
    // and the renderer never goes back before this frame. Called where render() is.
    virtual void cutOff() {}
    // The frame after the last one rendered with sound in it, as the renderer knows it: an output
    // rests once it has rendered nothing but silence for a while.
    virtual std::uint64_t heardUntil() const { return position(); }

protected:
    ~AudioRenderer() = default;
};

// One output device as a backend lists it: `id` names it to the system and never changes,
// `description` is what a user reads.
struct OutputDevice {
    std::string id;
    std::string description;
    bool operator==(const OutputDevice&) const = default;
};

// The seam between the library and the system's sound output. The outputs through a sound server
// (PipeWireBackend and PulseBackend on Linux, WasapiBackend on Windows) are built on
// OutputSession; SdlBackend is the one used when no sound server answers, and PullBackend, the
// smallest output on OutputSession, lets tests pull the mix themselves.
class OutputBackend {
public:
    virtual ~OutputBackend() = default;

    // The driver's name, e.g. "pulseaudio".
    virtual std::string driver() = 0;
    // The output devices present now, in the system's order (the default output is not among
    // them).
    virtual std::vector<OutputDevice> devices() = 0;
    // Starts pulling from `renderer` on the device with this id (null: the system default),
    // stereo at `rate`. The output runs until close(). False when the device cannot be opened.
    virtual bool open(const std::string* device, unsigned rate, AudioRenderer& renderer) = 0;
    // Lets what has been rendered be heard, for at most `limit`, then stops pulling; no render
    // call is running or will start once this returns.
    virtual void close(std::chrono::milliseconds limit) = 0;
    // False once the open device has gone away.
    virtual bool running() = 0;
    // The renderer's sound changed (a start, stop or volume change): an output with a queue
    // renders it again from as early as it can. Called from API calls; never waits.
    virtual void changed() {}
};

} // namespace audiolib
