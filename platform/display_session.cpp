#include "platform/display_session.h"

#include <QString>

DisplaySession CurrentDisplaySession() {
    if (!qEnvironmentVariableIsEmpty("WAYLAND_DISPLAY") ||
        qEnvironmentVariable("XDG_SESSION_TYPE") == QLatin1String("wayland"))
        return DisplaySession::Wayland;
    if (!qEnvironmentVariableIsEmpty("DISPLAY"))
        return DisplaySession::X11;
    return DisplaySession::None;
}
