/*
 * Connects the window's controls to the playback, visibility, device and promo code in one pass.
 * The window is the context of these connections, so they end with it, and the handlers keep
 * pointers to controls that were found as the window was built. Call it once for a window: a
 * second call would connect the signals again and run the handlers twice for one event.
 */
#include "app/event_bindings.h"

#include "app/device_list_follower.h"
#include "app/main_window.h"
#include "app/program_entry.h"
#include "app/promo_controls.h"
#include "assets/clip_catalogue.h"
#include "assets/maker_info.h"
#include "hotkeys/visibility_toggle.h"
#include "playback/output_device_selector.h"
#include "playback/playback_controller.h"
#include "promo/banner_pacer.h"
#include "promo/link_opener.h"
#include "toolkit/combo_box.h"
#include "toolkit/label.h"
#include "toolkit/picture_box.h"
#include "toolkit/skin_button.h"
#include "toolkit/slider.h"

#include <QPushButton>

void BindEvents(MainWindow& window, const std::filesystem::path& settingsFile,
                BackgroundSaver& saver) {
    const BoardControls& controls = window.controls();
    QObject::connect(&window, &MainWindow::closeQuery, &window, &OnMainWindowCanClose);
    QObject::connect(controls.hideButton, &QPushButton::clicked, &window,
                     [] { VisibilityToggle(); });

    // The lambda keeps a reference to the entry, so the catalogue's entries must stay in place as
    // long as the window can be clicked. Button 7 is element 6 of the array.
    for (const ClipEntry& entry : ClipCatalogue()) {
        QPushButton* button = controls.soundButtons.at(std::size_t(entry.button) - 1);
        QObject::connect(button, &QPushButton::clicked, &window,
                         [&entry] { PlayClip(entry.clip); });
    }
    QObject::connect(controls.stopButton, &SkinButton::clicked, &window, [] { StopPlayback(); });
    QObject::connect(controls.volume, &Slider::positionChanged, &window,
                     [slider = controls.volume] { ApplySliderVolume(slider->position()); });
    // The path is copied, as the caller's own may be gone by the time a device is picked, while
    // the saver is held by reference. The handler gets the item's value, which is the device's
    // number, not its position in the list.
    QObject::connect(controls.deviceList, &ComboBox::itemSelected, &window,
                     [devices = controls.deviceList, &window, settingsFile, &saver] {
                         OnDeviceSelected(devices->itemValue(devices->selection()),
                                          WindowHandle(window), settingsFile, &saver);
                     });
    // The follower makes itself a child of the list, so no pointer to it is kept here.
    new DeviceListFollower(*controls.deviceList);

    // The banner ticks, kept still while the window is hidden.
    new BannerPacer(BannersOf(window), &window);

    // The handlers below capture this by copy, as the local is gone when the mouse moves.
    const HoverZoomStrip::Pictures gallery = GalleryOf(window);
    for (std::size_t i = 0; i < gallery.size(); ++i)
        QObject::connect(controls.gallery[i], &PictureBox::mouseMoved, &window,
                         [gallery, i] { HoverZoomStrip::OnPictureMouseMove(gallery, i); });
    QObject::connect(&window, &MainWindow::surfaceMouseMoved, &window,
                     [gallery] { HoverZoomStrip::OnWindowMouseMove(gallery); });

    // The badge and the label over it share this handler, so a press counts whichever of the two
    // receives it.
    const auto openChatLink = [chatLink = controls.chatLink] {
        LinkOpener::OpenChatLink(*chatLink);
    };
    QObject::connect(controls.chatBadge, &PictureBox::leftPressed, &window, openChatLink);
    QObject::connect(controls.chatBadgeArea, &Label::leftPressed, &window, openChatLink);
    for (SkinButton* button : controls.webSiteButtons)
        QObject::connect(button, &SkinButton::clicked, &window,
                         [] { LinkOpener::OpenWebSites(maker::kWebPage, maker::kPortalPage); });
}
