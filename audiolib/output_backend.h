#pragma once

#include <cstddef>
#include <string>
#include <vector>

namespace audiolib {

// What an output pulls its sound from: interleaved stereo float frames at the open rate.
class AudioRenderer {
public:
    virtual void render(float* out, std::size_t frames) = 0;

protected:
    ~AudioRenderer() = default;
};

// The seam between the library and the system's sound output. SdlBackend is the real one;
// PullBackend lets tests pull the mix themselves.
class OutputBackend {
public:
    virtual ~OutputBackend() = default;

    // The driver's name, e.g. "pulseaudio".
    virtual std::string driver() = 0;
    // The output devices by name, in the system's order (the default output is not among them).
    virtual std::vector<std::string> devices() = 0;
    // Starts pulling from `renderer` on the named device (null: the system default), stereo at
    // `rate`. The output runs until close(). False when the device cannot be opened.
    virtual bool open(const std::string* device, unsigned rate, AudioRenderer& renderer) = 0;
    // Stops pulling; no render call is running or will start once this returns.
    virtual void close() = 0;
    // False once the open device has gone away.
    virtual bool running() = 0;
    // Called now and then from an API call: lets the output adjust itself, e.g. take a larger
    // buffer where the device underruns.
    virtual void adapt() {}
};

} // namespace audiolib
