/*
 * Reads two keys of one section on every call, keeping no copy and passing the source name on
 * unchecked.
 */
#include "playback/microphone_settings.h"

#include "platform/ini_file.h"

namespace {

constexpr char kSection[] = "麦克风";
constexpr char kOnKey[] = "开启";
constexpr char kSourceKey[] = "来源";

} // namespace

MicrophoneSettings ReadMicrophoneSettings(const std::filesystem::path& settings) {
    return {readProfileString(settings, kSection, kOnKey) == "1",
            readProfileString(settings, kSection, kSourceKey)};
}
