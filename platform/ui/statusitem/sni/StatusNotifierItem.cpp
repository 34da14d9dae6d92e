#include "platform/ui/statusitem/sni/StatusNotifierItem.h"

#include "platform/files/Files.h"
#include "platform/ui/statusitem/sni/HostClick.h"

#include <QCoreApplication>
#include <QDBusConnectionInterface>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QDBusReply>
#include <QDBusServiceWatcher>
#include <QDBusVariant>
#include <QTimer>
#include <algorithm>

namespace platform::ui::sni {
namespace {

constexpr const char* watcherPath = "/StatusNotifierWatcher";
constexpr const char* watcherInterface = "org.kde.StatusNotifierWatcher";
constexpr int shortPauses = 3; // drops in a row that wait RegistrationTimes::firstPause

} // namespace

StatusNotifierItem::StatusNotifierItem(QDBusConnection connection,
                                       std::function<void(const QString&)> log)
    : connection_(std::move(connection)), log_(std::move(log)) {
    registerSniTypes();
    registerDBusMenuTypes();
}

StatusNotifierItem::~StatusNotifierItem() {
    if (!started_)
        return;
    connection_.unregisterObject(itemPath);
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
                                        QDBusConnection::ExportScriptableSignals |
                                        QDBusConnection::ExportAllProperties))
        return false;
    if (exporter_)
        exporter_->exportOn(connection_, menuPath);
    started_ = true;

    // A panel that comes, comes back, or hands its watcher to another process.
    watcher_ = new QDBusServiceWatcher(watcherService, connection_,
                                       QDBusServiceWatcher::WatchForOwnerChange, this);
    connect(watcher_, &QDBusServiceWatcher::serviceOwnerChanged, this,
            [this](const QString&, const QString&, const QString& newOwner) {
                // A new watcher starts afresh; one that left drops nothing any more. Where
                // the icon was is the old panel's news.
                lastClick_.reset();
                ++generation_;
                dropsInRow_ = 0;
                registerDue_ = false;
                if (!newOwner.isEmpty())
                    registerWithWatcher();
            });
    connection_.connect(watcherService, watcherPath, watcherInterface,
                        QStringLiteral("StatusNotifierItemUnregistered"), this,
                        SLOT(watcherDroppedItem(QString)));
    if (watcherPresent(connection_)) {
        // After the current event: the caller is still giving the item its picture and menu.
        QTimer::singleShot(0, this, &StatusNotifierItem::registerWithWatcher);
    }
    return true;
}

void StatusNotifierItem::registerWithWatcher() {
    const unsigned generation = ++generation_;
    registerDue_ = false;
    registeredAt_ = std::chrono::steady_clock::now();
    QDBusMessage call = QDBusMessage::createMethodCall(
        watcherService, watcherPath, watcherInterface, "RegisterStatusNotifierItem");
    // By object path: the watcher takes the caller's unique name with it. An item known by a
    // bus name of its own loses a race in GNOME's extension (it watches that name and, when
    // the name's news comes after the item's properties, forgets them): the icon is dropped,
    // or kept with no menu, in about half of all starts.
    call << QString::fromLatin1(itemPath);
    auto* pending = new QDBusPendingCallWatcher(connection_.asyncCall(call), this);
    // GNOME's extension answers only once the shell has finished starting and shows the
    // icon, and its answer can be lost with a shell that dies meanwhile: the checks do not
    // wait for it.
    scheduleChecks(generation);
    connect(pending, &QDBusPendingCallWatcher::finished, this,
            [this, generation](QDBusPendingCallWatcher* done) {
                done->deleteLater();
                if (generation != generation_)
                    return;
                if (!done->isError()) {
                    // A late answer: the drops that follow an item's taking are still to come.
                    if (!times_.checks.empty() &&
                        std::chrono::steady_clock::now() - registeredAt_ >= times_.checks.front())
                        scheduleChecks(generation);
                    return;
                }
                const QDBusError error = done->error();
                if (error.type() == QDBusError::NoReply || error.type() == QDBusError::Timeout) {
                    // Silence is no refusal: the checks tell whether the host holds the item.
                    if (log_)
                        log_(QStringLiteral("the tray host did not answer the registration: ") +
                             error.message());
                    checkStillRegistered(generation);
                    return;
                }
                // A host that refuses the item is left alone, not asked again.
                ++generation_;
                if (log_)
                    log_(QStringLiteral("the tray host refused the status item: ") +
                         error.message());
            });
}

