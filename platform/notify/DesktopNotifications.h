#pragma once
// Notifications through org.freedesktop.Notifications on the session bus: the product's name
// and icon, the text, and the application entry's name as the desktop-entry hint (so the
// desktop files them under the entry and its settings apply). Notify is not waited for: its
// answer comes later, and a notification withdrawn before its id is known is closed when the
// id comes. An id is the server's that gave it: a server that restarts numbers afresh, so a
// notification hears only the connection that answered its Notify, and is closed when that
// connection leaves the bus.

#include "platform/notify/Notifications.h"

#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusServiceWatcher>
#include <QObject>
#include <QString>
#include <cstdint>
#include <map>
#include <optional>

namespace platform::notify {

class DesktopNotifications : public QObject, public Notifications {
    Q_OBJECT
  public:
    struct Identity {
        QString appName;      // shown as the sender
        QString iconName;     // in the icon theme, where installed
        QString iconFile;     // used when the theme has no such icon
        QString desktopEntry; // the application entry's name, without ".desktop"
    };
    DesktopNotifications(QDBusConnection bus, Identity identity);
    ~DesktopNotifications() override;

    static constexpr const char* service = "org.freedesktop.Notifications";
    static constexpr const char* path = "/org/freedesktop/Notifications";

    bool available() const override;
    std::unique_ptr<ui::Balloon> show(const std::string& text, bool offer,
                                      ui::BalloonDelegate& delegate) override;
    void post(const std::string& text) override;

    // The notifications' close reasons, as the service gives them.
    enum class CloseReason : std::uint32_t { expired = 1, dismissed = 2, closedByCall = 3 };

  private:
    class Handle;
    friend class Handle;

    // What is known of one notification sent for a balloon.
    struct Sent {
        Handle* handle = nullptr;        // none once the balloon is let go
        std::optional<std::uint32_t> id; // once the service answered
        QString sender;                  // the unique bus name that answered
        bool withdraw = false;           // close it as soon as its id is known
    };

    std::uint64_t send(const QString& text, bool offer);
    void withdraw(std::uint64_t ticket);
    void forget(std::uint64_t ticket);

  private Q_SLOTS:
    void onActionInvoked(uint id, const QString& action, const QDBusMessage& message);
    void onNotificationClosed(uint id, uint reason, const QDBusMessage& message);

  private:
    Handle* handleFor(std::uint32_t id, const QString& sender) const;
    void closeNotification(const Sent& sent);
    void watchSender(const QString& sender);
    void senderGone(const QString& sender);
    QString body(const QString& text) const;
    void askCapabilities();

    QDBusConnection bus_;
    Identity identity_;
    std::optional<bool> markup_; // the service's body-markup capability, once it said
    std::unique_ptr<QDBusServiceWatcher> watcher_;
    std::unique_ptr<QDBusServiceWatcher> senders_; // the servers' unique names, until they go
    std::uint64_t lastTicket_ = 0;
    std::map<std::uint64_t, Sent> sent_; // by ticket, until let go and no longer waited for
};

} // namespace platform::notify
