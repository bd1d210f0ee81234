/*
 * Provides an audio library table whose entries log each call and answer from values a test has
 * set. The entries are plain function pointers with no object argument, so they reach the live
 * fake through one process-wide pointer, which the constructor sets and the destructor clears. An
 * entry first records its call, which also runs the watcher; one with a scripted answer then takes
 * the lock again to read it.
 */
#include "tests/support/fake_audio_library.h"

#include <atomic>
#include <cassert>

namespace {

// Null while no fake lives, so the table's entries may be called only during a fake's lifetime.
std::atomic<FakeAudioLibrary*> current{nullptr};

// Turns a pointer into a plain number, so that AudioCall can hold and compare it beside the
// integers; null becomes 0.
std::int64_t number(const void* pointer) {
    return static_cast<std::int64_t>(reinterpret_cast<std::uintptr_t>(pointer));
}

} // namespace

// The table's entries: plain functions that record into the fake now in place.
struct FakeAudioEntries {
    static FakeAudioLibrary& fake() { return *current.load(); }

    static void record(AudioCall call) {
        FakeAudioLibrary::Watcher watcher;
        {
            std::lock_guard guard(fake().lock_);
            fake().calls_.push_back(call);
            // The watcher is copied under the lock and run after its release. std::mutex is not
            // recursive, so a watcher that asked for calls() or changed the script would otherwise
            // deadlock.
            watcher = fake().watcher_;
        }
        if (watcher)
            watcher(call);
    }

    static int init(int device, uint32_t freq, uint32_t flags, void* win, const void* guid) {
        // record takes the same lock, so it must return before the guard below. A watcher that
        // calls setInitResult therefore still changes the answer to this very call.
        record({"BASS_Init", {device, freq, flags, number(win), number(guid)}});
        std::lock_guard guard(fake().lock_);
        return fake().initResult_;
    }
    static int free() {
        record({"BASS_Free", {}});
        return 1;
    }
    static int deviceInfo(uint32_t device, BASS_DEVICEINFO* info) {
        record({"BASS_GetDeviceInfo", {device, number(info)}});
        std::lock_guard guard(fake().lock_);
        // Zero must be refused here: device - 1 is unsigned and would wrap round to a huge index.
        if (device == 0 || device > fake().devices_.size()) {
            return 0;
        }
        // A gone device still answers with success; only its flags, 0 and not 1, tell it apart.
        const bool gone = fake().gone_.count(device) != 0;
        *info = {fake().devices_[device - 1], "fake", gone ? 0u : 1u};
        return 1;
    }
    static uint32_t create(int mem, const void* file, uint64_t offset, uint64_t length,
                           uint32_t flags) {
        record({"BASS_StreamCreateFile",
                {mem, number(file), static_cast<std::int64_t>(offset),
                 static_cast<std::int64_t>(length), flags}});
        std::lock_guard guard(fake().lock_);
        auto& f = fake();
        // With handles {5, 0} the calls give 5, 0, 1000, 1001.
        return f.nextHandle_ < f.handles_.size() ? f.handles_[f.nextHandle_++] : f.counting_++;
    }
    static int streamFree(uint32_t handle) {
        record({"BASS_StreamFree", {handle}});
        return 1;
    }
    static int play(uint32_t handle, int restart) {
        record({"BASS_ChannelPlay", {handle, restart}});
        return 1;
    }
    static int stop(uint32_t handle) {
        record({"BASS_ChannelStop", {handle}});
        return 1;
    }
    static int setAttribute(uint32_t handle, uint32_t attrib, float value) {
        record({"BASS_ChannelSetAttribute", {handle, attrib}, value});
        return 1;
    }
};

std::ostream& operator<<(std::ostream& out, const AudioCall& call) {
    out << call.function << "(";
    for (std::size_t i = 0; i < call.arguments.size(); ++i) {
        out << (i ? ", " : "") << call.arguments[i];
    }
    // The float is printed only for the one entry that records it.
    if (call.function == "BASS_ChannelSetAttribute") {
        out << ", " << call.value;
    }
    return out << ")";
}

const AudioLibrary& FakeAudioLibrary::table() {
    static const AudioLibrary entries{
        &FakeAudioEntries::init,   &FakeAudioEntries::free,         &FakeAudioEntries::deviceInfo,
        &FakeAudioEntries::create, &FakeAudioEntries::streamFree,   &FakeAudioEntries::play,
        &FakeAudioEntries::stop,   &FakeAudioEntries::setAttribute,
    };
    return entries;
}

std::span<const std::uint8_t> FakeAudioLibrary::image() {
    static constexpr std::uint8_t bytes[] = {'n', 'o', 't', ' ', 'l', 'o', 'a', 'd', 'e', 'd'};
    return bytes;
}

FakeAudioLibrary::FakeAudioLibrary()
    : override_(audioLibrary, &table()) {
    // With assertions compiled out nothing reads this variable, hence the attribute.
    [[maybe_unused]] FakeAudioLibrary* before = current.exchange(this);
    assert(!before && "one FakeAudioLibrary at a time");
}

FakeAudioLibrary::~FakeAudioLibrary() {
    current = nullptr;
}

void FakeAudioLibrary::setDevices(std::vector<std::string> names) {
    std::lock_guard guard(lock_);
    devices_.clear();
    for (auto& name : names) {
        // A deque does not move its elements when it grows at the end, so name pointers handed out
        // from earlier lists stay valid.
        devices_.push_back(texts_.emplace_back(std::move(name)).c_str());
    }
}

void FakeAudioLibrary::setGoneDevices(std::set<std::uint32_t> numbers) {
    std::lock_guard guard(lock_);
    gone_ = std::move(numbers);
}

void FakeAudioLibrary::setStreamHandles(std::vector<std::uint32_t> handles) {
    std::lock_guard guard(lock_);
    handles_ = std::move(handles);
    // A new list starts at its first handle, while counting_ runs on, so fallback handles do not
    // repeat.
    nextHandle_ = 0;
}

void FakeAudioLibrary::setInitResult(int result) {
    std::lock_guard guard(lock_);
    initResult_ = result;
}

void FakeAudioLibrary::setWatcher(Watcher watcher) {
    std::lock_guard guard(lock_);
    watcher_ = std::move(watcher);
}

std::vector<AudioCall> FakeAudioLibrary::calls() const {
    std::lock_guard guard(lock_);
    return calls_;
}

void FakeAudioLibrary::clearCalls() {
    std::lock_guard guard(lock_);
    calls_.clear();
}
