#include "hotkeys/hotkey_poller.h"

#include "platform/virtual_keys.h"

#include <QTimer>
#include <cstdlib>

namespace {

constexpr std::int32_t firstId = 1000001;

// The virtual-key code that a registered key code polls: its magnitude modulo 256. Computed in
// 64 bits so that the most negative code has a magnitude too.
int reducedCode(std::int32_t keyCode) {
    return static_cast<int>(std::llabs(static_cast<long long>(keyCode)) % 256);
}

bool down(const KeySnapshot& keys, int code) {
    return keys[code] < 0;
}

std::int32_t heldModifiers(const KeySnapshot& keys) {
    return (down(keys, vk::kMenu) ? 1 : 0) + (down(keys, vk::kControl) ? 2 : 0) +
           (down(keys, vk::kShift) ? 4 : 0) + (down(keys, vk::kLeftWindows) ? 8 : 0);
}

} // namespace

HotkeyPoller::HotkeyPoller(std::unique_ptr<KeyStateSource> keys, ThreadStarter startThread)
    : keys_(std::move(keys))
    , startThread_(std::move(startThread)) {}

HotkeyPoller::~HotkeyPoller() = default;

std::int32_t HotkeyPoller::Register(ThreadRoutine handler, std::int32_t keyCode,
                                    std::int32_t modifiers, std::int32_t secondKey,
                                    std::int32_t periodMs) {
    if (reducedCode(keyCode) == 0 || (secondKey != 0 && reducedCode(secondKey) == 0)) {
        return 0;
    }
    // Records match on the codes as passed, so 117 and 373 are two records of the same key.
    for (HotkeyRecord& record : table_) {
        if (record.keyCode == keyCode && record.modifiers == modifiers &&
            record.secondKey == secondKey) {
            record.handler = handler;
            return record.id;
        }
    }
    const auto id = static_cast<std::int32_t>(firstId + table_.size());
    table_.push_back({id, handler, keyCode, modifiers, secondKey, 0});
    if (id == firstId) {
        startPolling(periodMs);
    }
    return id;
}

void HotkeyPoller::startPolling(std::int32_t periodMs) {
    timer_ = std::make_unique<QTimer>();
    QObject::connect(timer_.get(), &QTimer::timeout, timer_.get(), [this] { Poll(); });
    timer_->start(periodMs > 0 ? periodMs : defaultPeriodMs);
}

void HotkeyPoller::Poll() {
    // Every key at every tick: taking the snapshot also ends each key's "pressed since the
    // previous snapshot", which the negative codes depend on.
    KeySnapshot keys{};
    keys_->snapshot(keys);

    for (HotkeyRecord& record : table_) {
        const std::int16_t state = keys[reducedCode(record.keyCode)];
        const bool triggered = record.keyCode > 0 ? state < 0 : state > 0;
        if (!triggered) {
            record.latch = 0;
            continue;
        }
        if (record.latch == 1) {
            continue;
        }
        // The press is consumed now, whether or not the rest of the combination is held.
        record.latch = 1;
        if (heldModifiers(keys) != record.modifiers) {
            continue;
        }
        if (record.secondKey != 0 && !down(keys, reducedCode(record.secondKey))) {
            continue;
        }
        // A thread that cannot be started loses this press; nothing else to do about it.
        startThread_(record.handler, record.id);
    }
}
