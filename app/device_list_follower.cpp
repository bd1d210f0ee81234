#include "app/device_list_follower.h"

#include "app/device_list.h"
#include "toolkit/combo_box.h"

#include <QAbstractItemView>
#include <QEvent>
#include <utility>

DeviceListFollower::DeviceListFollower(ComboBox& list)
    : QObject(&list)
    , list_(list) {
    lookAgain_.setInterval(kLookEveryMs);
    connect(&lookAgain_, &QTimer::timeout, this, &DeviceListFollower::look);
    connect(&list_, &ComboBox::popupAboutToShow, this, &DeviceListFollower::look);
    // The list is seen exactly when the window is, minimised aside, and is told of both.
    list_.installEventFilter(this);
}

void DeviceListFollower::look() {
    looks_.save([this, listed = list_.count()] {
        std::vector<DeviceListItem> items = DeviceListItemsFor(listed);
        if (items == lastAnswer_)
            return;
        lastAnswer_ = items;
        // Queued on the follower: dropped if it has gone by then.
        QMetaObject::invokeMethod(
            this, [this, items = std::move(items)] { answered(items); }, Qt::QueuedConnection);
    });
}

void DeviceListFollower::answered(const std::vector<DeviceListItem>& items) {
    const int before = list_.count();
    UpdateDeviceList(list_, items);
    // An open list made room for the items it has gained.
    if (list_.count() != before && list_.view()->isVisible())
        list_.showPopup();
}

bool DeviceListFollower::eventFilter(QObject* watched, QEvent* event) {
    if (watched == &list_) {
        if (event->type() == QEvent::Show) {
            if (std::exchange(hidden_, false))
                look();
            lookAgain_.start();
        } else if (event->type() == QEvent::Hide) {
            lookAgain_.stop();
            hidden_ = true;
        }
    }
    return false;
}
