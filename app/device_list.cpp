/*
 * Brings the drop-down list in step with the library's devices, matching by position and device
 * value and not by name. Entries that no item matched are greyed instead of removed, which keeps
 * the positions of the others valid.
 */
#include "app/device_list.h"

#include "toolkit/combo_box.h"

void FillDeviceList(ComboBox& list) {
    UpdateDeviceList(list, DeviceListItems());
}

void UpdateDeviceList(ComboBox& list, const std::vector<DeviceListItem>& items) {
    // Sized before anything is inserted, so the last loop looks only at entries that were there at
    // the start.
    std::vector<bool> known(std::size_t(list.count()), false);
    for (const DeviceListItem& item : items) {
        const QString name = QString::fromStdString(item.name);
        if (item.position < list.count()) {
            // Another device's value at this position: the entry stays unmarked and is greyed
            // below.
            if (list.itemValue(item.position) != item.device)
                continue;
            known[std::size_t(item.position)] = true;
            if (list.itemText(item.position) != name)
                list.setItemText(item.position, name);
        } else if (!list.insertItemAt(item.position, name, item.device)) {
            continue;
        }
        if (list.itemAvailable(item.position) != item.available)
            list.setItemAvailable(item.position, item.available);
    }
    for (std::size_t position = 0; position < known.size(); ++position)
        if (!known[position] && list.itemAvailable(int(position)))
            list.setItemAvailable(int(position), false);
}
