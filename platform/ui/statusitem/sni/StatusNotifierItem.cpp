/*
 * Puts a tray item on D-Bus, answers the host's property reads and clicks, and remembers where the
 * last click fell. Setters store their value and, once started, signal the change so that the host
 * reads the property again; before start they only store. A click goes from the caller's process
 * name to the unit of its point, then to lastClick_ in logical points. Activate alone also picks
 * an answer by that name.
 */
#include "platform/ui/statusitem/sni/StatusNotifierItem.h"

#include "platform/files/Files.h"
#include "platform/ui/screens/QtScreens.h"
#include "platform/ui/statusitem/CurrentDisplayServer.h"
#include "platform/ui/statusitem/sni/HostClick.h"
#include "platform/ui/statusitem/sni/HostPoint.h"
#include "platform/ui/statusitem/sni/XWaylandScaling.h"

#include <QCoreApplication>
#include <QDBusConnectionInterface>
#include <QDBusReply>

namespace platform::ui::sni {

StatusNotifierItem::StatusNotifierItem(QDBusConnection connection,
                                       std::function<void(const QString&)> log)
    : connection_(connection), registration_(connection, itemPath, std::move(log)) {
    // The item's properties carry these types, so QtDBus must know them before start exports the
    // object.
    registerSniTypes();
    registerDBusMenuTypes();
    // Where the icon was is the old panel's news.
    connect(&registration_, &WatcherRegistration::watcherChanged, this,
            [this] { lastClick_.reset(); });
}

StatusNotifierItem::~StatusNotifierItem() {
    if (!started_)
        return;
    connection_.unregisterObject(itemPath);
}

bool StatusNotifierItem::start() {
    if (started_)
        return true;
    if (!connection_.isConnected())
        return false;
    // The object and its menu are exported before the registration starts, so a host that hears of
    // the item can read both at once. A failure up to here leaves started_ false, and start may be
    // called again.
    if (!connection_.registerObject(itemPath, this,
                                    QDBusConnection::ExportAllSlots |
                                        QDBusConnection::ExportScriptableSignals |
                                        QDBusConnection::ExportAllProperties))
        return false;
    if (exporter_)
        exporter_->exportOn(connection_, menuPath);
    started_ = true;
    registration_.start();
    return true;
}

void StatusNotifierItem::setIcon(const QList<QImage>& sources) {
    pixmaps_ = pixmapsOf(sources);
    if (started_)
        emit NewIcon();
}

void StatusNotifierItem::setThemedIcon(const QString& name, const QString& themePath) {
    iconName_ = name;
    iconThemePath_ = themePath;
    if (started_)
        emit NewIcon();
}

void StatusNotifierItem::setToolTip(const QString& text) {
    toolTip_ = text;
    if (started_) {
        // The title is the tooltip's text whenever there is one, so both properties change
        // together.
        emit NewToolTip();
        emit NewTitle();
    }
}

void StatusNotifierItem::setMenu(QMenu* menu) {
    // The former exporter is destroyed here, before the new one takes the same path; a pointer got
    // earlier from menuExporter() is then dangling.
    exporter_ = std::make_unique<DBusMenuExporter>(menu);
    connect(exporter_.get(), &DBusMenuExporter::layoutRequested, this,
            &StatusNotifierItem::menuLayoutRequested);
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
    // A D-Bus object path cannot be empty, so an item without a menu gives a placeholder path.
    return QDBusObjectPath(exporter_ ? menuPath : "/NO_DBUSMENU");
}

void StatusNotifierItem::noteHostClick(int x, int y, const std::string& host) {
    // Called in-process: the point is ours already.
    if (!calledFromDBus()) {
        lastClick_ = QPoint(x, y);
        return;
    }
    const bool native =
        currentDisplayServer() == DisplayServer::XWayland && mutterScalesXWaylandNatively();
    // A host using GTK's points that passes (100, 10) on a screen of ratio 2 has it scaled to
    // (200, 20), which is then looked up in device pixels.
    const auto at = hostPointToLogical(QPoint(x, y), hostPointUnit(host, native),
                                       currentScreens(ScreenPanels::Skip));
    // A point no screen shows says nothing of where the icon is now.
    if (at)
        lastClick_ = at->toPoint();
}

void StatusNotifierItem::Activate(int x, int y) {
    const std::string host = calledFromDBus() ? callerProcessName().toStdString() : std::string();
    noteHostClick(x, y, host);
    if (!calledFromDBus())
        return;
    switch (clickAnswerFor(host)) {
    case ClickAnswer::Record:
        break;
    case ClickAnswer::Refuse:
        // This error goes out in place of the normal empty reply; it needs a D-Bus call in
        // progress, which the check above ensures.
        sendErrorReply(QDBusError::NotSupported,
                       QStringLiteral("the item shows its menu through the host"));
        break;
    case ClickAnswer::ShowMenu:
        // The point goes out as the host passed it, not converted: the host answered this way,
        // lxqt-panel, already uses Qt's points.
        emit menuRequested(QPoint(x, y));
        break;
    }
}

QString StatusNotifierItem::callerProcessName() const {
    // Asks the bus which process owns the sender's unique name, and waits for the reply. On
    // failure the name stays empty, and the point is then read as device pixels.
    const QDBusReply<uint> pid = connection_.interface()->servicePid(message().service());
    if (!pid.isValid())
        return {};
    // The kernel keeps at most 15 bytes of the name, and a line feed after them.
    const auto name = files::readAll("/proc/" + std::to_string(pid.value()) + "/comm", {64});
    if (!name)
        return {};
    return QString::fromStdString(*name).trimmed();
}

// Only the point is kept: ItemIsMenu tells the host to show the menu itself.
void StatusNotifierItem::ContextMenu(int x, int y) {
    noteHostClick(x, y, calledFromDBus() ? callerProcessName().toStdString() : std::string());
}

void StatusNotifierItem::SecondaryActivate(int x, int y) {
    noteHostClick(x, y, calledFromDBus() ? callerProcessName().toStdString() : std::string());
}

// Does nothing, but being an exported slot it lets a host's call succeed rather than fail as an
// unknown method.
void StatusNotifierItem::Scroll(int /*delta*/, const QString& /*orientation*/) {}

void StatusNotifierItem::ProvideXdgActivationToken(const QString& /*token*/) {}

} // namespace platform::ui::sni
