#pragma once

#include <filesystem>

class ComboBox;

// The sound card the effects go to: the list of output devices, the device opened at start and
// on each pick, and the settings file that remembers the pick.

// The folder of the user's configuration directory that holds the settings file of an installed
// copy.
inline constexpr char kSettingsFolder[] = "soundboard";

// The settings file: 配置.ini in the executable's directory where this user may write there (a
// portable folder, the build tree); otherwise, as for a copy installed into a system directory,
// 配置.ini in the folder kSettingsFolder of the user's configuration directory.
std::filesystem::path SettingsFilePath();

// The choice SettingsFilePath makes, from the executable's directory, whether this user may
// write there, and the user's configuration directory (empty when unknown: then the executable's
// directory all the same).
std::filesystem::path SettingsFileFor(const std::filesystem::path& programDirectory,
                                      bool programDirectoryWritable,
                                      const std::filesystem::path& userConfigDirectory);

// Creation step: lists devices 1 to 128 that the library knows, each at position number − 1
// with its number as the item's value; a device the library knows but cannot open now (a card
// that is not plugged in) is listed greyed.
void FillDeviceList(ComboBox& list);

// Creation step: opens the library on the saved device, or on the default device when none is
// saved, and selects the matching list item. Never creates the settings file.
void OpenSavedDevice(ComboBox& list, void* windowHandle, const std::filesystem::path& settings);

// The user picked a device: closes the library, opens it on the picked device and saves its
// number, creating the settings file's folder when it is missing. A settings file that cannot be
// written is not reported.
void OnDeviceSelected(const ComboBox& list, void* windowHandle,
                      const std::filesystem::path& settings);
