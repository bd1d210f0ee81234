#include "app/remote_link.h"

#include "app/main_window.h"
#include "assets/clip_catalogue.h"
#include "remote/clip_seconds.h"
#include "remote/page_address_file.h"
#include "remote/remote_service.h"
#include "toolkit/combo_box.h"
#include "toolkit/skin_button.h"
#include "toolkit/slider.h"
#include "toolkit/tab_control.h"

#include <QPushButton>

namespace {

constexpr int kSoundPages = 3;

BoardState windowState(const BoardControls& controls) {
    BoardState state;
    state.volume = controls.volume->position();
    state.selection = controls.deviceList->selection();
    for (int i = 0; i < controls.deviceList->count(); ++i)
        state.devices.push_back({controls.deviceList->itemValue(i),
                                 controls.deviceList->itemText(i),
                                 controls.deviceList->itemAvailable(i)});
    return state;
}

BoardActions windowActions(const BoardControls& controls) {
    return {
        [&controls](int button) { controls.soundButtons.at(std::size_t(button) - 1)->click(); },
        [&controls] { controls.stopButton->click(); },
        // As the user moves the slider: the position, then the slider's own event.
        [&controls](int position) {
            controls.volume->setPosition(position);
            Q_EMIT controls.volume->positionChanged();
        },
        [&controls](int position) {
            controls.deviceList->setSelection(position);
            Q_EMIT controls.deviceList->itemSelected();
        },
        [&controls] { return windowState(controls); },
    };
}

RemoteSetup setupOf(const BoardControls& controls, const QStringList& arguments,
                    const std::filesystem::path& settingsFile) {
    RemoteSetup setup{windowActions(controls), {}, {}, RemoteOptionsOf(arguments, settingsFile)};
    for (int page = 0; page < kSoundPages; ++page)
        setup.pageTitles.push_back(controls.tabs->pageCaption(page));
    for (const ClipEntry& entry : ClipCatalogue())
        setup.buttons.push_back({entry.button, entry.page, QString::fromUtf8(entry.caption)});
    return setup;
}

} // namespace

std::shared_ptr<void> StartRemote(MainWindow& window, const QStringList& arguments,
                                  const std::filesystem::path& settingsFile) {
    const BoardControls& controls = window.controls();
    RemoteSetup setup = setupOf(controls, arguments, settingsFile);
    if (!setup.options.page)
        return nullptr;
    auto service = std::make_shared<RemoteService>(std::move(setup));
    if (service->port() == 0)
        return nullptr;

    RemoteService* remote = service.get();
    for (const ClipEntry& entry : ClipCatalogue())
        QObject::connect(controls.soundButtons.at(std::size_t(entry.button) - 1),
                         &QPushButton::clicked, &window,
                         [remote, &entry, seconds = ClipSeconds(entry.clip.bytes())] {
                             remote->clipStarted(entry.button, seconds);
                         });
    QObject::connect(controls.stopButton, &SkinButton::clicked, &window,
                     [remote] { remote->clipStopped(); });
    // A pick closes the output under the clip.
    QObject::connect(controls.deviceList, &ComboBox::itemSelected, &window,
                     [remote] { remote->clipStopped(); });
    QObject::connect(controls.volume, &QSlider::valueChanged, &window,
                     [remote] { remote->stateChanged(); });
    QObject::connect(controls.deviceList, &QComboBox::currentIndexChanged, &window,
                     [remote] { remote->stateChanged(); });
    // The list follows the cards as they come and go.
    QAbstractItemModel* devices = controls.deviceList->model();
    for (const auto changed : {&QAbstractItemModel::rowsInserted, &QAbstractItemModel::rowsRemoved})
        QObject::connect(devices, changed, &window, [remote] { remote->stateChanged(); });
    QObject::connect(devices, &QAbstractItemModel::dataChanged, &window,
                     [remote] { remote->stateChanged(); });
    return service;
}

int PrintRemotePlace() {
    return PrintPageAddress();
}
