#pragma once
// Keeps an item registered with org.kde.StatusNotifierWatcher: now and whenever a watcher
// comes (again) onto the bus, so a panel started after the agent, or restarted, shows it. A
// watcher that drops the item while both live (it says so with StatusNotifierItemUnregistered,
// or the item is missing from RegisteredStatusNotifierItems when read shortly after
// registering: some hosts drop an item they have just taken, without a word) gets it again
// after a short pause, which doubles after a few drops in a row, so the item never fights a
// host in a loop.

#include <QDBusConnection>
#include <QObject>
#include <QString>
#include <chrono>
#include <functional>
#include <vector>

class QDBusServiceWatcher;

namespace platform::ui::sni {

inline constexpr const char* watcherService = "org.kde.StatusNotifierWatcher";

// Whether a watcher's name for an item (in RegisteredStatusNotifierItems or
// StatusNotifierItemUnregistered) is the item registered by itemPath on the connection whose
// unique name is uniqueName; ownsName tells whether that connection owns a well-known name.
bool namesItem(const QString& item, const QString& uniqueName, const QString& itemPath,
               const std::function<bool(const QString&)>& ownsName);

class WatcherRegistration : public QObject {
    Q_OBJECT
  public:
    // When the keeper looks whether the watcher still holds the item, and how long it waits
    // before registering again after a drop.
    struct Times {
        // After each registration, from the call and again from a late answer: often at
        // first, where a host drops an item it has just taken (GNOME's extension did so with
        // items registered by bus name; later when the machine is busy).
        std::vector<std::chrono::milliseconds> checks{
            std::chrono::milliseconds(500),  std::chrono::seconds(1),
            std::chrono::milliseconds(1500), std::chrono::seconds(2),
            std::chrono::seconds(3),         std::chrono::seconds(5),
            std::chrono::seconds(10)};
        // For the first three drops in a row; doubling with each drop after them.
        std::chrono::milliseconds firstPause{200};
        std::chrono::milliseconds maxPause{std::chrono::seconds(60)};
        // A drop this long after the last registration starts the pauses small again.
        std::chrono::milliseconds keptFor{std::chrono::seconds(60)};
    };

    // itemPath: the item's object path on the connection, which it registers by. log gets a
    // line when a watcher refuses, drops or does not answer the item.
    WatcherRegistration(QDBusConnection connection, QString itemPath,
                        std::function<void(const QString&)> log);

    // True when a StatusNotifierWatcher is on the connection's bus now.
    static bool watcherPresent(const QDBusConnection& connection);

    // Follows the watcher from now on, and registers with the one there is, if any, after the
    // current event (the item's owner is still giving it its picture and menu).
    void start();
    void setTimes(const Times& times) { times_ = times; }

  Q_SIGNALS:
    // The watcher changed hands: it came, went, or another process took it.
    void watcherChanged();

  private Q_SLOTS: // a slot for the watcher's D-Bus signal
    void watcherDroppedItem(const QString& item);

  private:
    void registerWithWatcher();
    void scheduleChecks(unsigned generation);
    void checkStillRegistered(unsigned generation);
    void dropped();
    // Registers again after a pause: short for the first tries in a row, then growing.
    void registerAgainAfterPause(const QString& why);
    // namesItem for this connection and path; asks the bus who owns a well-known name.
    bool namesThisItem(const QString& item) const;

    QDBusConnection connection_;
    QString itemPath_;
    std::function<void(const QString&)> log_;
    QDBusServiceWatcher* watcher_ = nullptr;

    Times times_;
    unsigned generation_ = 0; // a new registration or a new watcher: older checks are void
    int dropsInRow_ = 0;
    bool registerDue_ = false; // a registration again is waiting for its pause
    std::chrono::steady_clock::time_point registeredAt_;
};

} // namespace platform::ui::sni
