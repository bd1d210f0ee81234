// The stub global-shortcut service as a process of its own on the session bus it is given
// (DBUS_SESSION_BUS_ADDRESS), for tests of the real program. The one argument says how it
// answers: grant (the default), refuse (the user says no) or without-interface. It prints "ready"
// once it owns the name.
#include "tests/hotkeys/stub_shortcut_portal.h"

#include <QCoreApplication>
#include <cstdio>

int main(int argc, char** argv) {
    QCoreApplication application(argc, argv);
    const QLatin1String how(argc > 1 ? argv[1] : "grant");
    const auto answer = how == QLatin1String("without-interface")
                            ? StubShortcutPortal::Answer::WithoutInterface
                        : how == QLatin1String("refuse") ? StubShortcutPortal::Answer::RefuseBind
                                                         : StubShortcutPortal::Answer::Grant;
    StubShortcutPortal portal(QDBusConnection::sessionBus(), answer);
    if (!portal.start()) {
        std::fputs("stub_shortcut_portal: the portal's name or object is taken\n", stderr);
        return 1;
    }
    std::puts("ready");
    std::fflush(stdout);
    return QCoreApplication::exec();
}
