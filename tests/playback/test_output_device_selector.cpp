#include "platform/gbk_text.h"
#include "playback/output_device_selector.h"
#include "tests/support/fake_audio_library.h"
#include "toolkit/combo_box.h"

#include <QLineEdit>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <fstream>
#include <gtest/gtest.h>
#include <sstream>

namespace {

void* const kWindow = reinterpret_cast<void*>(0x5A5A);

std::string ReadFile(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream bytes;
    bytes << in.rdbuf();
    return bytes.str();
}

void WriteGbk(const std::filesystem::path& path, const std::string& utf8) {
    std::ofstream(path, std::ios::binary) << encodeGbk(utf8).value();
}

class DeviceSelectorTest : public testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(dir.isValid());
        audio.setDevices({"Default", "Speakers A", "Speakers B"});
    }
    std::filesystem::path settings() const {
        return std::filesystem::path(dir.path().toStdString()) / "配置.ini";
    }

    std::vector<AudioCall> initCalls() const {
        std::vector<AudioCall> inits;
        for (const AudioCall& call : audio.calls())
            if (call.function == "BASS_Init")
                inits.push_back(call);
        return inits;
    }

    QTemporaryDir dir;
    FakeAudioLibrary audio;
    ComboBox list;
};

AudioCall Init(std::int64_t device) {
    return {"BASS_Init", {device, 44100, 0, std::int64_t(kWindow), 0}, 0};
}

} // namespace

TEST_F(DeviceSelectorTest, ListsEveryDeviceTheLibraryKnowsInNumberOrder) {
    FillDeviceList(list);
    ASSERT_EQ(list.count(), 3);
    for (int position = 0; position < 3; ++position)
        EXPECT_EQ(list.itemValue(position), position + 1);
    EXPECT_EQ(list.itemText(1), QStringLiteral("Speakers A"));
    EXPECT_EQ(list.selection(), -1);
    // All 128 numbers are probed in order, whatever fails.
    std::vector<std::int64_t> probed;
    for (const AudioCall& call : audio.calls())
        probed.push_back(call.arguments.at(0));
    ASSERT_EQ(probed.size(), 128u);
    for (std::size_t i = 0; i < probed.size(); ++i)
        EXPECT_EQ(probed[i], std::int64_t(i + 1));
}

// A card the library remembers but cannot open keeps its place and its name, greyed; the
// selection on it shows greyed in the edit field too.
TEST_F(DeviceSelectorTest, ACardThatIsNotPluggedInIsListedGreyedUnderItsName) {
    audio.setDevices({"Default", "Speakers A", "Speakers B", "Speakers C"});
    audio.setGoneDevices({3});
    FillDeviceList(list);
    ASSERT_EQ(list.count(), 4);
    for (int position = 0; position < 4; ++position) {
        EXPECT_EQ(list.itemValue(position), position + 1);
        EXPECT_EQ(list.itemAvailable(position), position != 2) << position;
    }
    EXPECT_EQ(list.itemText(2), QStringLiteral("Speakers B"));
    const QColor grey = list.palette().color(QPalette::Disabled, QPalette::Text);
    EXPECT_EQ(list.itemData(2, Qt::ForegroundRole).value<QBrush>().color(), grey);
    list.setSelection(2);
    EXPECT_EQ(list.lineEdit()->palette().color(QPalette::Text), grey);
    EXPECT_EQ(list.currentText(), QStringLiteral("Speakers B"));
    list.setSelection(1);
    EXPECT_NE(list.lineEdit()->palette().color(QPalette::Text), grey);
}

TEST_F(DeviceSelectorTest, SavedValueChoosesTheDeviceAndTheSelection) {
    struct Row {
        const char* saved; // nullptr: no settings file at all
        std::int64_t device;
        int selection;
    };
    const Row rows[] = {
        {nullptr, -1, 0},               // nothing saved: the default device, the first item
        {"[设置]\r\n通道=\r\n", -1, 0}, // an empty value counts as nothing saved
        {"[设置]\r\n通道=3\r\n", 3, 2},
        {"[设置]\r\n通道=99\r\n", 99, 2}, // beyond the list: the last item
        {"[设置]\r\n通道=0\r\n", 0, -1},
        {"[设置]\r\n通道=abc\r\n", 0, -1},
        {"[设置]\r\n通道=  ３\r\n", 3, 2},
        {"[设置]\r\n通道=-3abc\r\n", -3, -1},
        {"[设置]\r\n通道=99999999999\r\n", INT32_MAX, 2},
        {"[设置]\r\n通道=-99999999999\r\n", INT32_MIN, -1},
        {"[其他]\r\n通道=2\r\n", -1, 0},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.saved ? row.saved : "no file");
        std::filesystem::remove(settings());
        if (row.saved)
            WriteGbk(settings(), row.saved);
        const std::string before = row.saved ? ReadFile(settings()) : std::string();
        ComboBox fresh;
        audio.clearCalls();
        FillDeviceList(fresh);
        QSignalSpy picked(&fresh, &ComboBox::itemSelected);
        OpenSavedDevice(fresh, kWindow, settings());
        EXPECT_EQ(initCalls(), std::vector<AudioCall>{Init(row.device)});
        EXPECT_EQ(fresh.selection(), row.selection);
        EXPECT_EQ(picked.count(), 0);
        // Start-up never writes the settings file, nor creates it.
        EXPECT_EQ(std::filesystem::exists(settings()), row.saved != nullptr);
        if (row.saved) {
            EXPECT_EQ(ReadFile(settings()), before);
        }
    }
}

