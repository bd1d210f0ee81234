// Plays a tone through the WASAPI output, for the test that listens to it on the sound server's
// sinks. Prints every device as "device DESCRIPTION<tab>ID", then "opened" and the stream's
// timing once open. The tone is a clip that the output's cut (its device was lost, or was not
// there at open) ends, as the mixer ends what sounded while no device played: "cut" is printed
// then, and once the output runs again the tone is started anew ("again"), as a user's next press.
//
//   wasapi_tone DESCRIPTION|default|id:ENDPOINT-ID MILLISECONDS
//
// Ends with 1 when the device is not listed or does not open, or when the output is not running
// at the end.
#include "audiolib/wasapi_backend.h"

#include <algorithm>
#include <atomic>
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

// 1 kHz at a quarter of full scale, on both channels, while it plays.
class Tone : public audiolib::AudioRenderer {
public:
    void render(float* out, std::size_t frames) override {
        const bool on = playing.load(std::memory_order_acquire);
        for (std::size_t i = 0; i < frames; ++i, ++frame_) {
            const double phase = 2 * 3.14159265358979 * 1000.0 * double(frame_) / kRate;
            out[2 * i] = out[2 * i + 1] = on ? 0.25f * static_cast<float>(std::sin(phase)) : 0.0f;
        }
    }
    std::uint64_t position() const override { return frame_; }
    void cutOff() override {
        playing.store(false, std::memory_order_release);
        cuts.fetch_add(1, std::memory_order_release);
    }

    std::atomic<bool> playing{true};
    std::atomic<int> cuts{0};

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
        std::fprintf(stderr,
                     "usage: wasapi_tone DESCRIPTION|default|id:ENDPOINT-ID MILLISECONDS\n");
        return 2;
    }
    const std::string wanted = argument(1);
    audiolib::WasapiBackend backend;
    if (!backend.available()) {
        std::fprintf(stderr, "the audio engine does not answer\n");
        return 1;
    }
    std::string id = wanted.rfind("id:", 0) == 0 ? wanted.substr(3) : std::string();
    for (const audiolib::OutputDevice& device : backend.devices()) {
        std::printf("device %s\t%s\n", device.description.c_str(), device.id.c_str());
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
    std::printf("opened running=%d queue=%zu period=%zu rate=%u smallest=%d\n",
                backend.running() ? 1 : 0, backend.queueFrames(), backend.periodFrames(),
                backend.deviceRate(), backend.smallestPeriod() ? 1 : 0);
    std::fflush(stdout);
    const auto until = std::chrono::steady_clock::now() +
                       std::chrono::milliseconds(std::atoi(argument(2).c_str()));
    int cutsSeen = 0;
    while (std::chrono::steady_clock::now() < until) {
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
        if (tone.cuts.load(std::memory_order_acquire) != cutsSeen) {
            cutsSeen = tone.cuts.load(std::memory_order_acquire);
            std::printf("cut\n");
            std::fflush(stdout);
        }
        if (!tone.playing.load(std::memory_order_acquire) && backend.running()) {
            tone.playing.store(true, std::memory_order_release);
            std::printf("again\n");
            std::fflush(stdout);
        }
    }
    const bool ran = backend.running();
    std::printf("queue=%zu\n", backend.queueFrames());
    backend.close(std::chrono::milliseconds(50));
    if (!ran || backend.running()) {
        std::fprintf(stderr,
                     "the output was not running at the end, or did not stop when closed\n");
        return 1;
    }
    return 0;
}
