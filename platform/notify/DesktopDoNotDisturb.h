#pragma once
// The desktop's do-not-disturb, from where each desktop keeps it: GNOME's show-banners
// setting (on GNOME), the notification service's Inhibited property (Plasma's, or any
// service's that has it) and Xfce's xfconf xfce4-notifyd /do-not-disturb (on Xfce). On when
// any of them says so; each followed by its own change signal. Nothing is started on the
// bus for it: a service that is not running is read when it comes.

#include "platform/notify/Notifications.h"

#include <QDBusConnection>
#include <QDBusVariant>
#include <QObject>
#include <QStringList>
#include <memory>

class QDBusServiceWatcher;
class QDBusPendingCall;

namespace platform::notify {

class GnomeBanners;

class DesktopDoNotDisturb : public QObject, public DoNotDisturb {
    Q_OBJECT
  public:
    // desktops: XDG_CURRENT_DESKTOP's names, which say whose settings count.
    DesktopDoNotDisturb(QDBusConnection bus, const QStringList& desktops);
    ~DesktopDoNotDisturb() override;

    bool on() const override;
    void setChangeHandler(std::function<void()> handler) override { changed_ = std::move(handler); }

    // The current desktop's names, from the environment.
    static QStringList currentDesktops();

  private Q_SLOTS:
    void onPropertiesChanged(const QString& interface, const QVariantMap& changed,
                             const QStringList& invalidated);
    void onXfconfChanged(const QString& channel, const QString& property,
                         const QDBusVariant& value);
    void onXfconfRemoved(const QString& channel, const QString& property);

  private:
    void readInhibited();
    void readXfconf();
    void update(bool& source, bool value);
    void whenAnswered(const QDBusPendingCall& call, std::function<void(const QVariant&)> use);

    QDBusConnection bus_;
    std::function<void()> changed_;
    std::unique_ptr<GnomeBanners> gnome_;
    bool gnomeOff_ = false;
    bool inhibited_ = false;
    bool xfce_ = false;
    bool xfceOn_ = false;
    std::unique_ptr<QDBusServiceWatcher> watcher_;
};

} // namespace platform::notify
