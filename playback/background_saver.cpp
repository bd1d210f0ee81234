#include "playback/background_saver.h"

#include <utility>

BackgroundSaver::BackgroundSaver()
    : thread_([this] { run(); }) {}

BackgroundSaver::~BackgroundSaver() {
    {
        const std::lock_guard guard(lock_);
        ending_ = true;
    }
    changed_.notify_all();
    thread_.join();
}

void BackgroundSaver::save(std::function<void()> write) {
    {
        const std::lock_guard guard(lock_);
        waiting_ = std::move(write);
    }
    changed_.notify_all();
}

void BackgroundSaver::finish() {
    std::unique_lock guard(lock_);
    changed_.wait(guard, [this] { return !waiting_ && !busy_; });
}

void BackgroundSaver::run() {
    std::unique_lock guard(lock_);
    for (;;) {
        changed_.wait(guard, [this] { return waiting_ || ending_; });
        if (!waiting_)
            return; // ending, and nothing left to write
        std::function<void()> write = std::exchange(waiting_, nullptr);
        busy_ = true;
        guard.unlock();
        write();
        write = nullptr;
        guard.lock();
        busy_ = false;
        changed_.notify_all();
    }
}
