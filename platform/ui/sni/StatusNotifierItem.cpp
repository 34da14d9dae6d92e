/*
 * Publishes a tray item on a D-Bus connection under a service name of its own and announces it to
 * the watcher. start() exports the object and any menu, then takes the name, and registers with
 * the watcher last. The setters work before and after start(): they store the new state, and emit
 * signals or export the menu only once started_ is set.
 */
#include "platform/ui/sni/StatusNotifierItem.h"

#include <QCoreApplication>
#include <QDBusConnectionInterface>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QDBusServiceWatcher>
#include <QTimer>

namespace platform::ui::sni {
namespace {

constexpr const char* watcherPath = "/StatusNotifierWatcher";
constexpr const char* watcherInterface = "org.kde.StatusNotifierWatcher";

} // namespace

StatusNotifierItem::StatusNotifierItem(QDBusConnection connection,
                                       std::function<void(const QString&)> log)
    : connection_(std::move(connection)), log_(std::move(log)) {
    registerSniTypes();
    registerDBusMenuTypes();
}

StatusNotifierItem::~StatusNotifierItem() {
    // A start() that failed has already withdrawn what it registered, so only a started item has a
    // name and object to give up.
    if (!started_)
        return;
    connection_.unregisterObject(itemPath);
    connection_.unregisterService(serviceName_);
}

bool StatusNotifierItem::watcherPresent(const QDBusConnection& connection) {
    if (!connection.isConnected() || !connection.interface())
        return false;
    return connection.interface()->isServiceRegistered(watcherService).value();
}

bool StatusNotifierItem::start() {
    if (started_)
        return true;
    if (!connection_.isConnected())
        return false;
    if (!connection_.registerObject(itemPath, this,
                                    QDBusConnection::ExportAllSlots |
                                        QDBusConnection::ExportAllSignals |
                                        QDBusConnection::ExportAllProperties))
        return false;
    // A menu set before start() is exported here; one set later is exported by setMenu().
    if (exporter_)
        exporter_->exportOn(connection_, menuPath);
    // The name panels know items by; the watcher takes it and finds the item at itemPath.
    static int instances = 0;
    // The counter keeps names apart within one process: the second item of process 4321 becomes
    // org.kde.StatusNotifierItem-4321-2.
    serviceName_ = QStringLiteral("org.kde.StatusNotifierItem-%1-%2")
                       .arg(QCoreApplication::applicationPid())
                       .arg(++instances);
    if (!connection_.registerService(serviceName_)) {
        // Frees the path again, so that a later start() can register the object anew.
        connection_.unregisterObject(itemPath);
        return false;
    }
    started_ = true;

    // A panel that comes, comes back, or hands its watcher to another process.
    watcher_ = new QDBusServiceWatcher(watcherService, connection_,
                                       QDBusServiceWatcher::WatchForOwnerChange, this);
    connect(watcher_, &QDBusServiceWatcher::serviceOwnerChanged, this,
            [this](const QString&, const QString&, const QString& newOwner) {
                // An empty new owner means the watcher has gone; registration then waits for the
                // next one.
                if (!newOwner.isEmpty())
                    registerWithWatcher();
            });
    // The service watcher reports changes only, so a watcher that is already running needs this
    // registration of its own.
    if (watcherPresent(connection_)) {
        // After the current event: the caller is still giving the item its picture and menu.
        QTimer::singleShot(0, this, &StatusNotifierItem::registerWithWatcher);
    }
    return true;
}

void StatusNotifierItem::registerWithWatcher() {
    QDBusMessage call = QDBusMessage::createMethodCall(
        watcherService, watcherPath, watcherInterface, "RegisterStatusNotifierItem");
    call << serviceName_;
    // Asynchronous, so a slow tray host does not block the caller. As a child of the item, the
    // pending call goes away with it and no late reply reaches a deleted object.
    auto* pending = new QDBusPendingCallWatcher(connection_.asyncCall(call), this);
    connect(pending, &QDBusPendingCallWatcher::finished, this,
            [this](QDBusPendingCallWatcher* done) {
                done->deleteLater();
                if (done->isError() && log_)
                    log_(QStringLiteral("the tray host refused the status item: ") +
                         done->error().message());
            });
}

void StatusNotifierItem::setIcon(const QIcon& icon) {
    pixmaps_ = pixmapsOf(icon);
    if (started_)
        emit NewIcon();
}

void StatusNotifierItem::setToolTip(const QString& text) {
    toolTip_ = text;
    if (started_) {
        // title() is derived from the tooltip, so both have changed.
        emit NewToolTip();
        emit NewTitle();
    }
}

void StatusNotifierItem::setMenu(QMenu* menu) {
    // The assignment destroys the previous exporter before the new one is exported at the same
    // path.
    exporter_ = std::make_unique<DBusMenuExporter>(menu);
    if (started_)
        exporter_->exportOn(connection_, menuPath);
}

QString StatusNotifierItem::id() const {
    const QString name = QCoreApplication::applicationName();
    return name.isEmpty() ? QStringLiteral("status-item") : name;
}

QString StatusNotifierItem::title() const {
    return toolTip_.isEmpty() ? id() : toolTip_;
}

SniToolTip StatusNotifierItem::toolTip() const {
    return {QString(), {}, toolTip_, QString()};
}

QDBusObjectPath StatusNotifierItem::menu() const {
    // An object path may not be empty on D-Bus, so an item without a menu still returns a valid
    // one.
    return QDBusObjectPath(exporter_ ? menuPath : "/NO_DBUSMENU");
}

void StatusNotifierItem::Activate(int x, int y) {
    lastClick_ = QPoint(x, y);
}

void StatusNotifierItem::ContextMenu(int x, int y) {
    lastClick_ = QPoint(x, y);
}

void StatusNotifierItem::SecondaryActivate(int x, int y) {
    lastClick_ = QPoint(x, y);
}

// Does nothing with the wheel.
void StatusNotifierItem::Scroll(int /*delta*/, const QString& /*orientation*/) {}

} // namespace platform::ui::sni
