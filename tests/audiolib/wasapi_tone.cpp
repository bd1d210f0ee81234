// Plays a tone through the WASAPI output, for the test that listens to it on the sound server's
// sinks. Prints every device as "device DESCRIPTION", then "opened" and the queue once playing.
//
//   wasapi_tone DESCRIPTION|default MILLISECONDS
//
// Ends with 1 when the device is not listed or does not open, or when the output stops on its
// own while the tone plays.
#include "audiolib/wasapi_backend.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>
#include <windows.h>
// needs the types windows.h declares
#include <shellapi.h>

namespace {

constexpr unsigned kRate = 44100;

// 1 kHz at a quarter of full scale, on both channels.
class Tone : public audiolib::AudioRenderer {
public:
    void render(float* out, std::size_t frames) override {
        for (std::size_t i = 0; i < frames; ++i, ++frame_) {
            const double phase = 2 * 3.14159265358979 * 1000.0 * double(frame_) / kRate;
            out[2 * i] = out[2 * i + 1] = 0.25f * static_cast<float>(std::sin(phase));
        }
    }
    std::uint64_t position() const override { return frame_; }

private:
    std::uint64_t frame_ = 0;
};

// The arguments as the command line gives them, in UTF-8: a narrow argv would be in the ANSI
// code page, which cannot hold every device's name.
std::string argument(int index) {
    int count = 0;
    wchar_t** wide = CommandLineToArgvW(GetCommandLineW(), &count);
    std::string text;
    if (wide && index < count) {
        const int needed =
            WideCharToMultiByte(CP_UTF8, 0, wide[index], -1, nullptr, 0, nullptr, nullptr);
        text.resize(static_cast<std::size_t>(std::max(needed, 1)) - 1);
        WideCharToMultiByte(CP_UTF8, 0, wide[index], -1, text.data(), needed, nullptr, nullptr);
    }
    LocalFree(wide);
    return text;
}

} // namespace

int main(int argc, char**) {
    if (argc != 3) {
        std::fprintf(stderr, "usage: wasapi_tone DESCRIPTION|default MILLISECONDS\n");
        return 2;
    }
    const std::string wanted = argument(1);
    audiolib::WasapiBackend backend;
    if (!backend.available()) {
        std::fprintf(stderr, "the audio engine does not answer\n");
        return 1;
    }
    std::string id;
    for (const audiolib::OutputDevice& device : backend.devices()) {
        std::printf("device %s\n", device.description.c_str());
        if (device.description == wanted) {
            id = device.id;
        }
    }
    if (wanted != "default" && id.empty()) {
        std::fprintf(stderr, "no device %s\n", wanted.c_str());
        return 1;
    }
    Tone tone;
    if (!backend.open(wanted == "default" ? nullptr : &id, kRate, tone)) {
        std::fprintf(stderr, "the device does not open\n");
        return 1;
    }
    std::printf("opened queue=%zu period=%zu\n", backend.queueFrames(), backend.periodFrames());
    std::fflush(stdout);
    std::this_thread::sleep_for(std::chrono::milliseconds(std::atoi(argument(2).c_str())));
    const bool ran = backend.running();
    std::printf("queue=%zu\n", backend.queueFrames());
    backend.close(std::chrono::milliseconds(50));
    if (!ran || backend.running()) {
        std::fprintf(stderr, "the output stopped on its own, or did not stop when closed\n");
        return 1;
    }
    return 0;
}
