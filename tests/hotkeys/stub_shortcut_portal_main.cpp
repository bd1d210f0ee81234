// The stub global-shortcut service as a process of its own on the session bus it is given
// (DBUS_SESSION_BUS_ADDRESS), for tests of the real program. The one argument says how it
// answers: grant (the default) or without-interface. It prints "ready" once it owns the name.
#include "tests/hotkeys/stub_shortcut_portal.h"

#include <QCoreApplication>
#include <cstdio>

int main(int argc, char** argv) {
    QCoreApplication application(argc, argv);
    const bool withoutInterface =
        argc > 1 && QLatin1String(argv[1]) == QLatin1String("without-interface");
    StubShortcutPortal portal(QDBusConnection::sessionBus(),
                              withoutInterface ? StubShortcutPortal::Answer::WithoutInterface
                                               : StubShortcutPortal::Answer::Grant);
    if (!portal.start()) {
        std::fputs("stub_shortcut_portal: the portal's name or object is taken\n", stderr);
        return 1;
    }
    std::puts("ready");
    std::fflush(stdout);
    return QCoreApplication::exec();
}
