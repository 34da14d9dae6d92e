#include "platform/ui/statusitem/sni/WatcherRegistration.h"

#include <QDBusConnectionInterface>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QDBusReply>
#include <QDBusServiceWatcher>
#include <QDBusVariant>
#include <QRegularExpression>
#include <QTimer>
#include <algorithm>

namespace platform::ui::sni {
namespace {

constexpr const char* watcherPath = "/StatusNotifierWatcher";
constexpr const char* watcherInterface = "org.kde.StatusNotifierWatcher";
constexpr int shortPauses = 3; // drops in a row that wait Times::firstPause

} // namespace

WatcherRegistration::WatcherRegistration(QDBusConnection connection, QString itemPath,
                                         std::function<void(const QString&)> log)
    : connection_(std::move(connection)), itemPath_(std::move(itemPath)), log_(std::move(log)) {}

bool WatcherRegistration::watcherPresent(const QDBusConnection& connection) {
    if (!connection.isConnected() || !connection.interface())
        return false;
    return connection.interface()->isServiceRegistered(watcherService).value();
}

void WatcherRegistration::start() {
    if (watcher_)
        return;
    // A panel that comes, comes back, or hands its watcher to another process.
    watcher_ = new QDBusServiceWatcher(watcherService, connection_,
                                       QDBusServiceWatcher::WatchForOwnerChange, this);
    connect(watcher_, &QDBusServiceWatcher::serviceOwnerChanged, this,
            [this](const QString&, const QString&, const QString& newOwner) {
                // A new watcher starts afresh; one that left drops nothing any more.
                emit watcherChanged();
                ++generation_;
                dropsInRow_ = 0;
                registerDue_ = false;
                if (!newOwner.isEmpty())
                    registerWithWatcher();
            });
    connection_.connect(watcherService, watcherPath, watcherInterface,
                        QStringLiteral("StatusNotifierItemUnregistered"), this,
                        SLOT(watcherDroppedItem(QString)));
    if (watcherPresent(connection_))
        QTimer::singleShot(0, this, &WatcherRegistration::registerWithWatcher);
}

void WatcherRegistration::registerWithWatcher() {
    const unsigned generation = ++generation_;
    registerDue_ = false;
    registeredAt_ = std::chrono::steady_clock::now();
    QDBusMessage call = QDBusMessage::createMethodCall(
        watcherService, watcherPath, watcherInterface, "RegisterStatusNotifierItem");
    // By object path: the watcher takes the caller's unique name with it. An item known by a
    // bus name of its own loses a race in GNOME's extension (it watches that name and, when
    // the name's news comes after the item's properties, forgets them): the icon is dropped,
    // or kept with no menu, in about half of all starts.
    call << itemPath_;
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
                if (error.type() == QDBusError::UnknownObject ||
                    error.type() == QDBusError::UnknownInterface ||
                    error.type() == QDBusError::UnknownMethod) {
                    // The watcher's name is on the bus before its object (Plasma 6's kded):
                    // not ready yet, which is no refusal.
                    registerAgainAfterPause(
                        QStringLiteral("the tray host is not ready for the status item (") +
                        error.message() + QStringLiteral(")"));
                    return;
                }
                // A host that refuses the item is left alone, not asked again.
                ++generation_;
                if (log_)
                    log_(QStringLiteral("the tray host refused the status item: ") +
                         error.message());
            });
}

void WatcherRegistration::scheduleChecks(unsigned generation) {
    for (const auto after : times_.checks)
        QTimer::singleShot(after, this, [this, generation] { checkStillRegistered(generation); });
}

void WatcherRegistration::checkStillRegistered(unsigned generation) {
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

void WatcherRegistration::watcherDroppedItem(const QString& item) {
    if (item == itemPath_) {
        // A bare path names every item that registered by it, whoever they are: the list
        // tells whether ours is still there.
        checkStillRegistered(generation_);
        return;
    }
    if (namesThisItem(item))
        dropped();
}

bool WatcherRegistration::namesThisItem(const QString& item) const {
    return namesItem(item, connection_.baseService(), itemPath_, [this](const QString& name) {
        const QDBusReply<QString> owner = connection_.interface()->serviceOwner(name);
        return owner.isValid() && owner.value() == connection_.baseService();
    });
}

bool namesItem(const QString& item, const QString& uniqueName, const QString& itemPath,
               const std::function<bool(const QString&)>& ownsName) {
    // Watchers name an item registered by path as the registering connection's unique name
    // followed by the path (GNOME's extension up to 59: with a '@' between them), or as the
    // bare path it was registered with (GNOME's extension 66, which does not say whose: an
    // item of ours at that path is the only reading); an item found on the bus, by a name
    // its connection owns, alone or with the path.
    if (item.isEmpty() || uniqueName.isEmpty())
        return false;
    if (item.startsWith(u'/'))
        return item == itemPath;
    // Neither character is allowed in a bus name.
    static const QRegularExpression pathStart(QStringLiteral("[/@]"));
    const qsizetype cut = item.indexOf(pathStart);
    if (cut >= 0 && QStringView(item).mid(item[cut] == u'@' ? cut + 1 : cut) != itemPath)
        return false;
    const QString name = cut < 0 ? item : item.left(cut);
    if (name == uniqueName)
        return true;
    // Another connection's unique name is never ours; a well-known one is, while we own it.
    return !name.startsWith(u':') && ownsName && ownsName(name);
}

void WatcherRegistration::dropped() {
    if (registerDue_ || !watcherPresent(connection_))
        return;
    registerAgainAfterPause(QStringLiteral("the tray host dropped the status item"));
}

void WatcherRegistration::registerAgainAfterPause(const QString& why) {
    if (std::chrono::steady_clock::now() - registeredAt_ >= times_.keptFor)
        dropsInRow_ = 0;
    // A host that loses an item it has just taken may do so a few times running, a second
    // each time: the first tries in a row wait the short pause, later ones twice as long each.
    auto pause = times_.firstPause;
    for (int i = shortPauses; i <= dropsInRow_ && pause < times_.maxPause; ++i)
        pause *= 2;
    pause = std::min(pause, times_.maxPause);
    ++dropsInRow_;
    registerDue_ = true;
    if (log_)
        log_(why + QStringLiteral(": registering it again in %1 ms").arg(pause.count()));
    const unsigned generation = ++generation_;
    QTimer::singleShot(pause, this, [this, generation] {
        if (generation == generation_)
            registerWithWatcher();
    });
}

} // namespace platform::ui::sni
