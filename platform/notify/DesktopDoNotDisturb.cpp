/*
 * Merges up to three on/off sources into one answer: each has its own flag, and on() is true while
 * one of them is set. The constructor subscribes to the change signals and then asks for the
 * current values, so a change in between is not missed. D-Bus answers arrive later through the
 * event loop, so right after construction only the GNOME flag is filled in. Later changes go
 * through update(), which calls the handler only when the combined answer flips.
 */
#include "platform/notify/DesktopDoNotDisturb.h"

#include "platform/notify/DesktopNotifications.h"
#include "platform/notify/GnomeBanners.h"

#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDBusReply>
#include <QDBusServiceWatcher>

namespace platform::notify {

namespace {
constexpr const char* xfconfService = "org.xfce.Xfconf";
constexpr const char* xfconfPath = "/org/xfce/Xfconf";
constexpr const char* xfconfInterface = "org.xfce.Xfconf";
constexpr const char* xfceChannel = "xfce4-notifyd";
constexpr const char* xfceProperty = "/do-not-disturb";
constexpr const char* properties = "org.freedesktop.DBus.Properties";
} // namespace

// A value such as "ubuntu:GNOME" gives two names; an unset variable gives an empty list, which
// selects neither GNOME nor Xfce.
QStringList DesktopDoNotDisturb::currentDesktops() {
    return qEnvironmentVariable("XDG_CURRENT_DESKTOP").split(':', Qt::SkipEmptyParts);
}

DesktopDoNotDisturb::DesktopDoNotDisturb(QDBusConnection bus, const QStringList& desktops)
    : bus_(std::move(bus)) {
    const auto on = [&desktops](const char* name) {
        return desktops.contains(QLatin1String(name), Qt::CaseInsensitive);
    };
    if (on("GNOME")) {
        // The callback uses gnome_, which is null until make_unique returns; this works because
        // GnomeBanners calls it for later changes, not from its constructor.
        gnome_ =
            std::make_unique<GnomeBanners>([this] { update(gnomeOff_, gnome_->bannersOff()); });
        gnomeOff_ = gnome_->bannersOff();
    }
    // The GNOME setting does not go through bus_, so it is read before this check;
    // bus_.interface() below would be null without a connection.
    if (!bus_.isConnected())
        return;

    const QString service = DesktopNotifications::service;
    bus_.connect(service, DesktopNotifications::path, properties, "PropertiesChanged", this,
                 SLOT(onPropertiesChanged(QString, QVariantMap, QStringList)));
    watcher_ = std::make_unique<QDBusServiceWatcher>(service, bus_,
                                                     QDBusServiceWatcher::WatchForOwnerChange);
    // An empty owner means the service left, and its inhibition goes with it; a new owner may hold
    // another value, so it is asked.
    connect(watcher_.get(), &QDBusServiceWatcher::serviceOwnerChanged, this,
            [this](const QString&, const QString&, const QString& owner) {
                if (owner.isEmpty())
                    update(inhibited_, false);
                else
                    readInhibited();
            });
    // Checked first because the Get call would otherwise make the bus start the service.
    if (bus_.interface()->isServiceRegistered(service))
        readInhibited();

    xfce_ = on("XFCE");
    if (xfce_) {
        bus_.connect(xfconfService, xfconfPath, xfconfInterface, "PropertyChanged", this,
                     SLOT(onXfconfChanged(QString, QString, QDBusVariant)));
        bus_.connect(xfconfService, xfconfPath, xfconfInterface, "PropertyRemoved", this,
                     SLOT(onXfconfRemoved(QString, QString)));
        readXfconf();
    }
}

DesktopDoNotDisturb::~DesktopDoNotDisturb() = default;

bool DesktopDoNotDisturb::on() const {
    return gnomeOff_ || inhibited_ || xfceOn_;
}

// source is one of the flags on() reads, so the old answer must be taken before the assignment.
// With gnomeOff_ already true, inhibited_ turning true leaves on() true and the handler is not
// called.
void DesktopDoNotDisturb::update(bool& source, bool value) {
    const bool before = on();
    source = value;
    if (on() != before && changed_)
        changed_();
}

void DesktopDoNotDisturb::whenAnswered(const QDBusPendingCall& call,
                                       std::function<void(const QVariant&)> use) {
    // As a child of this object the watcher dies with it, so a late answer cannot reach a callback
    // whose captured object is gone.
    auto* watcher = new QDBusPendingCallWatcher(call, this);
    connect(watcher, &QDBusPendingCallWatcher::finished, this,
            [use = std::move(use)](QDBusPendingCallWatcher* w) {
                w->deleteLater();
                const QDBusMessage reply = w->reply();
                // A service without the property or setting: not on.
                QVariant value;
                if (reply.type() == QDBusMessage::ReplyMessage && !reply.arguments().isEmpty())
                    value = reply.arguments().first().value<QDBusVariant>().variant();
                use(value);
            });
}

void DesktopDoNotDisturb::readInhibited() {
    auto call = QDBusMessage::createMethodCall(DesktopNotifications::service,
                                               DesktopNotifications::path, properties, "Get");
    call << QString(DesktopNotifications::service) << QString("Inhibited");
    whenAnswered(bus_.asyncCall(call),
                 [this](const QVariant& value) { update(inhibited_, value.toBool()); });
}

void DesktopDoNotDisturb::readXfconf() {
    auto call =
        QDBusMessage::createMethodCall(xfconfService, xfconfPath, xfconfInterface, "GetProperty");
    call << QString(xfceChannel) << QString(xfceProperty);
    whenAnswered(bus_.asyncCall(call),
                 [this](const QVariant& value) { update(xfceOn_, value.toBool()); });
}

void DesktopDoNotDisturb::onPropertiesChanged(const QString& interface, const QVariantMap& changed,
                                              const QStringList& invalidated) {
    if (interface != QLatin1String(DesktopNotifications::service))
        return;
    // A service may list the property as invalidated without sending its value; then the value has
    // to be fetched.
    if (changed.contains("Inhibited"))
        update(inhibited_, changed.value("Inhibited").toBool());
    else if (invalidated.contains("Inhibited"))
        readInhibited();
}

void DesktopDoNotDisturb::onXfconfChanged(const QString& channel, const QString& property,
                                          const QDBusVariant& value) {
    if (channel == QLatin1String(xfceChannel) && property == QLatin1String(xfceProperty))
        update(xfceOn_, value.variant().toBool());
}

// A removed property counts as off, as a failed read does.
void DesktopDoNotDisturb::onXfconfRemoved(const QString& channel, const QString& property) {
    if (channel == QLatin1String(xfceChannel) && property == QLatin1String(xfceProperty))
        update(xfceOn_, false);
}

} // namespace platform::notify
