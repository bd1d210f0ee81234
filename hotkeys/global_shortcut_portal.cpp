#include "hotkeys/global_shortcut_portal.h"

#include "hotkeys/portal_shortcut.h"

#include <QDBusMessage>
#include <QDBusObjectPath>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QRandomGenerator>
#include <QTimer>
#include <chrono>

namespace {

const QString kService = QStringLiteral("org.freedesktop.portal.Desktop");
const QString kObject = QStringLiteral("/org/freedesktop/portal/desktop");
const QString kShortcuts = QStringLiteral("org.freedesktop.portal.GlobalShortcuts");
const QString kRequest = QStringLiteral("org.freedesktop.portal.Request");
const QString kRegistry = QStringLiteral("org.freedesktop.host.portal.Registry");
const QString kProperties = QStringLiteral("org.freedesktop.DBus.Properties");
constexpr uint kResponseSuccess = 0;
// How long a service that ended is given to come back by itself before the bus is asked to
// start it.
constexpr std::chrono::milliseconds kRestartGrace{1000};

// The session handle comes as a string from most services (the interface's documented
// mistake) and as an object path from some.
QString PathIn(const QVariant& value) {
    if (value.metaType() == QMetaType::fromType<QDBusObjectPath>())
        return value.value<QDBusObjectPath>().path();
    return value.toString();
}

PortalShortcutList ShortcutsIn(const QVariant& value) {
    if (value.metaType() == QMetaType::fromType<QDBusArgument>())
        return qdbus_cast<PortalShortcutList>(value.value<QDBusArgument>());
    return value.value<PortalShortcutList>();
}

} // namespace

GlobalShortcutPortal::GlobalShortcutPortal(const QDBusConnection& bus, const QString& appId,
                                           Shortcut shortcut, QObject* parent)
    : QObject(parent)
    , bus_(bus)
    , appId_(appId)
    , shortcut_(std::move(shortcut))
    , serviceWatcher_(kService, bus, QDBusServiceWatcher::WatchForOwnerChange) {
    RegisterPortalShortcutTypes();
    // The session and its shortcut end with the service; a service that starts (again) is asked
    // afresh.
    connect(&serviceWatcher_, &QDBusServiceWatcher::serviceOwnerChanged, this,
            [this](const QString&, const QString&, const QString& newOwner) {
                const bool wasBound = bound_;
                forgetSession();
                if (!newOwner.isEmpty())
                    bind();
                else if (wasBound)
                    bindAfterServiceEnded();
            });
}

void GlobalShortcutPortal::bindAfterServiceEnded() {
    // A service that ended (crashed, or stopped for an upgrade) is started again by the bus only
    // when a program calls it: left alone, the shortcut would stay dead until some other program
    // happened to use the portal. Once a restart already under way has had time to come back,
    // binding again starts the service where it has not. Only a bound shortcut is asked for
    // again, so a service that ends while binding is not started over and over.
    QTimer::singleShot(kRestartGrace, this, [this, at = attempt_] {
        if (at == attempt_ && serviceOwner_.isEmpty())
            bind();
    });
}

void GlobalShortcutPortal::bind() {
    ++attempt_;
    stopListening();
    forgetSession();
    if (!bus_.isConnected()) {
        QMetaObject::invokeMethod(
            this, [this] { Q_EMIT unavailable(Unavailable::NoService); }, Qt::QueuedConnection);
        return;
    }
    // Presses are listened for from any sender and the sender checked on arrival: Qt's own
    // check of a named sender can miss signals when the name's owner was looked up late.
    if (!listeningForPresses_) {
        listeningForPresses_ =
            bus_.connect(QString(), kObject, kShortcuts, QStringLiteral("Activated"), this,
                         SLOT(onActivated(QDBusMessage))) &&
            bus_.connect(QString(), kObject, kShortcuts, QStringLiteral("Deactivated"), this,
                         SLOT(onDeactivated(QDBusMessage)));
    }
    // A program outside a sandbox names itself before its first request, where the service
    // knows how (newer services); older ones answer with an error, which changes nothing.
    QDBusMessage registration =
        QDBusMessage::createMethodCall(kService, kObject, kRegistry, QStringLiteral("Register"));
    registration.setArguments({appId_, QVariantMap()});
    auto* watcher = new QDBusPendingCallWatcher(bus_.asyncCall(registration), this);
    connect(watcher, &QDBusPendingCallWatcher::finished, this, [this, watcher, at = attempt_] {
        watcher->deleteLater();
        if (at == attempt_)
            checkInterface();
    });
}

