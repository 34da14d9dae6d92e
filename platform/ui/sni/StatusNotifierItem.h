#pragma once
// The agent's item for a StatusNotifierItem host (a panel's tray on D-Bus), with its menu
// offered as dbusmenu. The host shows the menu itself (ItemIsMenu): a click on the icon only
// tells the item where it happened, and the item opens no window of its own.
//
// The item registers with org.kde.StatusNotifierWatcher now and whenever a watcher comes
// (again) onto the bus, so a panel started after the agent, or restarted, shows it.

#include "platform/ui/sni/DBusMenuExporter.h"
#include "platform/ui/sni/SniTypes.h"

#include <QDBusConnection>
#include <QDBusContext>
#include <QDBusObjectPath>
#include <QIcon>
#include <QObject>
#include <QPoint>
#include <QString>
#include <functional>
#include <memory>
#include <optional>

class QDBusServiceWatcher;
class QMenu;

namespace platform::ui::sni {

inline constexpr const char* watcherService = "org.kde.StatusNotifierWatcher";

class StatusNotifierItem : public QObject, protected QDBusContext {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.kde.StatusNotifierItem")
    Q_PROPERTY(QString Category READ category)
    Q_PROPERTY(QString Id READ id)
    Q_PROPERTY(QString Title READ title)
    Q_PROPERTY(QString Status READ status)
    Q_PROPERTY(int WindowId READ windowId)
    Q_PROPERTY(QString IconName READ emptyName)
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

    // log gets a line when a watcher refuses the item.
    explicit StatusNotifierItem(QDBusConnection connection,
                                std::function<void(const QString&)> log = {});
    ~StatusNotifierItem() override;

    // True when a StatusNotifierWatcher is on the connection's bus now.
    static bool watcherPresent(const QDBusConnection& connection);

    // Puts the item on the bus and registers it with the watcher (now, if there is one, and
    // every time one appears); false when the bus refuses the item.
    bool start();

    void setIcon(const QIcon& icon);
    void setToolTip(const QString& text);
    void setMenu(QMenu* menu);
    DBusMenuExporter* menuExporter() const { return exporter_.get(); }

    // The last point a host passed with Activate, ContextMenu or SecondaryActivate.
    std::optional<QPoint> lastClick() const { return lastClick_; }

    QString category() const { return QStringLiteral("ApplicationStatus"); }
    QString id() const;
    QString title() const;
    QString status() const { return QStringLiteral("Active"); }
    int windowId() const { return 0; }
    QString emptyName() const { return {}; }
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

  Q_SIGNALS:
    void NewTitle();
    void NewIcon();
    void NewAttentionIcon();
    void NewOverlayIcon();
    void NewToolTip();
    void NewStatus(const QString& status);

  private:
    void registerWithWatcher();

    QDBusConnection connection_;
    std::function<void(const QString&)> log_;
    QString serviceName_;
    bool started_ = false;
    SniIconPixmapList pixmaps_;
    QString toolTip_;
    std::unique_ptr<DBusMenuExporter> exporter_;
    QDBusServiceWatcher* watcher_ = nullptr;
    std::optional<QPoint> lastClick_;
};

} // namespace platform::ui::sni
