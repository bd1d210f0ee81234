#include "app/main_window.h"
#include "app/program_entry.h"
#include "playback/playback_controller.h"
#include "tests/support/fake_audio_library.h"
#include "tests/support/temp_dir.h"
#include "toolkit/slider.h"

#include <QApplication>
#include <QEvent>
#include <QTimer>
#include <filesystem>
#include <gtest/gtest.h>

namespace {

// What the window holds when it is first shown; then closes it, as the user would.
class FirstShow : public QObject {
public:
    explicit FirstShow(const FakeAudioLibrary& audio)
        : audio_(audio) {}

    bool seen = false;
    int slider = 0;
    float volume = 0;
    std::size_t callsBefore = 0;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        auto* window = qobject_cast<MainWindow*>(watched);
        if (window && event->type() == QEvent::Show && !seen) {
            seen = true;
            slider = window->control<Slider>(QStringLiteral("滑块条1"))->position();
            volume = CurrentVolume;
            callsBefore = audio_.calls().size();
            QTimer::singleShot(0, window, &QWidget::close);
        }
        return false;
    }

private:
    const FakeAudioLibrary& audio_;
};

} // namespace

TEST(CreationSequence, FromTheFirstStartInAnEmptyDirectoryToTheClose) {
    FakeAudioLibrary audio;
    audio.setDevices({"Default", "Speakers A", "Speakers B"});
    const TempDir programDirectory;
    const std::filesystem::path library = programDirectory / "bass.dll";
    std::optional<bool> libraryOnDiskAtFirstCall;
    audio.setWatcher([&](const AudioCall&) {
        if (!libraryOnDiskAtFirstCall)
            libraryOnDiskAtFirstCall = std::filesystem::exists(library);
    });
    FirstShow firstShow(audio);
    qApp->installEventFilter(&firstShow);

    EXPECT_EQ(ProgramEntry({programDirectory.path(), programDirectory / "配置.ini"},
                           FakeAudioLibrary::image()),
              0);
    qApp->removeEventFilter(&firstShow);
    audio.setWatcher({});

    ASSERT_TRUE(libraryOnDiskAtFirstCall.has_value());
    EXPECT_TRUE(*libraryOnDiskAtFirstCall);
    // The list is filled (devices 1 to 128, in order) before the saved device, here the default
    // one, is opened; nothing else reaches the library before the window is shown.
    const std::vector<AudioCall> calls = audio.calls();
    ASSERT_EQ(calls.size(), 128u + 1u + 1u);
    for (std::int64_t device = 1; device <= 128; ++device) {
        EXPECT_EQ(calls[std::size_t(device - 1)].function, "BASS_GetDeviceInfo");
        EXPECT_EQ(calls[std::size_t(device - 1)].arguments.at(0), device);
    }
    EXPECT_EQ(calls[128].function, "BASS_Init");
    EXPECT_EQ(calls[128].arguments.at(0), -1);
    EXPECT_EQ(calls[128].arguments.at(1), 44100);
    EXPECT_NE(calls[128].arguments.at(3), 0); // the window's handle

    ASSERT_TRUE(firstShow.seen);
    EXPECT_EQ(firstShow.slider, 50);
    EXPECT_FLOAT_EQ(firstShow.volume, 1.0f);
    EXPECT_EQ(firstShow.callsBefore, 129u);
    // Closing the window releases the library, and that is the last call.
    EXPECT_EQ(calls.back().function, "BASS_Free");
}

// The settings file read is the one handed in, wherever it lies, and nothing else: not a 配置.ini
// beside the executable.
TEST(CreationSequence, OpensTheDeviceSavedInTheSettingsFileHandedIn) {
    FakeAudioLibrary audio;
    audio.setDevices({"Default", "Speakers A", "Speakers B"});
    const TempDir programDirectory;
    const TempDir configDirectory;
    writeBytes(configDirectory / "配置.ini", "[\xC9\xE8\xD6\xC3]\r\n\xCD\xA8\xB5\xC0=3\r\n");
    FirstShow firstShow(audio);
    qApp->installEventFilter(&firstShow);
    EXPECT_EQ(ProgramEntry({programDirectory.path(), configDirectory / "配置.ini"},
                           FakeAudioLibrary::image()),
              0);
    qApp->removeEventFilter(&firstShow);

    const std::vector<AudioCall> calls = audio.calls();
    ASSERT_GT(calls.size(), 128u);
    EXPECT_EQ(calls[128].function, "BASS_Init");
    EXPECT_EQ(calls[128].arguments.at(0), 3);
    EXPECT_FALSE(std::filesystem::exists(programDirectory / "配置.ini"));
}
