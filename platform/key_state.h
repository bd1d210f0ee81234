#pragma once

#include <array>
#include <cstdint>

// The state of every virtual-key code at one moment, indexed by the code (1 … 255; entry 0 is
// unused and stays 0). Each entry reads like an asynchronous key-state query of that code:
// negative when the key is down now, positive when it is not down but was pressed since the
// previous snapshot, 0 when neither.
using KeySnapshot = std::array<std::int16_t, 256>;

// Where key-state snapshots come from: the X server in the program, a script in tests.
class KeyStateSource {
public:
    virtual ~KeyStateSource() = default;

    // Fills every entry of keys. Taking a snapshot consumes the "pressed since the previous
    // snapshot" state, so two snapshots in a row report a finished press only once.
    virtual void snapshot(KeySnapshot& keys) = 0;
};
