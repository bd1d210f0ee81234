#pragma once

// Locking rules of the WASAPI output
//
// 1. One thread of the backend's own, the output thread, owns everything of the system's audio
//    output: the device enumerator, the audio client of the open stream and its buffer. It is
//    the only thread that renders, and it never allocates or takes a lock while rendering.
// 2. API calls (open(), close()) hand the output thread a request under `lock_` and wake it; they
//    wait on `answered_` for its answer, for a bounded time. running() reads an atomic.
//    devices() lists the devices on the calling thread with objects of its own.
// 3. The system's device notifications arrive on a thread of the system: they only set flags and
//    wake the output thread, which acts on them.

#include "audiolib/output_backend.h"

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace audiolib {

// Output through the Windows audio engine in shared mode, event-driven: devices are the active
// render endpoints, known by their endpoint IDs and listed by their friendly names. The default
// output follows the system's default device as it changes, with a short fade-out on the old
// device and a fade-in on the new one; a chosen device that goes away stops the output (the
// effects never reach a card the user did not pick) until that same device comes back, and a
// chosen device that is not there at open (unplugged, the audio service not started yet) is
// opened as soon as it is. What sounded or was started while no device played is cut off when
// sound is back, never heard late.
//
// The system's queue cannot be written over once filled, so every change of the sound is heard
// after what is queued: the queue is kept as short as holds. Where the engine offers periods
// below its usual 10 ms (Windows 10 and later, often 128-144 frames at 48 kHz) the stream runs
// at the smallest, in the engine's own format, our rate converted to the engine's where they
// differ. The queue starts at two engine periods and grows by one period each time the output
// thread wakes to find less than one period left, up to 40 ms, which still lets the fade-out of
// a close be heard within its 50 ms.
class WasapiBackend : public OutputBackend {
public:
    WasapiBackend();
    ~WasapiBackend() override;
    WasapiBackend(const WasapiBackend&) = delete;
    WasapiBackend& operator=(const WasapiBackend&) = delete;

    // Whether the system's audio engine answered: its device enumerator could be made.
    bool available();

    std::string driver() override { return "wasapi"; }
    std::vector<OutputDevice> devices() override;
    // True for a device that is not there now as well: the output opens on it once it is.
    bool open(const std::string* device, unsigned rate, AudioRenderer& renderer) override;
    void close(std::chrono::milliseconds limit) override;
    bool running() override;

    // The queue kept on the device now and the engine's period, in frames at the device's rate;
    // whether the stream runs at the engine's smallest period. 0 and false while no stream plays.
    std::size_t queueFrames() const { return queueFrames_.load(std::memory_order_relaxed); }
    std::size_t periodFrames() const { return periodFrames_.load(std::memory_order_relaxed); }
    unsigned deviceRate() const { return deviceRate_.load(std::memory_order_relaxed); }
    bool smallestPeriod() const { return smallestPeriod_.load(std::memory_order_relaxed); }

    struct Output; // the output thread's state

private:
    enum class Request { None, Open, Close, Quit };

    void run();
    void serveRequest(Output& output);
    void publish(const Output& output);
    void finish(bool result);

    std::mutex lock_;
    std::condition_variable answered_;
    // Under lock_: the request waiting for the output thread, with its arguments and answer.
    Request request_ = Request::None;
    std::optional<std::string> requestDevice_;
    unsigned requestRate_ = 0;
    AudioRenderer* requestRenderer_ = nullptr;
    std::chrono::milliseconds requestLimit_{0};
    std::uint64_t requestsAsked_ = 0;
    std::uint64_t requestsAnswered_ = 0;
    bool answer_ = false;
    bool started_ = false; // the output thread has made its enumerator, or failed to
    bool available_ = false;

    void* wake_ = nullptr; // the event that wakes the output thread for a request
    std::atomic<bool> running_{false};
    std::atomic<std::size_t> queueFrames_{0};
    std::atomic<std::size_t> periodFrames_{0};
    std::atomic<unsigned> deviceRate_{0};
    std::atomic<bool> smallestPeriod_{false};
    std::thread thread_;
};

} // namespace audiolib
