#include "platform/display_session.h"

#include <QString>

#ifndef _WIN32
#include <chrono>
#include <future>
#include <memory>
#include <sys/socket.h>
#include <sys/un.h>
#include <thread>
#include <unistd.h>
#endif

DisplaySession CurrentDisplaySession() {
    if (!qEnvironmentVariableIsEmpty("WAYLAND_DISPLAY") ||
        qEnvironmentVariable("XDG_SESSION_TYPE") == QLatin1String("wayland"))
        return DisplaySession::Wayland;
    if (!qEnvironmentVariableIsEmpty("DISPLAY"))
        return DisplaySession::X11;
    return DisplaySession::None;
}

#ifndef _WIN32

// Below every use of DisplaySession::None: Xlib's headers make None a macro.
#include <X11/Xlib.h>

namespace {

// Longer than any X server at work takes to greet a client, even on a loaded machine.
constexpr std::chrono::seconds kGreetingWait{5};

// Whether the X server of DISPLAY greets a connection in time. The attempt runs on a thread of
// its own, left behind when it takes too long: a stopped server never answers, and the process
// ends soon after anyway.
bool XServerAnswers() {
    auto answered = std::make_shared<std::promise<bool>>();
    std::future<bool> answer = answered->get_future();
    std::thread([answered] {
        Display* display = XOpenDisplay(nullptr);
        if (display)
            XCloseDisplay(display);
        answered->set_value(display != nullptr);
    }).detach();
    return answer.wait_for(kGreetingWait) == std::future_status::ready && answer.get();
}

// Whether the compositor's socket takes a connection: its name is a path, or a name in the
// runtime directory.
bool WaylandCompositorAnswers(const QString& name) {
    const QString path = name.startsWith(QLatin1Char('/'))
                             ? name
                             : qEnvironmentVariable("XDG_RUNTIME_DIR") + QLatin1Char('/') + name;
    const QByteArray bytes = path.toLocal8Bit();
    sockaddr_un address{};
    if (bytes.size() >= qsizetype(sizeof address.sun_path))
        return false;
    address.sun_family = AF_UNIX;
    std::copy(bytes.begin(), bytes.end(), address.sun_path);
    const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0)
        return false;
    const bool connected =
        ::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
    ::close(fd);
    return connected;
}

} // namespace

std::string WhyNoDisplayAnswers() {
    const QString x = qEnvironmentVariable("DISPLAY");
    // A Wayland session that names no display has the compositors' first one.
    QString wayland = qEnvironmentVariable("WAYLAND_DISPLAY");
    if (wayland.isEmpty() && CurrentDisplaySession() == DisplaySession::Wayland)
        wayland = QStringLiteral("wayland-0");
    if (x.isEmpty() && wayland.isEmpty())
        return "DISPLAY is not set and no Wayland session is running";
    if ((!wayland.isEmpty() && WaylandCompositorAnswers(wayland)) ||
        (!x.isEmpty() && XServerAnswers()))
        return {};
    QString why;
    if (!x.isEmpty())
        why = QStringLiteral("the X display %1 (DISPLAY) does not answer").arg(x);
    if (!wayland.isEmpty())
        why +=
            (why.isEmpty() ? QString() : QStringLiteral(" and ")) +
            QStringLiteral("the Wayland display %1 (WAYLAND_DISPLAY) does not answer").arg(wayland);
    return why.toStdString();
}

#endif
