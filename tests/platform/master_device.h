#pragma once

#include <string>

// Has another client of the X server at `display` add a master device (a pointer and a keyboard),
// as a second seat or a hot-plugged device changes the device hierarchy, and waits until the
// server has made it. Returns whether it did.
bool addMasterDevice(const std::string& display, const std::string& name);
