#pragma once
// A QMenu offered on D-Bus as com.canonical.dbusmenu, so that a StatusNotifierItem host
// shows it itself: the agent opens no window of its own for it. The QMenu stays the model
// (titles, enabled state, separators, items added and removed at run time).
//
// The host's menu events drive the QMenu's aboutToShow/aboutToHide signals, which the agent
// takes as the menu opening and closing (its presence check, the run loop's menu mode). Only
// the host's "opened" opens it: AboutToShow and AboutToShowGroup ask for the layout (hosts
// send them when they take the item, or open the menu without ever saying so), so they give
// an aboutToShow followed at once by an aboutToHide. The menu counts as closed again when the
// host says "closed" or a choice was clicked, when the host leaves the bus, or when it has
// sent no menu event for menuSilenceLimit: a host that crashes with the menu open must not
// hold back the agent's other work for ever.

#include "platform/ui/statusitem/sni/DBusMenuTypes.h"

#include <QDBusConnection>
#include <QDBusContext>
#include <QHash>
#include <QObject>
#include <QPointer>
#include <QSet>
#include <QTimer>
#include <chrono>

class QAction;
class QDBusServiceWatcher;
class QMenu;

namespace platform::ui::sni {

class DBusMenuExporter : public QObject, protected QDBusContext {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "com.canonical.dbusmenu")
    Q_PROPERTY(uint Version READ version)
    Q_PROPERTY(QString TextDirection READ textDirection)
    Q_PROPERTY(QString Status READ status)
    Q_PROPERTY(QStringList IconThemePath READ iconThemePath)

  public:
    static constexpr std::chrono::milliseconds menuSilenceLimit{std::chrono::seconds(60)};

    explicit DBusMenuExporter(QMenu* menu, QObject* parent = nullptr);
    ~DBusMenuExporter() override;

    // Offers the menu at path on the connection; false when the path is taken.
    bool exportOn(QDBusConnection connection, const QString& path);

    bool isOpen() const { return open_; }
    // For tests: a shorter bound than menuSilenceLimit.
    void setSilenceLimit(std::chrono::milliseconds limit);

    uint version() const { return 3; }
    QString textDirection() const;
    QString status() const { return QStringLiteral("normal"); }
    QStringList iconThemePath() const { return {}; }

  public Q_SLOTS: // the D-Bus interface
    uint GetLayout(int parentId, int recursionDepth, const QStringList& propertyNames,
                   platform::ui::sni::DBusMenuLayoutItem& layout);
    platform::ui::sni::DBusMenuItemList GetGroupProperties(const QList<int>& ids,
                                                           const QStringList& propertyNames);
    QDBusVariant GetProperty(int id, const QString& name);
    void Event(int id, const QString& eventId, const QDBusVariant& data, uint timestamp);
    QList<int> EventGroup(const platform::ui::sni::DBusMenuEventList& events);
    bool AboutToShow(int id);
    QList<int> AboutToShowGroup(const QList<int>& ids, QList<int>& idErrors);

  Q_SIGNALS: // the D-Bus interface's are the scriptable ones
    Q_SCRIPTABLE void
    ItemsPropertiesUpdated(const platform::ui::sni::DBusMenuItemList& updatedProps,
                           const platform::ui::sni::DBusMenuItemKeysList& removedProps);
    Q_SCRIPTABLE void LayoutUpdated(uint revision, int parent);
    Q_SCRIPTABLE void ItemActivationRequested(int id, uint timestamp);
    // A host opened the top-level menu or asked for its layout.
    void layoutRequested();

  protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

  private:
    int idOf(QAction* action);
    QAction* actionOf(int id) const;
    QMenu* menuOf(int id) const; // the root menu for 0, an item's submenu, or none
    // The item's properties, those named only (all when none is); withState adds what a
    // running agent changes on an item (shown, label, enabled, check) to those named.
    QVariantMap propertiesOf(int id, const QStringList& names, bool withState = false) const;
    DBusMenuLayoutItem layoutOf(int id, int depth, const QStringList& names);
    void watchMenu(QMenu* menu);
    bool handleEvent(int id, const QString& eventId);
    void menuActivity();
    void opened();
    void closed();
    void layoutChanged();
    void propertiesChanged(QAction* action);

    QPointer<QMenu> menu_;
    QDBusConnection connection_{QString()};
    QString path_;
    uint revision_ = 1;
    bool layoutSignalDue_ = false;
    QSet<int> changed_; // items whose properties changed since the last signal
    int lastId_ = 0;
    QHash<QAction*, int> ids_;
    QHash<int, QPointer<QAction>> actions_;
    bool open_ = false;
    QString host_; // the bus name that opened the menu
    QTimer silence_;
    QDBusServiceWatcher* hostWatcher_ = nullptr;
};

} // namespace platform::ui::sni
