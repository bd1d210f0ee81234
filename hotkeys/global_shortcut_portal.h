#pragma once

#include "hotkeys/portal_shortcut.h"

#include <QDBusConnection>
#include <QDBusServiceWatcher>
#include <QObject>
#include <QString>
#include <QVariantMap>

class QDBusMessage;

// One global shortcut bound through the desktop's global-shortcut service
// (org.freedesktop.portal.GlobalShortcuts of xdg-desktop-portal), the way a Wayland desktop lets
// a program see a key pressed in any application. bind() asks for it; the answer comes later as
// bound() or unavailable(), and every press of the shortcut the desktop grants then raises
// activated(), once, however long the key is held. Each request to the service is answered by a
// Response signal on a request object whose path the program chooses through a token, so the answer
// is listened for before the request is sent. When the service ends and comes back (the desktop's
// portal restarted), the shortcut is bound again; when it ends and nothing starts it again, the
// bus is asked to start it.
class GlobalShortcutPortal : public QObject {
    Q_OBJECT
public:
    struct Shortcut {
        QString id;               // the program's own name for it, never shown
        QString description;      // shown by the desktop in its shortcut settings
        QString preferredTrigger; // in the desktop portal's trigger form, "F6"
    };

    enum class Unavailable {
        NoService, // no session bus, or no service on it offers global shortcuts
        Refused,   // the service answered but did not bind the shortcut (the user declined)
    };
    Q_ENUM(Unavailable)

    // `appId` names the program to the service (its desktop entry's name without ".desktop").
    GlobalShortcutPortal(const QDBusConnection& bus, const QString& appId, Shortcut shortcut,
                         QObject* parent = nullptr);

    // Asks the service for the shortcut. Returns at once.
    void bind();

Q_SIGNALS:
    // The desktop bound the shortcut; `trigger` is its own description of the key, possibly
    // empty.
    void bound(const QString& trigger);
    void unavailable(GlobalShortcutPortal::Unavailable why);
    // The shortcut was pressed.
    void activated();

private Q_SLOTS:
    void onResponse(const QDBusMessage& signal);
    void onActivated(const QDBusMessage& signal);
    void onDeactivated(const QDBusMessage& signal);

private:
    // The request whose Response is awaited.
    enum class Awaiting { Nothing, Session, Bind };

    bool isOurShortcut(const QDBusMessage& signal) const;
    void checkInterface();
    void findServiceOwner();
    void createSession();
    void onSessionCreated(uint response, const QVariantMap& results);
    void bindShortcuts();
    void onShortcutsBound(const QVariantMap& results);
    // The shortcut as the service is asked for it.
    PortalShortcutList wanted() const;
    // Takes the shortcut as bound when `results` lists it granted; false when they do not.
    bool takeGranted(const QVariantMap& results);
    // Calls `method` of the service; its Response, at the request path made from `token`, is
    // handled as `what`. A call the service refuses outright ends the attempt as NoService.
    void request(Awaiting what, const QString& method, const QVariantList& arguments,
                 const QString& token);
    void listenForResponse(Awaiting what, const QString& requestPath);
    void stopListening();
    void forgetSession();
    // Binds again, a moment after the service that held the bound shortcut ended.
    void bindAfterServiceEnded();
    void fail(Unavailable why);
    QString newToken();

    QDBusConnection bus_;
    QString appId_;
    Shortcut shortcut_;
    QDBusServiceWatcher serviceWatcher_;
    QString requestPath_; // the request whose Response is awaited, or empty
    Awaiting awaiting_ = Awaiting::Nothing;
    QString session_;               // the session the shortcut belongs to, once created
    QString serviceOwner_;          // the service's unique bus name in this attempt
    bool bound_ = false;            // the service granted the shortcut in that session
    bool held_ = false;             // activated and not released since
    bool releasesReported_ = false; // the service has reported a release in that session
    quint64 attempt_ = 0;           // answers to an earlier attempt are dropped
    bool listeningForPresses_ = false;
};
