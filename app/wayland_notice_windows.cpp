#include "app/wayland_notice.h"

// A Windows desktop is never a Wayland one: the key poller sees F6 in every program there.
void BindF6OnWayland(MainWindow&) {}
