/*
 * Checks that an output device keeps its number while it is remembered, within one registry and
 * from one run to the next. Tables list what a backend reports at each step; the loops pass that
 * to update and then look the numbers up with find. A run is played by building a new registry on
 * the same path with a clock the test sets, so what carries over goes through the file. Later
 * tests look at the file itself: damage, odd texts, permissions, replacement and a folder that
 * cannot be made.
 */
#include "audiolib/device_registry.h"
#include "tests/support/temp_dir.h"

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <map>
#include <sys/stat.h>

namespace audiolib {
namespace {

// Sequences of what a backend lists, each followed by what every number must say then.
struct Step {
    std::vector<OutputDevice> present;
    // Number: description, and whether it is present; numbers absent here were never given.
    std::map<std::uint32_t, std::pair<std::string, bool>> expected;
};
struct Sequence {
    const char* name;
    std::vector<Step> steps;
};

const OutputDevice kA{"sink.a", "Speakers A"};
const OutputDevice kB{"sink.b", "Speakers B"};
const OutputDevice kC{"sink.c", "Speakers C"};

// An empty map means that nothing is checked after that step, not that no number is known.
const Sequence kSequences[] = {
    {"devices are numbered from 2 in the order listed",
     {{{kA, kB, kC},
       {{2, {"Speakers A", true}}, {3, {"Speakers B", true}}, {4, {"Speakers C", true}}}}}},
    {"one that vanishes keeps its number and the others keep theirs",
     {{{kA, kB, kC}, {}},
      {{kA, kC},
       {{2, {"Speakers A", true}}, {3, {"Speakers B", false}}, {4, {"Speakers C", true}}}}}},
    {"one that returns gets its old number back, wherever the system lists it",
     {{{kA, kB, kC}, {}},
      {{kA, kC}, {}},
      {{kB, kA, kC},
       {{2, {"Speakers A", true}}, {3, {"Speakers B", true}}, {4, {"Speakers C", true}}}}}},
    {"a new device gets the next number, never a free one",
     {{{kA, kB}, {}},
      {{kA}, {}},
      {{kA, kC},
       {{2, {"Speakers A", true}}, {3, {"Speakers B", false}}, {4, {"Speakers C", true}}}}}},
    {"the server going away leaves every number known and gone",
     {{{kA, kB}, {}},
      {{}, {{2, {"Speakers A", false}}, {3, {"Speakers B", false}}}},
      {{kA, kB}, {{2, {"Speakers A", true}}, {3, {"Speakers B", true}}}}}},
    {"a renamed device keeps its number under its new name",
     {{{kA, kB}, {}},
      {{kA, {"sink.b", "Headphones"}}, {{2, {"Speakers A", true}}, {3, {"Headphones", true}}}}}},
};

TEST(DeviceRegistry, NumbersStayWithTheirDevicesThroughAppearVanishAndReturn) {
    for (const Sequence& sequence : kSequences) {
        SCOPED_TRACE(sequence.name);
        DeviceRegistry registry;
        for (std::size_t s = 0; s < sequence.steps.size(); ++s) {
            SCOPED_TRACE(s);
            const Step& step = sequence.steps[s];
            registry.update(step.present);
            for (const auto& [number, want] : step.expected) {
                const auto entry = registry.find(number);
                ASSERT_TRUE(entry) << number;
                EXPECT_EQ(entry->device.description, want.first) << number;
                EXPECT_EQ(entry->present, want.second) << number;
            }
        }
    }
}

TEST(DeviceRegistry, NumbersNeverGivenAreUnknown) {
    DeviceRegistry registry;
    registry.update({kA});
    for (const std::uint32_t number : {0u, 1u, 3u, 128u, UINT32_MAX}) {
        EXPECT_FALSE(registry.find(number)) << number;
    }
}

// A folder of the test's own, removed at the end.
class NumberFile : public ::testing::Test {
protected:
    // Declared before file_, which is built from it; members are initialised in this order.
    const TempDir dir_;
    const std::filesystem::path file_ = dir_ / "state" / "audiolib" / "device-numbers";
};

constexpr std::int64_t kDay = 24 * 3600;
constexpr std::int64_t kStart = 1'800'000'000;

// One run of the library: the devices listed on a day (from the first run) and what the numbers
// say then.
struct LibraryRun {
    std::int64_t day;
    std::vector<OutputDevice> present;
    std::map<std::uint32_t, std::pair<std::string, bool>> expected;
    // A number missing from expected is not checked, so forgotten ones are listed here.
    std::vector<std::uint32_t> unknown;
};
struct Runs {
    const char* name;
    std::vector<LibraryRun> runs;
};

const OutputDevice kD{"sink.d", "Speakers D"};

// In the third sequence B is last seen on day 0. On day 60 it is still known, on day 91 it is past
// the 90 days and gone, and on day 92 it returns as 5, because C is listed before it and takes 4
// while 3 stays unused. In the fourth, B was seen on day 80, only 70 days before day 150, while A,
// last seen on day 0, is forgotten.
const Runs kRunSequences[] = {
    {"each device keeps its number whatever else comes and goes between runs",
     {{0,
       {kA, kB, kC},
       {{2, {"Speakers A", true}}, {3, {"Speakers B", true}}, {4, {"Speakers C", true}}},
       {}},
      {1,
       {kB, kC},
       {{2, {"Speakers A", false}}, {3, {"Speakers B", true}}, {4, {"Speakers C", true}}},
       {}},
      {2,
       {kD, kA, kC},
       {{2, {"Speakers A", true}},
        {3, {"Speakers B", false}},
        {4, {"Speakers C", true}},
        {5, {"Speakers D", true}}},
       {}}}},
    {"a run with no device at all forgets nothing",
     {{0, {kA, kB}, {}, {}},
      {1, {}, {{2, {"Speakers A", false}}, {3, {"Speakers B", false}}}, {}},
      {2, {kB}, {{2, {"Speakers A", false}}, {3, {"Speakers B", true}}}, {}}}},
    {"a device unseen for 90 days is forgotten and its number is not given again",
     {{0, {kA, kB}, {}, {}},
      {60, {kA}, {{3, {"Speakers B", false}}}, {}},
      {91, {kA}, {{2, {"Speakers A", true}}}, {3}},
      {92,
       {kA, kC, kB},
       {{2, {"Speakers A", true}}, {4, {"Speakers C", true}}, {5, {"Speakers B", true}}},
       {3}}}},
    {"a device seen again within 90 days is remembered from that day",
     {{0, {kA, kB}, {}, {}},
      {80, {kB}, {}, {}},
      {150, {kC}, {{3, {"Speakers B", false}}, {4, {"Speakers C", true}}}, {2}}}},
};

TEST_F(NumberFile, NumbersLastAcrossRunsWithinTheirBound) {
    for (const Runs& sequence : kRunSequences) {
        SCOPED_TRACE(sequence.name);
        // The sequences share one test and so one folder; without this each would start with the
        // numbers of the one before.
        std::filesystem::remove_all(file_.parent_path());
        for (const LibraryRun& run : sequence.runs) {
            SCOPED_TRACE(run.day);
            // A new registry for each run, so that what it knows of earlier runs can come only
            // from the file. The clock refers to run, which outlives the registry.
            DeviceRegistry registry(file_, [&] { return kStart + run.day * kDay; });
            registry.update(run.present);
            for (const auto& [number, want] : run.expected) {
                const auto entry = registry.find(number);
                ASSERT_TRUE(entry) << number;
                EXPECT_EQ(entry->device.description, want.first) << number;
                EXPECT_EQ(entry->present, want.second) << number;
            }
            for (const std::uint32_t number : run.unknown) {
                EXPECT_FALSE(registry.find(number)) << number;
            }
        }
    }
}

// Devices that each show up once, on days one after the other, as a host's many virtual sinks
// and borrowed headsets do.
std::vector<OutputDevice> oneDeviceADay(DeviceRegistry& registry, int from, int count,
                                        std::int64_t& today) {
    std::vector<OutputDevice> seen;
    for (int i = from; i < from + count; ++i) {
        // Set before update, as the registry's clock reads this variable. The steps are one
        // minute, so 201 devices span 200 minutes, far below 90 days, and it is their count that
        // makes devices go, not their age.
        today = kStart + i * 60;
        seen.push_back({"sink." + std::to_string(i), "Card " + std::to_string(i)});
        registry.update({seen.back()});
    }
    return seen;
}

TEST_F(NumberFile, BeyondTheBoundTheDeviceUnseenLongestGoesAndNumbersStayWithin128) {
    std::int64_t today = kStart;
    DeviceRegistry registry(file_, [&] { return today; });
    oneDeviceADay(registry, 0, 101, today);
    // 101 devices: the first one, unseen longest, is forgotten.
    EXPECT_FALSE(registry.find(2));
    EXPECT_EQ(registry.find(3)->device.description, "Card 1");
    EXPECT_EQ(registry.find(102)->device.description, "Card 100");
    // Counting on would bring the last device to 202. Device 126 would reach 128, so those after
    // it need numbers that others have given up.
    oneDeviceADay(registry, 101, 100, today);
    for (std::uint32_t number = 0; number <= 200; ++number) {
        if (const auto entry = registry.find(number)) {
            EXPECT_GE(number, 2u);
            EXPECT_LE(number, 128u);
        }
    }
    // The next run reads back the same numbers.
    DeviceRegistry next(file_, [&] { return today; });
    for (std::uint32_t number = 2; number <= 128; ++number) {
        // There is no update on next: the numbers are known as soon as it is built. The device is
        // compared, but not whether it is present.
        const auto a = registry.find(number);
        const auto b = next.find(number);
        ASSERT_EQ(bool(a), bool(b)) << number;
        if (a) {
            EXPECT_EQ(a->device, b->device) << number;
        }
    }
}

TEST_F(NumberFile, ADamagedFileLosesOnlyWhatItNoLongerSays) {
    std::filesystem::create_directories(file_.parent_path());
    const std::string now = std::to_string(kStart);
    // A line holds number, last seen time, identifier and description, separated by tabs. Number 3
    // with sink.b, 6 and 7 are kept, 7 even without its line break. The other lines are bad in one
    // way each, such as a time that is no number or a second use of number 3 or of sink.b. The
    // stream is a temporary, so the file is closed before the registry reads it.
    std::ofstream(file_) << "audiolib device numbers 1\n"
                         << "next 9\n"
                         << "3\t" << now << "\tsink.b\tSpeakers B\n"
                         << "garbage line\n"
                         << "4\tsoon\tsink.x\tSpeakers X\n"
                         << "129\t" << now << "\tsink.y\tToo high\n"
                         << "3\t" << now << "\tsink.z\tSame number\n"
                         << "5\t" << now << "\tsink.b\tSame id\n"
                         << "6\t" << now << "\tsink.c\tSpeakers C\n"
                         << "7\t" << now << "\tsink.e\tcut sho";
    DeviceRegistry registry(file_, [] { return kStart; });
    registry.update({kA});
    EXPECT_EQ(registry.find(3)->device.description, "Speakers B");
    EXPECT_EQ(registry.find(6)->device.description, "Speakers C");
    EXPECT_EQ(registry.find(7)->device.description, "cut sho");
    // 4 and 5 stand only in bad lines, and 8 is below the next number but in no line. The new
    // device gets none of them, but 9.
    for (const std::uint32_t number : {4u, 5u, 8u}) {
        EXPECT_FALSE(registry.find(number)) << number;
    }
    EXPECT_EQ(registry.find(9)->device.description, "Speakers A") << "a number never given";

    // Without the right first line nothing in the file counts, and numbering starts again at 2.
    for (const char* text : {"", "not the format\n3\t1\tsink.b\tB\n", "\xef\xbb\xbf"}) {
        std::ofstream(file_, std::ios::trunc) << text;
        DeviceRegistry fresh(file_, [] { return kStart; });
        fresh.update({kA});
        EXPECT_EQ(fresh.find(2)->device.description, "Speakers A") << text;
    }
}

TEST_F(NumberFile, TextsWithTabsLineBreaksAndBackslashesComeBackAsTheyWere) {
    // The description ends in a backslash and the letter t, which must not come back as a real tab
    // like the one earlier in it.
    const OutputDevice odd{"sink\t.\\x\n", "Tab\there\\ and\nthere \\t"};
    {
        DeviceRegistry registry(file_, [] { return kStart; });
        registry.update({kA, odd});
    }
    DeviceRegistry registry(file_, [] { return kStart; });
    // Read before any update, so the device comes from the file alone.
    EXPECT_EQ(registry.find(3)->device, odd);
    registry.update({odd});
    EXPECT_TRUE(registry.find(3)->present);
}

// The file is replaced, never written in place, and only when what it says changes.
TEST_F(NumberFile, TheFileIsReplacedWholeAndOnlyWhenItsContentChanges) {
    std::int64_t today = kStart;
    DeviceRegistry registry(file_, [&] { return today; });
    registry.update({kA, kB});
    struct stat first {};
    ASSERT_EQ(stat(file_.c_str(), &first), 0);
    EXPECT_EQ(first.st_mode & 0777, 0600u);
    struct stat folder {};
    ASSERT_EQ(stat(file_.parent_path().c_str(), &folder), 0);
    EXPECT_EQ(folder.st_mode & 0777, 0700u);

    today += 3600;
    // Order and presence are not kept in the file, and a last seen time one hour newer is not
    // enough to write it again.
    registry.update({kB, kA});
    registry.update({kA});
    struct stat same {};
    ASSERT_EQ(stat(file_.c_str(), &same), 0);
    EXPECT_EQ(same.st_ino, first.st_ino) << "nothing new: not written";

    registry.update({kA, kC});
    struct stat replaced {};
    ASSERT_EQ(stat(file_.c_str(), &replaced), 0);
    EXPECT_NE(replaced.st_ino, first.st_ino);
    for (const auto& entry : std::filesystem::directory_iterator(file_.parent_path())) {
        EXPECT_EQ(entry.path(), file_) << "no temporary file left";
    }
}

TEST_F(NumberFile, AFileThatCannotBeWrittenLeavesThisRunsNumbers) {
    // A plain file where the folder should be.
    std::filesystem::create_directories(file_.parent_path().parent_path());
    // The folder cannot be made, so the numbers live in memory only; A is still known as 2 after
    // the update that no longer lists it.
    std::ofstream(file_.parent_path()) << "in the way";
    DeviceRegistry registry(file_, [] { return kStart; });
    registry.update({kA, kB});
    registry.update({kB});
    EXPECT_EQ(registry.find(2)->device.description, "Speakers A");
    EXPECT_TRUE(registry.find(3)->present);
}

TEST(UserDeviceNumberFile, LiesInTheUsersStateFolder) {
    struct Case {
        const char* state;
        const char* home;
        const char* expected;
    };
    const Case cases[] = {
        {"/x/state", "/home/u", "/x/state/audiolib/device-numbers"},
        {nullptr, "/home/u", "/home/u/.local/state/audiolib/device-numbers"},
        {"relative/state", "/home/u", "/home/u/.local/state/audiolib/device-numbers"},
        {"", "/home/u", "/home/u/.local/state/audiolib/device-numbers"},
    };
    const char* savedState = std::getenv("XDG_STATE_HOME");
    // Copied, because setenv may make the pointer from getenv invalid. Afterwards savedState only
    // tells whether the variable was set.
    const std::string keptState = savedState ? savedState : "";
    const std::string keptHome = std::getenv("HOME") ? std::getenv("HOME") : "";
    for (const Case& c : cases) {
        SCOPED_TRACE(c.expected);
        if (c.state) {
            setenv("XDG_STATE_HOME", c.state, 1);
        } else {
            unsetenv("XDG_STATE_HOME");
        }
        setenv("HOME", c.home, 1);
        // EXPECT and not ASSERT, so that a mismatch still lets the test go on to restore the
        // environment, which the whole process shares.
        EXPECT_EQ(UserDeviceNumberFile(), std::filesystem::path(c.expected));
    }
    savedState ? setenv("XDG_STATE_HOME", keptState.c_str(), 1) : unsetenv("XDG_STATE_HOME");
    setenv("HOME", keptHome.c_str(), 1);
}

} // namespace
} // namespace audiolib
