#pragma once

#include "playback/background_saver.h"
#include "playback/output_device_selector.h"

#include <QObject>
#include <QTimer>
#include <vector>

class ComboBox;

// Keeps 组合框1 in step with the devices as they come and go while the board runs: a card
// plugged in is added, one unplugged is greyed, one back is shown as usual. The library is asked
// when the list is about to drop, when the window is shown again and every kLookEveryMs while it
// is shown; never while it is hidden. It is asked on a thread of the follower's own, since a
// sound server that does not answer holds each call up for a while, and the list changes on the
// GUI thread only when an answer differs from the one before.
class DeviceListFollower : public QObject {
    Q_OBJECT
public:
    static constexpr int kLookEveryMs = 2000;

    // Made a child of `list`, and goes with it.
    explicit DeviceListFollower(ComboBox& list);

    // Asks the library again; a look that has not started yet is replaced by this one.
    void look();

    // Whether the library is asked every kLookEveryMs: while the list can be seen.
    bool looksOnATimer() const { return lookAgain_.isActive(); }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void answered(const std::vector<DeviceListItem>& items);

    ComboBox& list_;
    QTimer lookAgain_;
    bool hidden_ = false;                    // hidden since it was last shown
    std::vector<DeviceListItem> lastAnswer_; // on the looks' thread only
    // Last, so that it goes first: a look still running ends before the rest of the follower.
    BackgroundSaver looks_;
};
