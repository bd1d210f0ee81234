#include "platform/gui_hand_off.h"

#include <QCoreApplication>
#include <mutex>

namespace {

// Worker threads outlive the application object: a bounce or a key press may still be handing
// over while the program ends. The application is found once, by the first hand-off, and
// forgotten for good when it is being destroyed, so nothing is queued on an application that is
// going, and its pointer is never read again once it is.
struct Watch {
    std::mutex mutex;
    QCoreApplication* application = nullptr;
    bool ended = false;
};
Watch& watch() {
    static Watch* const instance = new Watch; // never destroyed: detached threads may use it
    return *instance;
}

// Runs from the application's destructor, before the object goes.
void applicationEnding() {
    std::lock_guard lock(watch().mutex);
    watch().application = nullptr;
    watch().ended = true;
}

void queueOnGuiThread(GuiRoutine routine) {
    Watch& w = watch();
    std::lock_guard lock(w.mutex);
    if (w.ended)
        return;
    if (!w.application) {
        w.application = QCoreApplication::instance();
        if (!w.application)
            return;
        qAddPostRoutine(&applicationEnding);
    }
    QMetaObject::invokeMethod(w.application, routine, Qt::QueuedConnection);
}

} // namespace

constinit Replaceable<GuiHandOff> guiHandOff{&queueOnGuiThread};

void handToGuiThread(GuiRoutine routine) {
    guiHandOff.get()(routine);
}
