#pragma once

#include "playback/output_device_selector.h"

#include <vector>

class ComboBox;

// 组合框1 as the library lists the devices: the item of device i at position i − 1, with i as its
// value, greyed while the device is absent.

// Creation step: the list filled from the library's devices 1 to 128.
void FillDeviceList(ComboBox& list);

// Brings the list in step with `items`, a look at the library (DeviceListItemsFor): each item
// takes its device's name and presence, a device that has come since goes in at its position
// (only at the list's end, as at the creation step), and an item whose device the library no
// longer knows stays where it is, greyed, so that every item keeps its position. Nothing is
// selected or picked: the selection stays, and no event is raised.
void UpdateDeviceList(ComboBox& list, const std::vector<DeviceListItem>& items);