void StatusNotifierItem::scheduleChecks(unsigned generation) {
    for (const auto after : times_.checks)
        QTimer::singleShot(after, this, [this, generation] { checkStillRegistered(generation); });
}

void StatusNotifierItem::checkStillRegistered(unsigned generation) {
    if (generation != generation_ || registerDue_)
        return;
    QDBusMessage get = QDBusMessage::createMethodCall(
        watcherService, watcherPath, QStringLiteral("org.freedesktop.DBus.Properties"), "Get");
    get << QString::fromLatin1(watcherInterface) << QStringLiteral("RegisteredStatusNotifierItems");
    auto* pending = new QDBusPendingCallWatcher(connection_.asyncCall(get), this);
    connect(pending, &QDBusPendingCallWatcher::finished, this,
            [this, generation](QDBusPendingCallWatcher* done) {
                done->deleteLater();
                const QDBusPendingReply<QDBusVariant> reply = *done;
                // A watcher that does not say which items it holds is taken at its word.
                if (generation != generation_ || reply.isError())
                    return;
                const QStringList items = reply.value().variant().toStringList();
                if (std::none_of(items.cbegin(), items.cend(),
                                 [this](const QString& item) { return namesThisItem(item); }))
                    dropped();
            });
}

void StatusNotifierItem::watcherDroppedItem(const QString& item) {
    if (namesThisItem(item))
        dropped();
}

bool StatusNotifierItem::namesThisItem(const QString& item) const {
    // Watchers name an item by its connection's unique name, alone or with the object path
    // after a '/' (GNOME's extension: after a '@').
    const QString name = connection_.baseService();
    if (name.isEmpty() || !item.startsWith(name))
        return false;
    const QStringView rest = QStringView(item).mid(name.size());
    return rest.isEmpty() || rest == QLatin1String(itemPath) ||
           (rest.startsWith(u'@') && rest.mid(1) == QLatin1String(itemPath));
}

void StatusNotifierItem::dropped() {
    if (registerDue_ || !watcherPresent(connection_))
        return;
    if (std::chrono::steady_clock::now() - registeredAt_ >= times_.keptFor)
        dropsInRow_ = 0;
    // A host that loses an item it has just taken may do so a few times running, a second
    // each time: the first drops in a row wait the short pause, later ones twice as long each.
    auto pause = times_.firstPause;
    for (int i = shortPauses; i <= dropsInRow_ && pause < times_.maxPause; ++i)
        pause *= 2;
    pause = std::min(pause, times_.maxPause);
    ++dropsInRow_;
    registerDue_ = true;
    if (log_)
        log_(QStringLiteral("the tray host dropped the status item: registering it again in "
                            "%1 ms")
                 .arg(pause.count()));
    const unsigned generation = ++generation_;
    QTimer::singleShot(pause, this, [this, generation] {
        if (generation == generation_)
            registerWithWatcher();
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
        emit NewToolTip();
        emit NewTitle();
    }
}

void StatusNotifierItem::setMenu(QMenu* menu) {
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
    return QDBusObjectPath(exporter_ ? menuPath : "/NO_DBUSMENU");
}

void StatusNotifierItem::Activate(int x, int y) {
    lastClick_ = QPoint(x, y);
    if (!calledFromDBus())
        return;
    switch (clickAnswerFor(callerProcessName().toStdString())) {
    case ClickAnswer::Record:
        break;
    case ClickAnswer::Refuse:
        sendErrorReply(QDBusError::NotSupported,
                       QStringLiteral("the item shows its menu through the host"));
        break;
    case ClickAnswer::ShowMenu:
        emit menuRequested(QPoint(x, y));
        break;
    }
}

QString StatusNotifierItem::callerProcessName() const {
    const QDBusReply<uint> pid = connection_.interface()->servicePid(message().service());
    if (!pid.isValid())
        return {};
    // The kernel keeps at most 15 bytes of the name, and a line feed after them.
    const auto name = files::readAll("/proc/" + std::to_string(pid.value()) + "/comm", {64});
    if (!name)
        return {};
    return QString::fromStdString(*name).trimmed();
}

void StatusNotifierItem::ContextMenu(int x, int y) {
    lastClick_ = QPoint(x, y);
}

void StatusNotifierItem::SecondaryActivate(int x, int y) {
    lastClick_ = QPoint(x, y);
}

void StatusNotifierItem::Scroll(int /*delta*/, const QString& /*orientation*/) {}

} // namespace platform::ui::sni
