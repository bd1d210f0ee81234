/*
 * Exercises listing the output devices, opening the saved one at start-up, and reopening the
 * library and saving the number on a pick, all against a fake audio library that records its calls
 * in order. Settings go to GBK files in a temporary directory and are compared byte by byte.
 * Device numbers start at 1 while list positions start at 0, so device 3 sits at position 2. A
 * pick can hand its file write to a background saver, which must be finished or destroyed before
 * the file is read.
 */
#include "platform/gbk_text.h"
#include "playback/background_saver.h"
#include "playback/output_device_selector.h"
#include "tests/platform/temp_dir.h"
#include "tests/support/fake_audio_library.h"

#include <condition_variable>
#include <fstream>
#include <gtest/gtest.h>
#include <mutex>
#include <set>
#include <sstream>
#include <vector>

namespace {

// Only compared with the recorded calls and never dereferenced, so it need not point at anything.
void* const kWindow = reinterpret_cast<void*>(0x5A5A);

// Binary mode keeps the line ends and GBK bytes as they are on disk. A file that cannot be opened
// reads as an empty string.
std::string ReadFile(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream bytes;
    bytes << in.rdbuf();
    return bytes.str();
}

void WriteGbk(const std::filesystem::path& path, const std::string& utf8) {
    // The unnamed stream is closed at the end of the statement, so the bytes are in the file
    // before the caller goes on.
    std::ofstream(path, std::ios::binary) << encodeGbk(utf8).value();
}

class DeviceSelectorTest : public testing::Test {
protected:
    void SetUp() override { audio.setDevices({"Default", "Speakers A", "Speakers B"}); }
    std::filesystem::path settings() const { return dir / "配置.ini"; }

    // Leaves out the calls of other functions, so a test can check which device was opened without
    // fixing what else the library was asked.
    std::vector<AudioCall> initCalls() const {
        std::vector<AudioCall> inits;
        for (const AudioCall& call : audio.calls())
            if (call.function == "BASS_Init")
                inits.push_back(call);
        return inits;
    }

    // GoogleTest builds the fixture anew for each test, so no test meets the settings file of
    // another.
    TempDir dir;
    FakeAudioLibrary audio;
};

AudioCall Init(std::int64_t device) {
    return {"BASS_Init", {device, 44100, 0, std::int64_t(kWindow), 0}, 0};
}

} // namespace

TEST_F(DeviceSelectorTest, ListsEveryDeviceTheLibraryKnowsInNumberOrder) {
    const std::vector<DeviceListItem> items = DeviceListItems();
    ASSERT_EQ(items.size(), 3u);
    const char* names[] = {"Default", "Speakers A", "Speakers B"};
    for (int position = 0; position < 3; ++position) {
        EXPECT_EQ(items[position].position, position);
        EXPECT_EQ(items[position].name, names[position]);
        EXPECT_EQ(items[position].device, position + 1);
    }
    // All 128 numbers are probed in order, whatever fails.
    std::vector<std::int64_t> probed;
    // Relies on each call made by the listing carrying the device number first; at(0) throws on a
    // call without arguments, which fails the test.
    for (const AudioCall& call : audio.calls())
        probed.push_back(call.arguments.at(0));
    // Only three devices exist, yet numbers 4 to 128 must be asked for as well.
    ASSERT_EQ(probed.size(), 128u);
    for (std::size_t i = 0; i < probed.size(); ++i)
        EXPECT_EQ(probed[i], std::int64_t(i + 1));
}

// A card the library remembers but cannot open keeps its place and its name, marked not
// available.
TEST_F(DeviceSelectorTest, ACardThatIsNotPluggedInIsListedUnderItsNameAsNotAvailable) {
    audio.setDevices({"Default", "Speakers A", "Speakers B", "Speakers C"});
    // Device 3 is position 2, so the third of four items is marked and the one after it must still
    // be device 4.
    audio.setGoneDevices({3});
    const std::vector<DeviceListItem> items = DeviceListItems();
    ASSERT_EQ(items.size(), 4u);
    for (int position = 0; position < 4; ++position) {
        EXPECT_EQ(items[position].position, position);
        EXPECT_EQ(items[position].device, position + 1);
        EXPECT_EQ(items[position].available, position != 2) << position;
    }
    EXPECT_EQ(items[2].name, "Speakers B");
}

