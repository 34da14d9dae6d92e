#include "platform/notify/DesktopNotifications.h"

#include "platform/log/Log.h"

#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QDBusServiceWatcher>
#include <QIcon>

namespace platform::notify {

// A balloon that is a notification: it only passes the service's news on to the delegate.
class DesktopNotifications::Handle : public ui::Balloon {
  public:
    Handle(DesktopNotifications& owner, std::uint64_t ticket, bool offer,
           ui::BalloonDelegate& delegate)
        : owner_(owner), ticket_(ticket), offer_(offer), delegate_(delegate) {}
    ~Handle() override { owner_.forget(ticket_); }
    Handle(const Handle&) = delete;
    Handle& operator=(const Handle&) = delete;

    // The text takes the colour the balloon window would give it; the service draws its own.
    ui::Color borderColor() const override { return {1, 1, 1, 1}; }
    void makeKeyAndOrderFront() override {}
    void hide() override {
        // A plain text stays in the service's list as any notification does; an offer that
        // is no longer open must not be clicked later.
        if (offer_)
            owner_.withdraw(ticket_);
    }

    ui::BalloonDelegate& delegate() { return delegate_; }

  private:
    DesktopNotifications& owner_;
    std::uint64_t ticket_;
    bool offer_;
    ui::BalloonDelegate& delegate_;
};

DesktopNotifications::DesktopNotifications(QDBusConnection bus, Identity identity)
    : bus_(std::move(bus)), identity_(std::move(identity)) {
    // From whichever service (the one that answers may change while the agent runs); each
    // notification then hears only its own.
    bus_.connect(QString(), path, service, "ActionInvoked", this,
                 SLOT(onActionInvoked(uint, QString, QDBusMessage)));
    bus_.connect(QString(), path, service, "NotificationClosed", this,
                 SLOT(onNotificationClosed(uint, uint, QDBusMessage)));
    if (!bus_.isConnected())
        return;
    senders_ = std::make_unique<QDBusServiceWatcher>();
    senders_->setConnection(bus_);
    senders_->setWatchMode(QDBusServiceWatcher::WatchForUnregistration);
    connect(senders_.get(), &QDBusServiceWatcher::serviceUnregistered, this,
            [this](const QString& name) { senderGone(name); });
    // What the service reads, asked of each one that comes (the first is asked when it is
    // started for a notification, or now when it runs).
    watcher_ = std::make_unique<QDBusServiceWatcher>(service, bus_,
                                                     QDBusServiceWatcher::WatchForRegistration);
    connect(watcher_.get(), &QDBusServiceWatcher::serviceRegistered, this,
            [this] { askCapabilities(); });
    askCapabilities();
}

DesktopNotifications::~DesktopNotifications() = default;

bool DesktopNotifications::available() const {
    if (!bus_.isConnected())
        return false;
    QDBusConnectionInterface* daemon = bus_.interface();
    if (daemon->isServiceRegistered(service))
        return true;
    const QDBusReply<QStringList> activatable = daemon->activatableServiceNames();
    return activatable.isValid() && activatable.value().contains(service);
}

std::unique_ptr<ui::Balloon> DesktopNotifications::show(const std::string& text, bool offer,
                                                        ui::BalloonDelegate& delegate) {
    const std::uint64_t ticket = send(QString::fromStdString(text), offer);
    auto handle = std::make_unique<Handle>(*this, ticket, offer, delegate);
    sent_[ticket].handle = handle.get();
    return handle;
}

void DesktopNotifications::post(const std::string& text) {
    forget(send(QString::fromStdString(text), false));
}

std::uint64_t DesktopNotifications::send(const QString& text, bool offer) {
    const std::uint64_t ticket = ++lastTicket_;
    sent_[ticket] = {};
    QVariantMap hints{{"desktop-entry", identity_.desktopEntry},
                      {"urgency", QVariant::fromValue<uchar>(offer ? 1 : 0)}};
    QStringList actions;
    if (offer)
        actions << "default"
                << "Update";
    const QString icon = !identity_.iconName.isEmpty() && QIcon::hasThemeIcon(identity_.iconName)
                             ? identity_.iconName
                             : identity_.iconFile;
    auto call = QDBusMessage::createMethodCall(service, path, service, "Notify");
    // An offer waits for its answer; a plain text goes when the service's own time is up.
    call << identity_.appName << uint(0) << icon << identity_.appName << body(text) << actions
         << hints << int(offer ? 0 : -1);
    auto* watcher = new QDBusPendingCallWatcher(bus_.asyncCall(call), this);
    connect(watcher, &QDBusPendingCallWatcher::finished, this,
            [this, ticket](QDBusPendingCallWatcher* w) {
                w->deleteLater();
                const QDBusPendingReply<uint> reply = *w;
                auto at = sent_.find(ticket);
                if (at == sent_.end())
                    return;
                if (reply.isError()) {
                    log::line("the desktop's notification service refused a notification: " +
                              reply.error().message().toStdString());
                    if (!at->second.handle)
                        sent_.erase(at);
                    return;
                }
                at->second.id = reply.value();
                at->second.sender = w->reply().service();
                if (at->second.withdraw)
                    closeNotification(at->second);
                if (!at->second.handle)
                    sent_.erase(at);
                else
                    watchSender(at->second.sender);
            });
    return ticket;
}

void DesktopNotifications::withdraw(std::uint64_t ticket) {
    auto at = sent_.find(ticket);
    if (at == sent_.end() || at->second.withdraw)
        return;
    at->second.withdraw = true;
    if (at->second.id)
        closeNotification(at->second);
}

void DesktopNotifications::forget(std::uint64_t ticket) {
    auto at = sent_.find(ticket);
    if (at == sent_.end())
        return;
    at->second.handle = nullptr;
    // Kept until the id comes when it still has to be closed then.
    if (at->second.id || !at->second.withdraw)
        sent_.erase(at);
}

void DesktopNotifications::closeNotification(const Sent& sent) {
    // To the server that has it: a server started now would close someone else's.
    auto call = QDBusMessage::createMethodCall(sent.sender, path, service, "CloseNotification");
    call.setAutoStartService(false);
    call << uint(*sent.id);
    bus_.asyncCall(call);
}

void DesktopNotifications::watchSender(const QString& sender) {
    if (senders_->watchedServices().contains(sender))
        return;
    senders_->addWatchedService(sender);
    // Gone before the watch was in place: the bus says so after it.
    auto call = QDBusMessage::createMethodCall("org.freedesktop.DBus", "/org/freedesktop/DBus",
                                               "org.freedesktop.DBus", "NameHasOwner");
    call << sender;
    auto* watcher = new QDBusPendingCallWatcher(bus_.asyncCall(call), this);
    connect(watcher, &QDBusPendingCallWatcher::finished, this,
            [this, sender](QDBusPendingCallWatcher* w) {
                w->deleteLater();
                const QDBusPendingReply<bool> has = *w;
                if (has.isValid() && !has.value())
                    senderGone(sender);
            });
}

void DesktopNotifications::senderGone(const QString& sender) {
    if (!senders_->removeWatchedService(sender))
        return;
    // Its notifications went with it, unanswered: nothing to close, nothing shows them.
    std::vector<std::uint64_t> gone;
    for (auto& [ticket, sent] : sent_)
        if (sent.sender == sender && !sent.withdraw) {
            sent.withdraw = true;
            gone.push_back(ticket);
        }
    for (const std::uint64_t ticket : gone) {
        auto at = sent_.find(ticket);
        if (at != sent_.end() && at->second.handle)
            at->second.handle->delegate().balloonTimedOut(); // may let the balloon go
    }
}

DesktopNotifications::Handle* DesktopNotifications::handleFor(std::uint32_t id,
                                                              const QString& sender) const {
    for (const auto& [ticket, sent] : sent_)
        if (sent.id == id && sent.sender == sender && !sent.withdraw)
            return sent.handle;
    return nullptr;
}

void DesktopNotifications::onActionInvoked(uint id, const QString& action,
                                           const QDBusMessage& message) {
    if (action != QLatin1String("default"))
        return;
    if (Handle* handle = handleFor(id, message.service()))
        handle->delegate().mouseDown();
}

void DesktopNotifications::onNotificationClosed(uint id, uint reason, const QDBusMessage& message) {
    Handle* handle = handleFor(id, message.service());
    if (!handle)
        return;
    // The closed notification is no longer the service's to close.
    for (auto& [ticket, sent] : sent_)
        if (sent.id == id && sent.sender == message.service())
            sent.withdraw = true;
    switch (CloseReason(reason)) {
    case CloseReason::dismissed:
        handle->delegate().balloonWillClose();
        break;
    case CloseReason::closedByCall:
        break;
    default: // expired, or a reason the service does not say
        handle->delegate().balloonTimedOut();
        break;
    }
}

QString DesktopNotifications::body(const QString& text) const {
    // Where the service reads markup (all the common ones do; assumed until it says), the
    // text is escaped to stay text.
    return markup_.value_or(true) ? text.toHtmlEscaped() : text;
}

void DesktopNotifications::askCapabilities() {
    markup_.reset();
    auto call = QDBusMessage::createMethodCall(service, path, service, "GetCapabilities");
    call.setAutoStartService(false);
    auto* watcher = new QDBusPendingCallWatcher(bus_.asyncCall(call), this);
    connect(watcher, &QDBusPendingCallWatcher::finished, this, [this](QDBusPendingCallWatcher* w) {
        w->deleteLater();
        const QDBusPendingReply<QStringList> caps = *w;
        if (caps.isValid())
            markup_ = caps.value().contains("body-markup");
    });
}

} // namespace platform::notify
