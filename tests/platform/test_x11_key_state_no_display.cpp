#include "platform/virtual_keys.h"
#include "platform/x11_key_state.h"

#include <gtest/gtest.h>

TEST(X11KeyStateWithoutDisplay, EveryKeyReadsUp) {
    // A display whose socket cannot exist: the board then runs without global keys.
    X11KeyState keys("unix:65000");
    EXPECT_FALSE(keys.connected());
    KeySnapshot state;
    state.fill(-1);
    keys.snapshot(state);
    KeySnapshot up{};
    EXPECT_EQ(state, up);
    EXPECT_EQ(keys.keycodeOf(vk::kF6), 0);
}
