#include "app/event_bindings.h"

#include "app/main_window.h"
#include "app/program_entry.h"
#include "hotkeys/visibility_toggle.h"

#include <QPushButton>

void BindEvents(MainWindow& window) {
    QObject::connect(&window, &MainWindow::closeQuery, &window, &OnMainWindowCanClose);
    QObject::connect(window.control<QPushButton>(QStringLiteral("按钮91")), &QPushButton::clicked,
                     &window, [] { VisibilityToggle(); });
}
