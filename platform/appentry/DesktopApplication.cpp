#include "platform/appentry/DesktopApplication.h"

#include <QDBusConnectionInterface>
#include <QDBusMessage>

namespace platform::appentry {

DesktopApplication::DesktopApplication(QDBusConnection bus, QString id, Handlers handlers)
    : bus_(std::move(bus)), id_(std::move(id)), handlers_(std::move(handlers)) {}

DesktopApplication::~DesktopApplication() {
    if (!registered_)
        return;
    bus_.unregisterService(id_);
    bus_.unregisterObject(objectPath(id_));
}

QString DesktopApplication::objectPath(const QString& id) {
    QString path = '/' + id;
    path.replace('.', '/').replace('-', '_');
    return path;
}

QString DesktopApplication::startupId(const QVariantMap& platformData) {
    // An X client's window names the startup notification's id; a compositor's activation
    // token is the same thing under its Wayland name, and serves where no id came.
    for (const char* key : {"desktop-startup-id", "activation-token"})
        if (const QString id = platformData.value(key).toString(); !id.isEmpty())
            return id;
    return {};
}

bool DesktopApplication::start() {
    if (!bus_.isConnected()) {
        error_ = "no session bus";
        return false;
    }
    if (!bus_.registerObject(objectPath(id_), this, QDBusConnection::ExportAllSlots)) {
        error_ = "the object path is taken";
        return false;
    }
    registered_ = true;
    // Not queued behind another owner, and not given away: one program answers for the entry.
    const auto reply =
        bus_.interface()->registerService(id_, QDBusConnectionInterface::DontQueueService,
                                          QDBusConnectionInterface::DontAllowReplacement);
    if (!reply.isValid() || reply.value() != QDBusConnectionInterface::ServiceRegistered) {
        error_ =
            reply.isValid() ? QString("another program owns %1").arg(id_) : reply.error().message();
        return false;
    }
    return true;
}

bool DesktopApplication::activateRunning(const QDBusConnection& bus, const QString& id,
                                         int timeoutMs, const QString& action) {
    if (!bus.isConnected())
        return false;
    auto call = QDBusMessage::createMethodCall(id, objectPath(id), "org.freedesktop.Application",
                                               action.isEmpty() ? "Activate" : "ActivateAction");
    if (!action.isEmpty())
        call << action << QVariantList();
    QVariantMap platformData;
    if (const QString startup = qEnvironmentVariable("DESKTOP_STARTUP_ID"); !startup.isEmpty())
        platformData.insert("desktop-startup-id", startup);
    if (const QString token = qEnvironmentVariable("XDG_ACTIVATION_TOKEN"); !token.isEmpty())
        platformData.insert("activation-token", token);
    call << platformData;
    // The bus would start another program otherwise, which would find this one's lock.
    call.setAutoStartService(false);
    return bus.call(call, QDBus::Block, timeoutMs).type() == QDBusMessage::ReplyMessage;
}

void DesktopApplication::Activate(const QVariantMap& platformData) {
    if (handlers_.activate)
        handlers_.activate(startupId(platformData));
}

void DesktopApplication::Open(const QStringList&, const QVariantMap& platformData) {
    // The entry takes no files: opening is activating.
    Activate(platformData);
}

void DesktopApplication::ActivateAction(const QString& name, const QVariantList&,
                                        const QVariantMap&) {
    if (!handlers_.action || !handlers_.action(name))
        sendErrorReply(QDBusError::InvalidArgs, "no action " + name);
}

} // namespace platform::appentry
