#pragma once

#include "playback/background_saver.h"

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

// The sound card the effects go to: the list of output devices, the device opened at start and
// on each pick, and the settings file that remembers the pick.

// The folder of the user's configuration directory that holds the settings file of an installed
// copy.
inline constexpr char kSettingsFolder[] = "soundboard";

// The settings file: 配置.ini in the program's directory where this user may write there (a
// portable folder, the build tree); otherwise, as for a copy installed into a system directory,
// 配置.ini in the folder kSettingsFolder of the user's configuration directory (empty when unknown:
// then the program's directory all the same).
std::filesystem::path SettingsFileFor(const std::filesystem::path& programDirectory,
                                      bool programDirectoryWritable,
                                      const std::filesystem::path& userConfigDirectory);

// One entry of the device list: its name (UTF-8), inserted at `position` with the device's
// number as the item's value. A device the library knows but cannot open now (a card that is
// not plugged in) is not `available`: the list shows it greyed.
struct DeviceListItem {
    int position;
    std::string name;
    std::int32_t device;
    bool available = true;

    bool operator==(const DeviceListItem&) const = default;
};

// Creation step: the devices 1 to 128 that the library knows, in number order, each at position
// number − 1 with its number as the item's value.
std::vector<DeviceListItem> DeviceListItems();

// A fresh look for a list that holds devices 1 … `listed`: those devices as DeviceListItems gives
// them, then the ones that follow without a gap, which the list can take at its end. A number
// that fails is left out; past the list, nothing after the first that fails is asked for, so a
// look costs a few calls of the library, not 128.
std::vector<DeviceListItem> DeviceListItemsFor(int listed);

// Creation step: opens the library on the saved device, or on the default device when none is
// saved. Returns the list position to select: the saved number − 1 (the list holds it in range),
// 0 for the default device, -1 for none. Never creates the settings file.
int OpenSavedDevice(void* windowHandle, const std::filesystem::path& settings);

// The user picked the item with value `device`: closes the library, opens it on that device and
// saves its number, creating the settings file's folder when it is missing. A settings file that
// cannot be written is not reported. With a `saver`, the number is saved on its thread and the
// call does not wait for the disk.
void OnDeviceSelected(std::int32_t device, void* windowHandle,
                      const std::filesystem::path& settings, BackgroundSaver* saver = nullptr);
