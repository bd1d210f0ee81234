/*
 * Checks how the device chooser keeps up with the audio library, which a fake replaces so devices
 * can be added, renamed and unplugged at will. The first tests call the fill and update functions
 * directly; the fixture instead attaches a follower to a list in a real window and lets the event
 * loop bring the changes in. The list is mostly read back as plain strings, brackets marking a
 * greyed device.
 */
#include "app/device_list.h"
#include "app/device_list_follower.h"
#include "tests/support/fake_audio_library.h"
#include "toolkit/combo_box.h"

#include <QAbstractItemView>
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QSignalSpy>
#include <QWidget>
#include <functional>
#include <gtest/gtest.h>

namespace {

// The items of a list as "name" for an available device and "(name)" for a greyed one, each with
// its value, which must be its position + 1.
std::vector<std::string> Shown(const ComboBox& list) {
    std::vector<std::string> shown;
    for (int position = 0; position < list.count(); ++position) {
        EXPECT_EQ(list.itemValue(position), position + 1);
        const std::string name = list.itemText(position).toStdString();
        shown.push_back(list.itemAvailable(position) ? name : "(" + name + ")");
    }
    return shown;
}

// Leaves out the BASS_GetDeviceInfo lookups, so an empty result means that refreshing the list
// opened or changed no device.
std::vector<AudioCall> CallsOtherThanLooks(const FakeAudioLibrary& audio) {
    std::vector<AudioCall> others;
    for (const AudioCall& call : audio.calls())
        if (call.function != "BASS_GetDeviceInfo")
            others.push_back(call);
    return others;
}

// Runs the event loop until `done` holds, for up to 5 s.
bool RunUntil(const std::function<bool()>& done) {
    QElapsedTimer waited;
    waited.start();
    // Each pass waits at most 20 ms for an event, so the condition and the 5 s limit are looked at
    // again even when nothing happens.
    while (!done() && waited.elapsed() < 5000)
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 20);
    return done();
}

} // namespace

// The list follows the library from step to step; the selection stays on its item and nothing
// reaches the library but the looks.
TEST(DeviceList, FollowsTheDevicesAsTheyComeAndGoWithoutMovingTheSelection) {
    struct Step {
        const char* what;
        std::vector<std::string> devices;
        std::set<std::uint32_t> gone;
        std::vector<std::string> shown;
    };
    // The steps build on one another through the same list. Numbers in gone are device numbers,
    // position + 1, so {2, 4} greys A and C. In the last step the library knows only two devices,
    // and (B 2) and (C) can come only from the names the list kept.
    const Step steps[] = {
        {"at start, the saved card unplugged", {"Default", "A", "B"}, {3}, {"Default", "A", "(B)"}},
        {"the saved card back", {"Default", "A", "B"}, {}, {"Default", "A", "B"}},
        {"a card plugged in goes at the end",
         {"Default", "A", "B", "C"},
         {},
         {"Default", "A", "B", "C"}},
        {"two cards unplugged", {"Default", "A", "B", "C"}, {2, 4}, {"Default", "(A)", "B", "(C)"}},
        {"a card renamed", {"Default", "A", "B 2", "C"}, {2, 4}, {"Default", "(A)", "B 2", "(C)"}},
        {"devices the library no longer knows keep their places, greyed",
         {"Default", "A"},
         {},
         {"Default", "A", "(B 2)", "(C)"}},
    };
    FakeAudioLibrary audio;
    ComboBox list;
    QSignalSpy picks(&list, &ComboBox::itemSelected);
    bool filled = false;
    for (const Step& step : steps) {
        SCOPED_TRACE(step.what);
        audio.setDevices(step.devices);
        audio.setGoneDevices(step.gone);
        if (!filled) {
            FillDeviceList(list);
            // Position 2 is B, device 3, which is greyed at this point: an unavailable item can
            // still be the selected one.
            list.setSelection(2);
            filled = true;
        } else {
            // The list's own count is passed, 4 in the last step, where the library has just 2
            // devices.
            UpdateDeviceList(list, DeviceListItemsFor(list.count()));
        }
        EXPECT_EQ(Shown(list), step.shown);
        EXPECT_EQ(list.selection(), 2);
        EXPECT_EQ(list.currentText(), list.itemText(2));
    }
    EXPECT_EQ(picks.count(), 0);
    EXPECT_EQ(CallsOtherThanLooks(audio), std::vector<AudioCall>{});
}

TEST(DeviceList, NoSelectionStaysNoneAndKeepsItsText) {
    FakeAudioLibrary audio;
    audio.setDevices({"Default", "A"});
    ComboBox list;
    FillDeviceList(list);
    list.setSelection(-1); // the saved value named no device
    audio.setDevices({"Default", "A", "B"});
    UpdateDeviceList(list, DeviceListItemsFor(list.count()));
    EXPECT_EQ(Shown(list), (std::vector<std::string>{"Default", "A", "B"}));
    EXPECT_EQ(list.selection(), -1);
    EXPECT_EQ(list.currentText(), QString());
}

// A board with its chooser followed, in a window of its own.
class DeviceListFollowerTest : public testing::Test {
protected:
    void SetUp() override {
        audio.setDevices({"Default", "A", "B"});
        audio.setGoneDevices({3});
        FillDeviceList(*list);
        list->setSelection(2);
        window.show();
    }

    // Declared first and so destroyed last: the window, and the list it owns, go while the fake
    // library is still there.
    FakeAudioLibrary audio;
    QWidget window;
    ComboBox* list = new ComboBox(&window);
    DeviceListFollower* follower = new DeviceListFollower(*list);
};

TEST_F(DeviceListFollowerTest, TheListOpenedShowsTheDevicesAsTheyAreNow) {
    audio.setGoneDevices({});
    audio.setDevices({"Default", "A", "B", "C"});
    list->showPopup();
    // The update arrives through the event loop, so the test waits for the fourth item rather than
    // reading the list at once.
    EXPECT_TRUE(RunUntil([&] { return list->count() == 4; }));
    EXPECT_EQ(Shown(*list), (std::vector<std::string>{"Default", "A", "B", "C"}));
    EXPECT_EQ(list->selection(), 2);
    EXPECT_TRUE(list->view()->isVisible()) << "the list stays open";
    list->hidePopup();
    EXPECT_EQ(CallsOtherThanLooks(audio), std::vector<AudioCall>{});
}

TEST_F(DeviceListFollowerTest, HiddenItLooksNoMoreAndShownAgainItLooksAtOnce) {
    EXPECT_TRUE(follower->looksOnATimer());
    window.hide();
    EXPECT_FALSE(follower->looksOnATimer());
    audio.setGoneDevices({});
    // Forgets the lookups made so far, so the check at the end sees only those made since.
    audio.clearCalls();
    window.show();
    EXPECT_TRUE(follower->looksOnATimer());
    EXPECT_TRUE(RunUntil([&] { return list->itemAvailable(2); }))
        << "the card back, no longer grey";
    EXPECT_FALSE(audio.calls().empty());
}