// A later look asks for the devices listed and for those that could go at the list's end, and
// for nothing past the first number that fails there.
TEST_F(DeviceSelectorTest, ALaterLookAsksOnlyForTheListedDevicesAndThoseThatCouldFollow) {
    struct Row {
        const char* what;
        int listed;
        std::vector<std::string> devices;
        std::set<std::uint32_t> gone;
        // In these rows it is the larger of the listed count and the number of devices, plus one:
        // 3 listed with 5 devices gives 6, and 4 listed with 2 devices gives 5.
        std::int64_t lastAsked;
        std::vector<bool> available; // of the items found, in number order
    };
    const Row rows[] = {
        {"the list as the library has it", 3, {"Default", "A", "B"}, {}, 4, {true, true, true}},
        {"a card unplugged", 3, {"Default", "A", "B"}, {3}, 4, {true, true, false}},
        {"two cards plugged in since",
         3,
         {"Default", "A", "B", "C", "D"},
         {},
         6,
         {true, true, true, true, true}},
        {"fewer devices than listed: every listed number is asked for",
         4,
         {"Default", "A"},
         {},
         5,
         {true, true}},
        {"an empty list", 0, {"Default"}, {}, 2, {true}},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        audio.setDevices(row.devices);
        audio.setGoneDevices(row.gone);
        // Cleared after the fake is set up and just before the look, so the record holds this
        // look's questions alone.
        audio.clearCalls();
        const std::vector<DeviceListItem> items = DeviceListItemsFor(row.listed);
        ASSERT_EQ(items.size(), row.available.size());
        for (std::size_t i = 0; i < items.size(); ++i) {
            EXPECT_EQ(items[i].position, int(i));
            EXPECT_EQ(items[i].device, std::int32_t(i + 1));
            EXPECT_EQ(items[i].name, row.devices[i]);
            EXPECT_EQ(items[i].available, row.available[i]) << i;
        }
        std::vector<std::int64_t> asked;
        for (const AudioCall& call : audio.calls())
            asked.push_back(call.arguments.at(0));
        // back() on an empty vector is undefined, so the test has to stop here if nothing was
        // asked.
        ASSERT_FALSE(asked.empty());
        EXPECT_EQ(asked.back(), row.lastAsked);
        // Together with the last number checked above, this shows that the numbers run up from 1
        // with no gap and no repeat.
        for (std::size_t i = 0; i < asked.size(); ++i)
            EXPECT_EQ(asked[i], std::int64_t(i + 1));
    }
}

TEST_F(DeviceSelectorTest, SavedValueChoosesTheDeviceAndTheSelection) {
    struct Row {
        const char* saved; // nullptr: no settings file at all
        std::int64_t device;
        int selection; // the position to select; the list holds it within its items
    };
    // A missing file, section or value gives device -1 and selection 0. Otherwise the leading
    // number counts, with text that has none read as 0, and it is held within 32 bits. The
    // selection is that number less one, but not below -1: 3 gives 2, while 0 and -3 both give -1.
    const Row rows[] = {
        {nullptr, -1, 0},               // nothing saved: the default device, the first item
        {"[设置]\r\n通道=\r\n", -1, 0}, // an empty value counts as nothing saved
        {"[设置]\r\n通道=3\r\n", 3, 2},
        {"[设置]\r\n通道=99\r\n", 99, 98}, // beyond the list: the list shows its last item
        {"[设置]\r\n通道=0\r\n", 0, -1},
        {"[设置]\r\n通道=abc\r\n", 0, -1},
        {"[设置]\r\n通道=  ３\r\n", 3, 2},
        {"[设置]\r\n通道=-3abc\r\n", -3, -1},
        {"[设置]\r\n通道=99999999999\r\n", INT32_MAX, INT32_MAX - 1},
        {"[设置]\r\n通道=-99999999999\r\n", INT32_MIN, -1}, // no wrap round to a position
        {"[其他]\r\n通道=2\r\n", -1, 0},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.saved ? row.saved : "no file");
        // The row before may have left a file behind, which would spoil a row that expects none.
        // Removing a file that is not there is no error.
        std::filesystem::remove(settings());
        if (row.saved)
            WriteGbk(settings(), row.saved);
        const std::string before = row.saved ? ReadFile(settings()) : std::string();
        audio.clearCalls();
        EXPECT_EQ(OpenSavedDevice(kWindow, settings()), row.selection);
        // Exactly one open is expected, and the number reaches the library even when no list item
        // matches it, as with 99 or -3.
        EXPECT_EQ(initCalls(), std::vector<AudioCall>{Init(row.device)});
        // Start-up never writes the settings file, nor creates it.
        EXPECT_EQ(std::filesystem::exists(settings()), row.saved != nullptr);
        if (row.saved) {
            EXPECT_EQ(ReadFile(settings()), before);
        }
    }
}

TEST_F(DeviceSelectorTest, APickReopensTheLibraryAndSavesTheDeviceNumber) {
    OpenSavedDevice(kWindow, settings());
    audio.clearCalls();
    OnDeviceSelected(2, kWindow, settings());
    // The record must match in full: one free, then one open with the new number, and no other
    // call. The start-up's own open was cleared away above.
    const std::vector<AudioCall> expected = {{"BASS_Free", {}, 0}, Init(2)};
    EXPECT_EQ(audio.calls(), expected);
    EXPECT_EQ(ReadFile(settings()), encodeGbk("[设置]\r\n通道=2\r\n").value());

    // The next start opens the saved device and shows it selected.
    audio.clearCalls();
    EXPECT_EQ(OpenSavedDevice(kWindow, settings()), 1);
    EXPECT_EQ(initCalls(), std::vector<AudioCall>{Init(2)});
}

