#pragma once
// The agent's item for a StatusNotifierItem host (a panel's tray on D-Bus), with its menu
// offered as dbusmenu. The host shows the menu itself (ItemIsMenu): a click on the icon
// tells the item where it happened, and a left click through Activate gets what that host
// needs to show the menu once (HostClick.h). A WatcherRegistration keeps the item registered
// with the panel's watcher.

#include "platform/ui/statusitem/sni/DBusMenuExporter.h"
#include "platform/ui/statusitem/sni/SniTypes.h"
#include "platform/ui/statusitem/sni/WatcherRegistration.h"

#include <QDBusConnection>
#include <QDBusContext>
#include <QDBusObjectPath>
#include <QImage>
#include <QList>
#include <QObject>
#include <QPoint>
#include <QString>
#include <functional>
#include <memory>
#include <optional>
#include <string>

class QMenu;

namespace platform::ui::sni {

class StatusNotifierItem : public QObject, protected QDBusContext {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.kde.StatusNotifierItem")
    Q_PROPERTY(QString Category READ category)
    Q_PROPERTY(QString Id READ id)
    Q_PROPERTY(QString Title READ title)
    Q_PROPERTY(QString Status READ status)
    Q_PROPERTY(int WindowId READ windowId)
    Q_PROPERTY(QString IconName READ iconName)
    Q_PROPERTY(QString IconThemePath READ iconThemePath)
    Q_PROPERTY(platform::ui::sni::SniIconPixmapList IconPixmap READ iconPixmap)
    Q_PROPERTY(QString OverlayIconName READ emptyName)
    Q_PROPERTY(platform::ui::sni::SniIconPixmapList OverlayIconPixmap READ noPixmap)
    Q_PROPERTY(QString AttentionIconName READ emptyName)
    Q_PROPERTY(platform::ui::sni::SniIconPixmapList AttentionIconPixmap READ noPixmap)
    Q_PROPERTY(QString AttentionMovieName READ emptyName)
    Q_PROPERTY(platform::ui::sni::SniToolTip ToolTip READ toolTip)
    Q_PROPERTY(bool ItemIsMenu READ itemIsMenu)
    Q_PROPERTY(QDBusObjectPath Menu READ menu)

  public:
    static constexpr const char* itemPath = "/StatusNotifierItem";
    static constexpr const char* menuPath = "/MenuBar";

    using RegistrationTimes = WatcherRegistration::Times;

    // log gets the registration's lines: a watcher that refuses, drops or does not answer.
    explicit StatusNotifierItem(QDBusConnection connection,
                                std::function<void(const QString&)> log = {});
    ~StatusNotifierItem() override;

    // True when a StatusNotifierWatcher is on the connection's bus now.
    static bool watcherPresent(const QDBusConnection& connection) {
        return WatcherRegistration::watcherPresent(connection);
    }

    // Puts the item on the bus and registers it with the watcher (now, if there is one, and
    // every time one appears); false when the bus refuses the item.
    bool start();
    // For tests: shorter times than the defaults.
    void setRegistrationTimes(const RegistrationTimes& times) { registration_.setTimes(times); }

    // The icon's pictures, of any sizes (pixmapsOf).
    void setIcon(const QList<QImage>& sources);
    // The icon by its name in the hicolor theme of the folder themePath, for hosts that draw
    // names at their own size; an empty name where the theme has no such icon.
    void setThemedIcon(const QString& name, const QString& themePath);
    void setToolTip(const QString& text);
    void setMenu(QMenu* menu);
    DBusMenuExporter* menuExporter() const { return exporter_.get(); }

    // The last point a host passed with Activate, ContextMenu or SecondaryActivate (in Qt's
    // logical points, turned from the host's unit: HostPoint.h; a point no screen shows is
    // not taken), or that noteClick was given since; forgotten when the watcher changes hands (a
    // panel that comes, goes or restarts may put the icon elsewhere) and by forgetClick.
    std::optional<QPoint> lastClick() const { return lastClick_; }
    // A point known to lie on the icon, screen coordinates (the pointer as a host showed the
    // menu).
    void noteClick(QPoint at) { lastClick_ = at; }
    void forgetClick() { lastClick_.reset(); }

    QString category() const { return QStringLiteral("ApplicationStatus"); }
    QString id() const;
    QString title() const;
    QString status() const { return QStringLiteral("Active"); }
    int windowId() const { return 0; }
    QString emptyName() const { return {}; }
    QString iconName() const { return iconName_; }
    // A host asks for it with or without a name (lxqt-panel); empty with no name.
    QString iconThemePath() const { return iconName_.isEmpty() ? QString() : iconThemePath_; }
    SniIconPixmapList iconPixmap() const { return pixmaps_; }
    SniIconPixmapList noPixmap() const { return {}; }
    SniToolTip toolTip() const;
    bool itemIsMenu() const { return true; }
    QDBusObjectPath menu() const;

  public Q_SLOTS: // the D-Bus interface
    void Activate(int x, int y);
    void ContextMenu(int x, int y);
    void SecondaryActivate(int x, int y);
    void Scroll(int delta, const QString& orientation);
    // Plasma 6 hands over an activation token before each click, for a window the click
    // opens to take the focus with. Plasma shows the item's menu itself (HostClick.h), so a
    // click there opens nothing of the agent's: the token is taken and let go.
    void ProvideXdgActivationToken(const QString& token);

  Q_SIGNALS: // the D-Bus interface's are the scriptable ones
    Q_SCRIPTABLE void NewTitle();
    Q_SCRIPTABLE void NewIcon();
    Q_SCRIPTABLE void NewAttentionIcon();
    Q_SCRIPTABLE void NewOverlayIcon();
    Q_SCRIPTABLE void NewToolTip();
    Q_SCRIPTABLE void NewStatus(const QString& status);
    // A host that shows no menu itself reported a left click at `at` (screen coordinates):
    // the agent shows its menu there.
    void menuRequested(QPoint at);
    // A host opened the menu or asked for its layout (DBusMenuExporter::layoutRequested).
    void menuLayoutRequested();

  private:
    QString callerProcessName() const;
    // Takes a point a host passed in its own unit (HostPoint.h) as the last click.
    void noteHostClick(int x, int y, const std::string& host);

    QDBusConnection connection_;
    WatcherRegistration registration_;
    bool started_ = false;
    SniIconPixmapList pixmaps_;
    QString iconName_;
    QString iconThemePath_;
    QString toolTip_;
    std::unique_ptr<DBusMenuExporter> exporter_;
    std::optional<QPoint> lastClick_;
};

} // namespace platform::ui::sni
