#pragma once
// A QMenu offered on D-Bus as com.canonical.dbusmenu, so that a StatusNotifierItem host
// shows it itself: the agent opens no window of its own for it. The QMenu stays the model
// (titles, enabled state, separators, items added and removed at run time). This class is
// the menu's side: ids for its items, the layout and properties a host reads, what a host's
// events do and when changes go out; DBusMenuAdaptor, its child, is the interface on the bus.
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

class DBusMenuAdaptor;

class DBusMenuExporter : public QObject {
    Q_OBJECT

  public:
    static constexpr std::chrono::milliseconds menuSilenceLimit{std::chrono::seconds(60)};

    explicit DBusMenuExporter(QMenu* menu, QObject* parent = nullptr);
    ~DBusMenuExporter() override;

    // Offers the menu at path on the connection; false when the path is taken.
    bool exportOn(QDBusConnection connection, const QString& path);

    bool isOpen() const { return open_; }
    // For tests: a shorter bound than menuSilenceLimit.
    void setSilenceLimit(std::chrono::milliseconds limit);

    // What the interface's methods read and do, without a bus.
    uint revision() const { return revision_; }
    // Whether id is the root (0) or an item the menu still holds.
    bool holds(int id) const;
    // Whether id is the root or an item with a submenu.
    bool opensMenu(int id) const { return menuOf(id) != nullptr; }
    // The item's properties, those named only (all when none is).
    QVariantMap properties(int id, const QStringList& names) const {
        return propertiesOf(id, names);
    }
    // The item id (one it holds) and its children to depth levels, all of them for -1.
    DBusMenuLayoutItem layout(int id, int depth, const QStringList& names);
    // A host's event on an item; host is its bus name, watched while it holds the menu open.
    // False when the menu holds no item id.
    bool handleEvent(int id, const QString& eventId, const QString& host);
    // A host is about to show the menu of id: whether the layout changed for it.
    bool aboutToShow(int id);

  Q_SIGNALS:
    // Named as the interface's signals, which DBusMenuAdaptor relays to the bus.
    void ItemsPropertiesUpdated(const platform::ui::sni::DBusMenuItemList& updatedProps,
                                const platform::ui::sni::DBusMenuItemKeysList& removedProps);
    void LayoutUpdated(uint revision, int parent);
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
    void watchMenu(QMenu* menu);
    void menuActivity();
    void opened(const QString& host);
    void closed();
    void layoutChanged();
    void propertiesChanged(QAction* action);

    QPointer<QMenu> menu_;
    DBusMenuAdaptor* adaptor_;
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
