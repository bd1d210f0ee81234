/*
 * Plays the shortcut portal on a bus: calls come in through handleMessage, are queued to handle on
 * the stub's own thread, and are told apart there by interface and member. CreateSession and
 * BindShortcuts are answered in two steps, a reply naming a request path and then a Response
 * signal on that path, whose content the Answer picks. Both calls are recorded as they come, and
 * press and send fall back on the last recorded bind for their session. start has to succeed
 * before calls can arrive.
 */
#include "tests/hotkeys/stub_shortcut_portal.h"

#include <QDBusMessage>
#include <QDBusObjectPath>
#include <QDBusVariant>
#include <QDateTime>

namespace {

const QString kService = QStringLiteral("org.freedesktop.portal.Desktop");
const QString kObject = QStringLiteral("/org/freedesktop/portal/desktop");
const QString kShortcuts = QStringLiteral("org.freedesktop.portal.GlobalShortcuts");
const QString kControl = QStringLiteral("org.example.ShortcutPortalStub");
constexpr uint kCancelled = 1;
constexpr uint kOtherError = 2;

QVariantMap MapIn(const QVariant& value) {
    return qdbus_cast<QVariantMap>(value);
}

// The list arrives still marshalled, as a QDBusArgument, and is unpacked here. An absent option is
// an invalid QVariant and gives an empty list.
PortalShortcutList ShortcutsIn(const QVariant& value) {
    if (!value.isValid())
        return {};
    return qdbus_cast<PortalShortcutList>(value.value<QDBusArgument>());
}

// Every shortcut asked for, granted with its preferred trigger as the trigger, described as
// `triggerFormat` says ("%1" is the trigger).
PortalShortcutList Granted(const PortalShortcutList& wanted,
                           const QString& triggerFormat = QStringLiteral("%1")) {
    // With the format "Press %1", a preferred trigger F6 comes back as "Press F6"; with the
    // default it stays "F6".
    PortalShortcutList granted;
    for (const PortalShortcut& shortcut : wanted)
        granted << PortalShortcut{
            shortcut.id,
            {{QStringLiteral("description"),
              shortcut.properties.value(QStringLiteral("description"))},
             {QStringLiteral("trigger_description"),
              triggerFormat.arg(
                  shortcut.properties.value(QStringLiteral("preferred_trigger")).toString())}}};
    return granted;
}

} // namespace

StubShortcutPortal::StubShortcutPortal(const QDBusConnection& bus, Answer answer)
    : bus_(bus)
    , answer_(answer) {
    // Done before a message can be handled, because the handlers read and send shortcut lists.
    RegisterPortalShortcutTypes();
}

bool StubShortcutPortal::start() {
    // The object goes first, so that a caller who sees the name appear finds the object already
    // answering. When the object can't be registered, the name is not claimed.
    return bus_.registerVirtualObject(kObject, this) && bus_.registerService(kService);
}

void StubShortcutPortal::stop() {
    bus_.unregisterService(kService);
    bus_.unregisterObject(kObject);
}

QString StubShortcutPortal::introspect(const QString&) const {
    return QStringLiteral("<interface name=\"%1\"/>").arg(kShortcuts);
}

// Returning true tells Qt that the message is taken care of, so handle owes each call its reply,
// an error included. The lambda holds its own copy of the message, since it runs after this
// returns, once the stub's thread gets back to its event loop.
bool StubShortcutPortal::handleMessage(const QDBusMessage& message, const QDBusConnection&) {
    // Qt may call this on its own bus thread: the work is done on the stub's thread.
    QMetaObject::invokeMethod(
        this, [this, message] { handle(message); }, Qt::QueuedConnection);
    return true;
}

