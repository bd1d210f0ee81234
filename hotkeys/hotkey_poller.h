#pragma once

#include "hotkeys/hotkey_record.h"
#include "platform/key_state.h"
#include "platform/thread_start.h"

#include <cstdint>
#include <functional>
#include <memory>

class QTimer;

// Reacts to key combinations pressed anywhere on the desktop: a timer on the registering thread
// takes a key-state snapshot at every tick and starts the handler of each matching record on a
// new thread, once per press. The poller owns its table of records; start-up creates it before
// the main window and it lives until the end of the program. Register and Poll run on the GUI
// thread only, so the table needs no lock; handler threads see nothing but their record's id.
class HotkeyPoller {
public:
    using ThreadStarter = std::function<bool(ThreadRoutine routine, std::intptr_t argument)>;

    static constexpr int defaultPeriodMs = 10;

    explicit HotkeyPoller(std::unique_ptr<KeyStateSource> keys,
                          ThreadStarter startThread = startDetachedThread);
    ~HotkeyPoller();

    HotkeyPoller(const HotkeyPoller&) = delete;
    HotkeyPoller& operator=(const HotkeyPoller&) = delete;

    // Registers handler for keyCode (its magnitude modulo 256 is the virtual-key code) held with
    // exactly modifiers and, when secondKey is not 0, with that key down too. Returns the
    // record's id, or 0 when keyCode or a non-zero secondKey names no key. Registering the same
    // keyCode, modifiers and secondKey again replaces the handler and returns the same id. The
    // first registration starts polling every periodMs (10 ms when periodMs is not above 0);
    // later periods are ignored.
    std::int32_t Register(ThreadRoutine handler, std::int32_t keyCode, std::int32_t modifiers = 0,
                          std::int32_t secondKey = 0, std::int32_t periodMs = 0);

    // One tick: a fresh snapshot of every key, then each record in table order.
    void Poll();

    const HotkeyTable& table() const { return table_; }

    // The poll timer, or nullptr before the first registration.
    const QTimer* pollTimer() const { return timer_.get(); }

private:
    void startPolling(std::int32_t periodMs);

    std::unique_ptr<KeyStateSource> keys_;
    ThreadStarter startThread_;
    HotkeyTable table_;
    std::unique_ptr<QTimer> timer_; // last: stopped before the table and the source go
};
