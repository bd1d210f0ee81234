/*
 * Adds the device over a connection of its own, which it closes again before returning.
 */
#include "tests/platform/master_device.h"

#include <X11/Xlib.h>
#include <X11/extensions/XInput2.h>

bool addMasterDevice(const std::string& display, const std::string& name) {
    Display* other = XOpenDisplay(display.c_str());
    if (!other) {
        return false;
    }
    // The change record takes a non-const char pointer, hence the copy.
    std::string named = name;
    XIAnyHierarchyChangeInfo change{};
    change.add = {XIAddMaster, named.data(), True, True};
    const bool changed = XIChangeHierarchy(other, &change, 1) == Success;
    XSync(other, False);
    XCloseDisplay(other);
    return changed;
}
