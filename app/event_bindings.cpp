#include "app/event_bindings.h"

#include "app/main_window.h"
#include "app/program_entry.h"
#include "assets/clip_catalogue.h"
#include "hotkeys/visibility_toggle.h"
#include "playback/output_device_selector.h"
#include "playback/playback_controller.h"
#include "toolkit/combo_box.h"
#include "toolkit/skin_button.h"
#include "toolkit/slider.h"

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
                     [slider] { ApplySliderVolume(*slider); });
    auto* devices = window.control<ComboBox>(QStringLiteral("组合框1"));
    QObject::connect(devices, &ComboBox::itemSelected, &window, [devices, &window] {
        OnDeviceSelected(*devices, WindowHandle(window), SettingsFilePath());
    });
}
