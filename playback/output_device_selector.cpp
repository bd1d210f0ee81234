/*
 * Lists the output devices, opens one through the audio library and keeps the chosen number in an
 * ini file. Device numbers start at 1 and list positions at 0, so a position is the number less
 * one. Both listing functions build their items through Probe, and OpenSavedDevice reads the key
 * that OnDeviceSelected writes.
 */
#include "playback/output_device_selector.h"

#include "audio_binding/audio_library.h"
#include "platform/ini_file.h"
#include "platform/profile_int.h"
#include "platform/user_directories.h"

#include <algorithm>
#include <optional>
#include <string>
#include <utility>

namespace {

constexpr char kSection[] = "设置";
constexpr char kKey[] = "通道";
constexpr std::uint32_t kRate = 44100;
constexpr int kDefaultDevice = -1;
// Given as UTF-8 code units, so that the name is the same on every system: a plain string would be
// taken in the system's code page where paths are wide (Windows).
constexpr char8_t kSettingsFile[] = u8"配置.ini";
constexpr std::uint32_t kLastDevice = 128;

// Gives nothing when the library refuses the number. A known but disabled device still yields an
// item, and a null name becomes empty because a std::string cannot be built from null.
std::optional<DeviceListItem> Probe(std::uint32_t device) {
    BASS_DEVICEINFO record{};
    if (!Audio().BASS_GetDeviceInfo(device, &record))
        return std::nullopt;
    return DeviceListItem{int(device) - 1, record.name ? record.name : "", std::int32_t(device),
                          (record.flags & BASS_DEVICEINFO_ENABLED) != 0};
}

} // namespace

std::filesystem::path SettingsFileFor(const std::filesystem::path& programDirectory,
                                      bool programDirectoryWritable,
                                      const std::filesystem::path& userConfigDirectory) {
    // Without the test for an empty directory, the join below would give a path relative to the
    // working directory.
    if (programDirectoryWritable || userConfigDirectory.empty())
        return programDirectory / kSettingsFile;
    return userConfigDirectory / kSettingsFolder / kSettingsFile;
}

std::vector<DeviceListItem> DeviceListItems() {
    std::vector<DeviceListItem> items;
    // Number 0 is the library's silent device, hence the start at 1. A failed number is passed
    // over, so a gap does not hide later devices.
    for (std::uint32_t device = 1; device <= kLastDevice; ++device)
        if (auto item = Probe(device))
            items.push_back(std::move(*item));
    return items;
}

std::vector<DeviceListItem> DeviceListItemsFor(int listed) {
    std::vector<DeviceListItem> items;
    // With `listed` 3, a failure at 2 is passed over and one at 4 ends the search. The max keeps a
    // negative count from becoming a huge unsigned one.
    for (std::uint32_t device = 1; device <= kLastDevice; ++device) {
        auto item = Probe(device);
        if (item)
            items.push_back(std::move(*item));
        else if (device > std::uint32_t(std::max(listed, 0)))
            break;
    }
    return items;
}

int OpenSavedDevice(void* windowHandle, const std::filesystem::path& settings) {
    const std::string saved = readProfileString(settings, kSection, kKey);
    if (saved.empty()) {
        Audio().BASS_Init(kDefaultDevice, kRate, 0, windowHandle, nullptr);
        return 0;
    }
    const std::int32_t device = profileInt(saved);
    Audio().BASS_Init(device, kRate, 0, windowHandle, nullptr);
    // Position device − 1, held in range by the list; computed wide so the lowest number cannot
    // wrap round to a valid position.
    const std::int64_t position = std::int64_t(device) - 1;
    return position < 0 ? -1 : int(std::min<std::int64_t>(position, INT32_MAX));
}

void OnDeviceSelected(std::int32_t device, void* windowHandle,
                      const std::filesystem::path& settings, BackgroundSaver* saver) {
    // The old device is let go first; this also frees any stream still playing on it.
    Audio().BASS_Free();
    Audio().BASS_Init(device, kRate, 0, windowHandle, nullptr);
    // Owns copies of the path and number, since a saver may run it after this call has returned.
    auto save = [settings, value = std::to_string(device)] {
        createPrivateDirectories(settings.parent_path());
        writeProfileString(settings, kSection, kKey, value);
    };
    if (saver)
        saver->save(std::move(save));
    else
        save();
}
