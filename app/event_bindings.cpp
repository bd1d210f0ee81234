#include "app/event_bindings.h"

#include "app/main_window.h"
#include "app/program_entry.h"
#include "app/promo_controls.h"
#include "assets/clip_catalogue.h"
#include "assets/maker_info.h"
#include "hotkeys/visibility_toggle.h"
#include "playback/output_device_selector.h"
#include "playback/playback_controller.h"
#include "promo/link_opener.h"
#include "toolkit/combo_box.h"
#include "toolkit/label.h"
#include "toolkit/picture_box.h"
#include "toolkit/skin_button.h"
#include "toolkit/slider.h"
#include "toolkit/timer.h"

#include <QPushButton>

void BindEvents(MainWindow& window) {
    QObject::connect(&window, &MainWindow::closeQuery, &window, &OnMainWindowCanClose);
    QObject::connect(window.control<QPushButton>(QStringLiteral("按钮91")), &QPushButton::clicked,
                     &window, [] { VisibilityToggle(); });

    for (const ClipEntry& entry : ClipCatalogue()) {
        auto* button = window.control<QPushButton>(QStringLiteral("按钮%1").arg(entry.button));
        QObject::connect(button, &QPushButton::clicked, &window,
                         [&entry] { PlayClip(entry.clip); });
    }
    QObject::connect(window.control<SkinButton>(QStringLiteral("超级按钮1")), &SkinButton::clicked,
                     &window, [] { StopPlayback(); });
    auto* slider = window.control<Slider>(QStringLiteral("滑块条1"));
    QObject::connect(slider, &Slider::positionChanged, &window,
                     [slider] { ApplySliderVolume(slider->position()); });
    auto* devices = window.control<ComboBox>(QStringLiteral("组合框1"));
    QObject::connect(devices, &ComboBox::itemSelected, &window, [devices, &window] {
        OnDeviceSelected(*devices, WindowHandle(window), SettingsFilePath());
    });

    QObject::connect(window.control<Timer>(QStringLiteral("时钟1")), &Timer::elapsed, &window,
                     [banners = BannersOf(window)] { BannerRotator::OnTick(banners); });

    const HoverZoomStrip::Pictures gallery = GalleryOf(window);
    for (std::size_t i = 0; i < gallery.size(); ++i)
        QObject::connect(static_cast<PictureBox*>(gallery[i]), &PictureBox::mouseMoved, &window,
                         [gallery, i] { HoverZoomStrip::OnPictureMouseMove(gallery, i); });
    QObject::connect(&window, &MainWindow::surfaceMouseMoved, &window,
                     [gallery] { HoverZoomStrip::OnWindowMouseMove(gallery); });

    const auto openChatLink = [chatLink = window.control<Label>(QStringLiteral("透明标签4"))] {
        LinkOpener::OpenChatLink(*chatLink);
    };
    QObject::connect(window.control<PictureBox>(QStringLiteral("图片框8")),
                     &PictureBox::leftPressed, &window, openChatLink);
    QObject::connect(window.control<Label>(QStringLiteral("透明标签5")), &Label::leftPressed,
                     &window, openChatLink);
    for (const char* name : {"超级按钮3", "超级按钮2"})
        QObject::connect(window.control<SkinButton>(QString::fromUtf8(name)), &SkinButton::clicked,
                         &window,
                         [] { LinkOpener::OpenWebSites(maker::kWebPage, maker::kPortalPage); });
}
