#pragma once

#include "hotkeys/portal_shortcut.h"

#include <QDBusConnection>
#include <QDBusVirtualObject>
#include <QList>
#include <QStringList>

// A desktop's global-shortcut service in miniature, on a test's own bus: it owns the portal's
// name and object, answers CreateSession and BindShortcuts through Response signals on the
// request paths the caller's tokens name, and emits Activated and Deactivated when told. What
// it answers is chosen up front. Besides the portal's interfaces it offers a control interface
// (org.example.ShortcutPortalStub: Press(s id), Binds() -> s) for tests that run it as a process.
class StubShortcutPortal : public QDBusVirtualObject {
    Q_OBJECT
public:
    enum class Answer {
        Grant,            // every shortcut bound, its preferred trigger as the trigger
        GrantNothing,     // the bind succeeds with no shortcut in it
        RefuseSession,    // CreateSession answered with "cancelled"
        RefuseBind,       // BindShortcuts answered with "cancelled"
        WithoutInterface, // the portal runs but offers no global shortcuts
        // Binds the shortcuts a session is created with and lists them in its answer; a bind
        // request binds nothing more and answers with the session's list (KDE Plasma 5.27,
        // whose bind request only opens its shortcut settings).
        GrantAtSession,
        // GNOME 48 (xdg-desktop-portal 1.20 with xdg-desktop-portal-gnome 48): the session's
        // shortcuts are passed over, a bind is granted yet answered with "other error" (2) and
        // the shortcut listed with the trigger described as "Press F6", and each answer and press
        // is sent to the caller alone.
        GrantAsGnome48,
    };

    struct Bind {
        QString session;
        PortalShortcutList shortcuts;
        QString caller; // the unique bus name that asked
    };

    StubShortcutPortal(const QDBusConnection& bus, Answer answer);

    // Claims the portal's name and object on the bus; false when either is taken.
    bool start();
    // Gives both up again, as a service that ends.
    void stop();

    // Emits `edge` ("Activated" or "Deactivated") for shortcut `id` in `session`, or in the
    // session bound last when that is empty.
    void send(const char* edge, const QString& id, const QString& session = QString());
    // One press of shortcut `id` in the session bound last: Activated, then Deactivated.
    void press(const QString& id);

    // The bind requests made, and the shortcuts each session was created with.
    const QList<Bind>& binds() const { return binds_; }
    const QList<Bind>& sessionShortcuts() const { return sessionShortcuts_; }
    int sessionsCreated() const { return sessions_; }
    const QStringList& registeredAppIds() const { return appIds_; }

    QString introspect(const QString& path) const override;
    bool handleMessage(const QDBusMessage& message, const QDBusConnection& connection) override;

private:
    void handle(const QDBusMessage& message);
    // Answers at `requestPath`; to `caller` alone where the answer shape says so.
    void respond(const QString& requestPath, uint response, const QVariantMap& results,
                 const QString& caller);
    QString objectPathFor(const char* kind, const QDBusMessage& message, const QVariantMap& options,
                          const QString& tokenKey);

    QDBusConnection bus_;
    Answer answer_;
    QList<Bind> binds_;
    QList<Bind> sessionShortcuts_;
    int sessions_ = 0;
    int unnamed_ = 0;
    QStringList appIds_;
};