void StubShortcutPortal::handle(const QDBusMessage& message) {
    const QString interface = message.interface();
    const QString member = message.member();
    const QVariantList in = message.arguments();
    // When false, the version query, CreateSession and BindShortcuts drop through to the
    // UnknownMethod error at the end, while Register and the control calls still work.
    const bool shortcutsOffered = answer_ != Answer::WithoutInterface;

    if (interface == QLatin1String("org.freedesktop.DBus.Properties") &&
        member == QLatin1String("Get") && in.size() == 2 && shortcutsOffered &&
        in[0].toString() == kShortcuts && in[1].toString() == QLatin1String("version")) {
        bus_.send(message.createReply(QVariant::fromValue(QDBusVariant(uint(1)))));
    } else if (interface == QLatin1String("org.freedesktop.host.portal.Registry") &&
               member == QLatin1String("Register") && in.size() == 2) {
        appIds_ << in[0].toString();
        bus_.send(message.createReply());
    } else if (interface == kShortcuts && shortcutsOffered &&
               member == QLatin1String("CreateSession") && in.size() == 1) {
        const QVariantMap options = MapIn(in[0]);
        const QString request =
            objectPathFor("request", message, options, QStringLiteral("handle_token"));
        const QString session =
            objectPathFor("session", message, options, QStringLiteral("session_handle_token"));
        // The reply carries the request path alone and goes out ahead of the Response signal,
        // which brings the outcome.
        bus_.send(message.createReply(QVariant::fromValue(QDBusObjectPath(request))));
        ++sessions_;
        // Recorded before the outcome is chosen, so a refused session is counted and listed too.
        sessionShortcuts_ << Bind{session, ShortcutsIn(options.value(QStringLiteral("shortcuts"))),
                                  message.service()};
        QVariantMap results{{QStringLiteral("session_handle"), session}};
        if (answer_ == Answer::GrantAtSession)
            results.insert(QStringLiteral("shortcuts"),
                           QVariant::fromValue(Granted(sessionShortcuts_.last().shortcuts)));
        if (answer_ == Answer::RefuseSession)
            respond(request, kCancelled, {}, message.service());
        else
            respond(request, 0, results, message.service());
    } else if (interface == kShortcuts && shortcutsOffered &&
               member == QLatin1String("BindShortcuts") && in.size() == 4) {
        const QString request =
            objectPathFor("request", message, MapIn(in[3]), QStringLiteral("handle_token"));
        Bind bind{in[0].value<QDBusObjectPath>().path(), ShortcutsIn(in[1]), message.service()};
        // A refused bind is kept as well, and becomes the one that send falls back on.
        binds_ << bind;
        bus_.send(message.createReply(QVariant::fromValue(QDBusObjectPath(request))));
        // Stays empty for GrantNothing, and for GrantAtSession when no recorded session has the
        // bind's path.
        PortalShortcutList granted;
        if (answer_ == Answer::Grant)
            granted = Granted(bind.shortcuts);
        // The session's own shortcuts are listed, not those of the bind: a session created with A
        // and then bound with B is answered with A.
        for (const Bind& created : sessionShortcuts_)
            if (answer_ == Answer::GrantAtSession && created.session == bind.session)
                granted = Granted(created.shortcuts);
        if (answer_ == Answer::GrantAsGnome48)
            granted = Granted(bind.shortcuts, QStringLiteral("Press %1"));
        if (answer_ == Answer::RefuseBind)
            respond(request, kCancelled, {}, message.service());
        else
            respond(request, answer_ == Answer::GrantAsGnome48 ? kOtherError : 0,
                    {{QStringLiteral("shortcuts"), QVariant::fromValue(granted)}},
                    message.service());
    } else if (interface == kControl && member == QLatin1String("Press") && in.size() == 1) {
        // Both signals are sent ahead of the reply, so a caller holding the reply knows that they
        // have gone out.
        press(in[0].toString());
        bus_.send(message.createReply());
    } else if (interface == kControl && member == QLatin1String("Binds")) {
        // One line per bind: the shortcuts' ids and preferred triggers.
        QString lines;
        for (const Bind& bind : binds_) {
            QStringList shortcuts;
            for (const PortalShortcut& shortcut : bind.shortcuts)
                shortcuts << shortcut.id + QLatin1Char('=') +
                                 shortcut.properties.value(QStringLiteral("preferred_trigger"))
                                     .toString();
            // A bind of "a" on F6 and "b" on F7 gives the line "a=F6 b=F7"; a bind without
            // shortcuts gives an empty line.
            lines += shortcuts.join(QLatin1Char(' ')) + QLatin1Char('\n');
        }
        bus_.send(message.createReply(lines));
    } else {
        bus_.send(message.createErrorReply(QDBusError::UnknownMethod,
                                           interface + QLatin1Char('.') + member));
    }
}

void StubShortcutPortal::send(const char* edge, const QString& id, const QString& session) {
    QString in = session;
    // Before the first bind there is no session to name, so a placeholder path under the portal's
    // object stands in.
    if (in.isEmpty())
        in = binds_.isEmpty() ? kObject + QStringLiteral("/session/none") : binds_.last().session;
    const QString member = QString::fromLatin1(edge);
    // A targeted signal needs a receiver, taken from the last bind; until there is one,
    // GrantAsGnome48 broadcasts like the other answers.
    QDBusMessage signal =
        answer_ == Answer::GrantAsGnome48 && !binds_.isEmpty()
            ? QDBusMessage::createTargetedSignal(binds_.last().caller, kObject, kShortcuts, member)
            : QDBusMessage::createSignal(kObject, kShortcuts, member);
    signal << QVariant::fromValue(QDBusObjectPath(in)) << id
           << qulonglong(QDateTime::currentMSecsSinceEpoch()) << QVariantMap();
    bus_.send(signal);
}

// Two signals back to back, with no time held between them.
void StubShortcutPortal::press(const QString& id) {
    send("Activated", id);
    send("Deactivated", id);
}

void StubShortcutPortal::respond(const QString& requestPath, uint response,
                                 const QVariantMap& results, const QString& caller) {
    const QString interface = QStringLiteral("org.freedesktop.portal.Request");
    const QString member = QStringLiteral("Response");
    // The signal comes from the request's own path, not the portal's object, so a caller can match
    // it to its call.
    QDBusMessage signal =
        answer_ == Answer::GrantAsGnome48
            ? QDBusMessage::createTargetedSignal(caller, requestPath, interface, member)
            : QDBusMessage::createSignal(requestPath, interface, member);
    signal << response << results;
    bus_.send(signal);
}

// Builds the path from the caller's unique name and token: sender ":1.42" with token "abc" and
// kind "request" gives "/org/freedesktop/portal/desktop/request/1_42/abc". The colon is cut and
// dots become underscores, as a D-Bus path element allows neither.
QString StubShortcutPortal::objectPathFor(const char* kind, const QDBusMessage& message,
                                          const QVariantMap& options, const QString& tokenKey) {
    QString token = options.value(tokenKey).toString();
    // One counter serves both kinds, so a first CreateSession without tokens gets t1 for its
    // request and t2 for its session.
    if (token.isEmpty())
        token = QStringLiteral("t%1").arg(++unnamed_);
    const QString sender = message.service().mid(1).replace(QLatin1Char('.'), QLatin1Char('_'));
    return QStringLiteral("%1/%2/%3/%4").arg(kObject, QString::fromLatin1(kind), sender, token);
}