void GlobalShortcutPortal::checkInterface() {
    // A desktop without global shortcuts (GNOME 43) runs the portal service without this
    // interface.
    QDBusMessage get =
        QDBusMessage::createMethodCall(kService, kObject, kProperties, QStringLiteral("Get"));
    get.setArguments({kShortcuts, QStringLiteral("version")});
    auto* watcher = new QDBusPendingCallWatcher(bus_.asyncCall(get), this);
    connect(watcher, &QDBusPendingCallWatcher::finished, this, [this, watcher, at = attempt_] {
        watcher->deleteLater();
        if (at != attempt_)
            return;
        if (watcher->isError()) {
            fail(Unavailable::NoService);
            return;
        }
        findServiceOwner();
    });
}

void GlobalShortcutPortal::findServiceOwner() {
    // Answers and presses are taken from the service's unique bus name only. The bus is asked
    // for it: a reply's sender is not kept by every Qt version (6.8 leaves it empty), and with
    // an empty name every answer would be dropped and the shortcut never bound.
    QDBusMessage owner = QDBusMessage::createMethodCall(
        QStringLiteral("org.freedesktop.DBus"), QStringLiteral("/org/freedesktop/DBus"),
        QStringLiteral("org.freedesktop.DBus"), QStringLiteral("GetNameOwner"));
    owner.setArguments({kService});
    auto* watcher = new QDBusPendingCallWatcher(bus_.asyncCall(owner), this);
    connect(watcher, &QDBusPendingCallWatcher::finished, this, [this, watcher, at = attempt_] {
        watcher->deleteLater();
        if (at != attempt_)
            return;
        const QDBusPendingReply<QString> reply = *watcher;
        if (reply.isError() || reply.value().isEmpty()) {
            fail(Unavailable::NoService);
            return;
        }
        serviceOwner_ = reply.value();
        createSession();
    });
}

PortalShortcutList GlobalShortcutPortal::wanted() const {
    return {{shortcut_.id,
             {{QStringLiteral("description"), shortcut_.description},
              {QStringLiteral("preferred_trigger"), shortcut_.preferredTrigger}}}};
}

void GlobalShortcutPortal::createSession() {
    const QString token = newToken();
    // The shortcut goes with the session too: some services bind only what the session is
    // created with (KDE Plasma 5.27, Debian 12's, whose bind request merely opens its shortcut
    // settings), and the others pass over what they do not know.
    const QVariantMap options{{QStringLiteral("handle_token"), token},
                              {QStringLiteral("session_handle_token"), newToken()},
                              {QStringLiteral("shortcuts"), QVariant::fromValue(wanted())}};
    request(Awaiting::Session, QStringLiteral("CreateSession"), {options}, token);
}

void GlobalShortcutPortal::onSessionCreated(uint response, const QVariantMap& results) {
    session_ = PathIn(results.value(QStringLiteral("session_handle")));
    if (response != kResponseSuccess || session_.isEmpty()) {
        forgetSession();
        fail(Unavailable::Refused);
        return;
    }
    // A session that comes with the shortcut bound (granted before, or bound from the session's
    // own list) needs no bind request, which on some desktops opens a settings window at every
    // start.
    if (!takeGranted(results))
        bindShortcuts();
}

void GlobalShortcutPortal::bindShortcuts() {
    const QString token = newToken();
    request(Awaiting::Bind, QStringLiteral("BindShortcuts"),
            {QVariant::fromValue(QDBusObjectPath(session_)), QVariant::fromValue(wanted()),
             QString(), QVariantMap{{QStringLiteral("handle_token"), token}}},
            token);
}

void GlobalShortcutPortal::onShortcutsBound(const QVariantMap& results) {
    // What the answer lists is what the desktop bound, whatever its response code says: GNOME 48
    // (xdg-desktop-portal-gnome 48) answers a bind the user granted with 2, "other error", and
    // the shortcut listed, and then delivers its presses. A refusal lists nothing.
    if (!takeGranted(results))
        fail(Unavailable::Refused);
}

