#pragma once

#include <condition_variable>
#include <functional>
#include <mutex>
#include <thread>

// Runs the writes of the settings file on a thread of its own, so that a device pick never waits
// for the disk: a file flushed to disk takes tens of milliseconds on a busy machine, and the
// window would not answer meanwhile. Each write stands for the whole file as it should be, so a
// write asked for while an earlier one still waits takes its place: the file ends as the last
// pick left it. Whatever was asked for is written before the saver is destroyed.
class BackgroundSaver {
public:
    BackgroundSaver();
    ~BackgroundSaver();
    BackgroundSaver(const BackgroundSaver&) = delete;
    BackgroundSaver& operator=(const BackgroundSaver&) = delete;

    // Asks for `write` to run on the saver's thread; a write still waiting is dropped for it.
    void save(std::function<void()> write);
    // Returns once every write asked for so far has run.
    void finish();

private:
    void run();

    std::mutex lock_;
    std::condition_variable changed_;
    std::function<void()> waiting_; // under lock_
    bool busy_ = false;             // under lock_: a write is running
    bool ending_ = false;           // under lock_
    std::thread thread_;
};
