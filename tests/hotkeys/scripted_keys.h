#pragma once

#include "platform/key_state.h"

#include <cstdint>
#include <deque>
#include <utility>
#include <vector>

// Key-state values as an asynchronous key-state query gives them.
constexpr std::int16_t keyDown = -32768;           // down now, press already reported
constexpr std::int16_t keyDownAndPressed = -32767; // down now, pressed since the last query
constexpr std::int16_t keyPressed = 1;             // up now, pressed since the last query

// Virtual-key codes with their values; every other key is up.
using KeyValues = std::vector<std::pair<int, std::int16_t>>;

// Hands out queued snapshots one per call, then all keys up.
class ScriptedKeys : public KeyStateSource {
public:
    void push(const KeyValues& values) {
        KeySnapshot keys{};
        for (const auto& [code, value] : values) {
            keys[code] = value;
        }
        queue_.push_back(keys);
    }

    void snapshot(KeySnapshot& keys) override {
        ++taken;
        keys.fill(0);
        if (!queue_.empty()) {
            keys = queue_.front();
            queue_.pop_front();
        }
    }

    int taken = 0;

private:
    std::deque<KeySnapshot> queue_;
};