TEST_F(DeviceSelectorTest, AnUnwritableSettingsFileStillReopensTheLibrary) {
    // A directory at this path stops the write for every user, root included, which permission
    // bits would not do.
    std::filesystem::create_directory(settings()); // a directory where the file should be
    OnDeviceSelected(3, kWindow, settings());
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
    // A writable program directory wins even when a user configuration directory is given; the
    // latter counts only when the first cannot be written and the second is not empty.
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
    // Two levels are missing here, config and the settings folder inside it. Start-up may create
    // neither, and the pick has to create both.
    const std::filesystem::path folder = settings().parent_path() / "config" / kSettingsFolder;
    const std::filesystem::path file = folder / "配置.ini";
    OpenSavedDevice(kWindow, file);
    EXPECT_FALSE(std::filesystem::exists(folder.parent_path())) << "start-up created a folder";

    OnDeviceSelected(3, kWindow, file);
    EXPECT_EQ(ReadFile(file), encodeGbk("[设置]\r\n通道=3\r\n").value());
    // Equality, not a mask: the owner has read, write and search, and group and others have
    // nothing.
    EXPECT_EQ(std::filesystem::status(folder).permissions(), std::filesystem::perms::owner_all);

    audio.clearCalls();
    EXPECT_EQ(OpenSavedDevice(kWindow, file), 2);
    EXPECT_EQ(initCalls(), std::vector<AudioCall>{Init(3)});
}

TEST_F(DeviceSelectorTest, OtherLinesOfTheSettingsFileAreKept) {
    WriteGbk(settings(), "; 注释\r\n[设置]\r\n通道=1\r\n其他=值\r\n");
    // Only the 1 after 通道 may change; the comment line, the other key and the line ends must come
    // through byte for byte.
    OnDeviceSelected(3, kWindow, settings());
    EXPECT_EQ(ReadFile(settings()), encodeGbk("; 注释\r\n[设置]\r\n通道=3\r\n其他=值\r\n").value());
}

TEST_F(DeviceSelectorTest, PicksSavedInTheBackgroundLeaveTheFileAsTheLastPickDid) {
    {
        BackgroundSaver saver;
        for (std::int32_t device : {2, 3, 1, 3}) {
            // With a saver passed, the file may still be unwritten when the call returns, unlike
            // in the tests above that pass none and read it at once.
            OnDeviceSelected(device, kWindow, settings(), &saver);
            // The library is reopened before the call returns; only the file waits.
            EXPECT_EQ(initCalls().back(), Init(device));
        }
        // Needed before the read. Whether 2, 3 or 1 ever reached the disk on the way is left open;
        // the file must end with the last pick, 3.
        saver.finish();
        EXPECT_EQ(ReadFile(settings()), encodeGbk("[设置]\r\n通道=3\r\n").value());
        OnDeviceSelected(2, kWindow, settings(), &saver);
    } // destroyed with a write still asked for: it is written first
    EXPECT_EQ(ReadFile(settings()), encodeGbk("[设置]\r\n通道=2\r\n").value());
}

// The first write is held until the other three have been asked for, so the outcome does not hang
// on timing: 3 replaces 2, 4 replaces 3, and 1 and 4 are what runs.
TEST(BackgroundSaverTest, AWriteAskedForWhileAnotherRunsReplacesOneStillWaiting) {
    std::mutex lock;
    std::condition_variable changed;
    bool started = false, release = false;
    std::vector<int> written;
    // Declared last and so destroyed first, while the mutex, the flags and the vector that its
    // writes refer to still exist.
    BackgroundSaver saver;
    saver.save([&] {
        std::unique_lock guard(lock);
        started = true;
        changed.notify_all();
        // Waiting gives up the mutex, which lets the test set the flag. The condition also covers
        // a wake-up without cause and a flag set before the wait began.
        changed.wait(guard, [&] { return release; });
        written.push_back(1);
    });
    {
        std::unique_lock guard(lock);
        // Without this wait the first write might not have begun when the next is asked for, and
        // could itself be replaced, leaving 1 out of the result.
        changed.wait(guard, [&] { return started; });
    }
    for (int n : {2, 3, 4})
        saver.save([&written, n] { written.push_back(n); });
    {
        const std::lock_guard guard(lock);
        release = true;
    }
    changed.notify_all();
    // The waiting write has to be done before the vector is compared, since it adds to it without
    // taking the mutex.
    saver.finish();
    EXPECT_EQ(written, (std::vector<int>{1, 4}));
}