bool GlobalShortcutPortal::takeGranted(const QVariantMap& results) {
    for (const PortalShortcut& granted : ShortcutsIn(results.value(QStringLiteral("shortcuts"))))
        if (granted.id == shortcut_.id) {
            bound_ = true;
            Q_EMIT bound(
                granted.properties.value(QStringLiteral("trigger_description")).toString());
            return true;
        }
    return false;
}

bool GlobalShortcutPortal::isOurShortcut(const QDBusMessage& signal) const {
    // Any client of the bus may send a signal of this name: only the service that made the
    // session speaks for it.
    const QVariantList arguments = signal.arguments();
    return bound_ && signal.service() == serviceOwner_ && arguments.size() >= 2 &&
           PathIn(arguments[0]) == session_ && arguments[1].toString() == shortcut_.id;
}

void GlobalShortcutPortal::onActivated(const QDBusMessage& signal) {
    if (!isOurShortcut(signal))
        return;
    // A key held down may be reported again before its release (auto-repeat). Only a service
    // known to report releases can be trusted to end a press; with one that never does, every
    // activation is a press of its own.
    if (held_ && releasesReported_)
        return;
    held_ = true;
    Q_EMIT activated();
}

void GlobalShortcutPortal::onDeactivated(const QDBusMessage& signal) {
    if (!isOurShortcut(signal))
        return;
    held_ = false;
    releasesReported_ = true;
}

void GlobalShortcutPortal::request(Awaiting what, const QString& method,
                                   const QVariantList& arguments, const QString& token) {
    // The request object's path is the caller's unique name without its colon, dots made
    // underscores, then the token. Its Response is listened for before the call goes out, so it
    // cannot come too early.
    const QString sender = bus_.baseService().mid(1).replace(QLatin1Char('.'), QLatin1Char('_'));
    listenForResponse(what, QStringLiteral("%1/request/%2/%3").arg(kObject, sender, token));

    QDBusMessage call = QDBusMessage::createMethodCall(kService, kObject, kShortcuts, method);
    call.setArguments(arguments);
    auto* watcher = new QDBusPendingCallWatcher(bus_.asyncCall(call), this);
    connect(watcher, &QDBusPendingCallWatcher::finished, this,
            [this, watcher, what, asked = requestPath_, at = attempt_] {
                watcher->deleteLater();
                if (at != attempt_)
                    return;
                const QDBusPendingReply<QDBusObjectPath> reply = *watcher;
                if (reply.isError()) {
                    stopListening();
                    fail(Unavailable::NoService);
                    return;
                }
                // A service older than request tokens picks the path itself: listen there
                // instead, unless its answer has come already.
                const QString handle = reply.value().path();
                if (requestPath_ == asked && handle != asked)
                    listenForResponse(what, handle);
            });
}

void GlobalShortcutPortal::listenForResponse(Awaiting what, const QString& requestPath) {
    stopListening();
    // From any sender, checked on arrival, as the presses are.
    if (!bus_.connect(QString(), requestPath, kRequest, QStringLiteral("Response"), this,
                      SLOT(onResponse(QDBusMessage))))
        return;
    requestPath_ = requestPath;
    awaiting_ = what;
}

void GlobalShortcutPortal::onResponse(const QDBusMessage& signal) {
    if (signal.service() != serviceOwner_ || signal.path() != requestPath_)
        return;
    const QVariantList arguments = signal.arguments();
    const uint response = arguments.value(0).toUInt();
    const QVariantMap results = qdbus_cast<QVariantMap>(arguments.value(1));
    const Awaiting what = awaiting_;
    stopListening();
    if (what == Awaiting::Session)
        onSessionCreated(response, results);
    else if (what == Awaiting::Bind)
        onShortcutsBound(results);
}

void GlobalShortcutPortal::stopListening() {
    if (!requestPath_.isEmpty())
        bus_.disconnect(QString(), requestPath_, kRequest, QStringLiteral("Response"), this,
                        SLOT(onResponse(QDBusMessage)));
    requestPath_.clear();
    awaiting_ = Awaiting::Nothing;
}

void GlobalShortcutPortal::forgetSession() {
    session_.clear();
    serviceOwner_.clear();
    bound_ = false;
    held_ = false;
    releasesReported_ = false;
}

void GlobalShortcutPortal::fail(Unavailable why) {
    Q_EMIT unavailable(why);
}

QString GlobalShortcutPortal::newToken() {
    return QStringLiteral("soundboard%1").arg(QRandomGenerator::global()->generate());
}