TEST_F(DeviceSelectorTest, APickReopensTheLibraryAndSavesTheDeviceNumber) {
    FillDeviceList(list);
    OpenSavedDevice(list, kWindow, settings());
    audio.clearCalls();
    list.setSelection(1);
    OnDeviceSelected(list, kWindow, settings());
    const std::vector<AudioCall> expected = {{"BASS_Free", {}, 0}, Init(2)};
    EXPECT_EQ(audio.calls(), expected);
    EXPECT_EQ(ReadFile(settings()), encodeGbk("[设置]\r\n通道=2\r\n").value());

    // The next start opens the saved device and shows it selected.
    ComboBox next;
    audio.clearCalls();
    FillDeviceList(next);
    OpenSavedDevice(next, kWindow, settings());
    EXPECT_EQ(initCalls(), std::vector<AudioCall>{Init(2)});
    EXPECT_EQ(next.selection(), 1);
}

TEST_F(DeviceSelectorTest, AnUnwritableSettingsFileStillReopensTheLibrary) {
    FillDeviceList(list);
    std::filesystem::create_directory(settings()); // a directory where the file should be
    list.setSelection(2);
    audio.clearCalls();
    OnDeviceSelected(list, kWindow, settings());
    const std::vector<AudioCall> expected = {{"BASS_Free", {}, 0}, Init(3)};
    EXPECT_EQ(audio.calls(), expected);
    EXPECT_TRUE(std::filesystem::is_directory(settings()));
}

TEST(SettingsFileLocation, BesideTheProgramWhereTheUserMayWriteThereElseInTheUserConfiguration) {
    struct Row {
        bool programDirectoryWritable;
        const char* userConfig;
        const char* expected;
    };
    const Row rows[] = {
        {true, "/home/host/.config", "/opt/board/配置.ini"}, // a portable folder, the build tree
        {false, "/home/host/.config", "/home/host/.config/soundboard/配置.ini"}, // installed
        {false, "", "/opt/board/配置.ini"}, // no configuration directory known
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.expected);
        EXPECT_EQ(SettingsFileFor("/opt/board", row.programDirectoryWritable, row.userConfig),
                  std::filesystem::path(row.expected));
    }
}

TEST_F(DeviceSelectorTest, APickCreatesAMissingSettingsFolderAndWritesTheSameBytesThere) {
    const std::filesystem::path folder = settings().parent_path() / "config" / kSettingsFolder;
    const std::filesystem::path file = folder / "配置.ini";
    FillDeviceList(list);
    OpenSavedDevice(list, kWindow, file);
    EXPECT_FALSE(std::filesystem::exists(folder.parent_path())) << "start-up created a folder";

    list.setSelection(2);
    OnDeviceSelected(list, kWindow, file);
    EXPECT_EQ(ReadFile(file), encodeGbk("[设置]\r\n通道=3\r\n").value());
    EXPECT_EQ(std::filesystem::status(folder).permissions(), std::filesystem::perms::owner_all);

    ComboBox next;
    audio.clearCalls();
    FillDeviceList(next);
    OpenSavedDevice(next, kWindow, file);
    EXPECT_EQ(initCalls(), std::vector<AudioCall>{Init(3)});
    EXPECT_EQ(next.selection(), 2);
}

TEST_F(DeviceSelectorTest, OtherLinesOfTheSettingsFileAreKept) {
    FillDeviceList(list);
    WriteGbk(settings(), "; 注释\r\n[设置]\r\n通道=1\r\n其他=值\r\n");
    list.setSelection(2);
    OnDeviceSelected(list, kWindow, settings());
    EXPECT_EQ(ReadFile(settings()), encodeGbk("; 注释\r\n[设置]\r\n通道=3\r\n其他=值\r\n").value());
}
