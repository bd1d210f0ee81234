/*
 * Checks that the microphone's switch and source name are read from their own section of a GBK
 * settings file, and that saving a device pick leaves that section in place. Files are written to
 * temporary directories, a new one for each row of the table, so no row sees another's settings.
 */
#include "platform/gbk_text.h"
#include "playback/microphone_settings.h"
#include "playback/output_device_selector.h"
#include "tests/support/fake_audio_library.h"
#include "tests/support/temp_dir.h"

#include <gtest/gtest.h>

namespace {

void WriteGbk(const std::filesystem::path& path, const std::string& utf8) {
    writeBytes(path, encodeGbk(utf8).value());
}

TEST(MicrophoneSettings, AreReadFromASectionOfTheirOwn) {
    const struct {
        const char* file; // UTF-8, written as GBK
        bool on;
        const char* source;
    } cases[] = {
        {nullptr, false, ""},
        {"[设置]\r\n通道=2\r\n", false, ""},
        {"[设置]\r\n通道=2\r\n[麦克风]\r\n开启=1\r\n", true, ""},
        {"[麦克风]\r\n开启=1\r\n来源=alsa_input.usb-mic\r\n", true, "alsa_input.usb-mic"},
        {"[麦克风]\r\n开启 = 1 \r\n", true, ""},
        {"[麦克风]\r\n开启=0\r\n", false, ""},
        // Only "1" turns it on: a slip of the pen leaves the desktop as it was.
        {"[麦克风]\r\n开启=yes\r\n", false, ""},
        {"[麦克风]\r\n开启=\r\n", false, ""},
        // The key belongs to its section alone.
        {"[设置]\r\n开启=1\r\n", false, ""},
    };
    for (const auto& row : cases) {
        TempDir dir;
        const auto file = dir / "配置.ini";
        // A null entry writes nothing, so the read meets a missing file and must answer off with
        // an empty source.
        if (row.file)
            WriteGbk(file, row.file);
        const MicrophoneSettings read = ReadMicrophoneSettings(file);
        EXPECT_EQ(read.on, row.on) << (row.file ? row.file : "(no file)");
        EXPECT_EQ(read.source, row.source) << (row.file ? row.file : "(no file)");
    }
}

TEST(MicrophoneSettings, SurviveADevicePickThatKeepsTheFilesForm) {
    FakeAudioLibrary audio;
    TempDir dir;
    const auto file = dir / "配置.ini";
    WriteGbk(file, "[设置]\r\n通道=2\r\n[麦克风]\r\n开启=1\r\n");
    OnDeviceSelected(3, nullptr, file);
    // The whole file is compared as bytes, so line ends and section order count too: 通道 goes from
    // 2 to 3 and nothing else may move.
    EXPECT_EQ(readBytes(file), encodeGbk("[设置]\r\n通道=3\r\n[麦克风]\r\n开启=1\r\n").value());
    EXPECT_TRUE(ReadMicrophoneSettings(file).on);
}

} // namespace
