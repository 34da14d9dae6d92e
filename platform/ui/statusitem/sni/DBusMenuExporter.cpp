#include "platform/ui/statusitem/sni/DBusMenuExporter.h"

#include "platform/ui/statusitem/sni/DBusMenuAdaptor.h"

#include <QAction>
#include <QActionEvent>
#include <QDBusServiceWatcher>
#include <QEvent>
#include <QMenu>

namespace platform::ui::sni {
namespace {

// dbusmenu marks the mnemonic with "_" where Qt uses "&".
QString labelOf(const QString& text) {
    QString label;
    label.reserve(text.size());
    for (qsizetype i = 0; i < text.size(); ++i) {
        const QChar c = text[i];
        if (c == u'_') {
            label += QStringLiteral("__");
        } else if (c == u'&' && i + 1 < text.size()) {
            label += text[i + 1] == u'&' ? QChar(u'&') : QChar(u'_');
            if (text[i + 1] == u'&')
                ++i;
        } else {
            label += c;
        }
    }
    return label;
}

// What a running agent changes on an item. Not its type or "children-display": hosts build
// an item anew when told either (GNOME's extension does so even when it is unchanged).
bool isState(const QString& property) {
    static const QStringList state{QStringLiteral("visible"), QStringLiteral("label"),
                                   QStringLiteral("enabled"), QStringLiteral("toggle-type"),
                                   QStringLiteral("toggle-state")};
    return state.contains(property);
}

} // namespace

DBusMenuExporter::DBusMenuExporter(QMenu* menu, QObject* parent)
    : QObject(parent), menu_(menu), adaptor_(new DBusMenuAdaptor(this)) {
    registerDBusMenuTypes();
    silence_.setSingleShot(true);
    silence_.setInterval(menuSilenceLimit);
    connect(&silence_, &QTimer::timeout, this, &DBusMenuExporter::closed);
    watchMenu(menu);
}

DBusMenuExporter::~DBusMenuExporter() {
    closed(); // the agent must not stay in menu mode after its item is gone
    if (!path_.isEmpty())
        connection_.unregisterObject(path_);
}

bool DBusMenuExporter::exportOn(QDBusConnection connection, const QString& path) {
    if (!connection.registerObject(path, adaptor_,
                                   QDBusConnection::ExportAllSlots |
                                       QDBusConnection::ExportAllSignals |
                                       QDBusConnection::ExportAllProperties))
        return false;
    connection_ = connection;
    path_ = path;
    return true;
}

void DBusMenuExporter::setSilenceLimit(std::chrono::milliseconds limit) {
    silence_.setInterval(limit);
}

void DBusMenuExporter::watchMenu(QMenu* menu) {
    if (menu)
        menu->installEventFilter(this);
}

bool DBusMenuExporter::eventFilter(QObject* watched, QEvent* event) {
    switch (event->type()) {
    case QEvent::ActionAdded:
    case QEvent::ActionChanged:
        if (auto* actionEvent = static_cast<QActionEvent*>(event); actionEvent->action()) {
            watchMenu(actionEvent->action()->menu());
            if (event->type() == QEvent::ActionChanged)
                propertiesChanged(actionEvent->action());
        }
        layoutChanged();
        break;
    case QEvent::ActionRemoved:
        // Items come and go with the presence check: their ids go with them.
        if (QAction* gone = static_cast<QActionEvent*>(event)->action()) {
            if (const auto it = ids_.constFind(gone); it != ids_.cend()) {
                actions_.remove(*it);
                ids_.erase(it);
            }
        }
        layoutChanged();
        break;
    default:
        break;
    }
    return QObject::eventFilter(watched, event);
}

void DBusMenuExporter::layoutChanged() {
    ++revision_;
    if (layoutSignalDue_)
        return;
    layoutSignalDue_ = true;
    // Several changes in a row make one signal.
    QTimer::singleShot(0, this, [this] {
        if (!layoutSignalDue_)
            return;
        layoutSignalDue_ = false;
        emit LayoutUpdated(revision_, 0);
    });
}

void DBusMenuExporter::propertiesChanged(QAction* action) {
    // While the menu is closed the new layout alone tells of a change, and carries each
    // item's state (layoutOf). A host that keeps its items between openings (GNOME's
    // extension) holds changed properties back until it next opens the menu, then reads every
    // item afresh and builds each one anew: the item it has just given the keyboard focus
    // goes, and the focus with it.
    if (!open_)
        return;
    const bool due = !changed_.isEmpty();
    changed_.insert(idOf(action));
    if (due)
        return;
    QTimer::singleShot(0, this, [this] {
        DBusMenuItemList items;
        for (const int id : std::as_const(changed_))
            if (actionOf(id))
                items.append({id, propertiesOf(id, {})});
        changed_.clear();
        if (!items.isEmpty())
            emit ItemsPropertiesUpdated(items, {});
    });
}

int DBusMenuExporter::idOf(QAction* action) {
    if (const auto it = ids_.constFind(action); it != ids_.cend() && actions_.value(*it))
        return *it;
    const int id = ++lastId_;
    ids_.insert(action, id);
    actions_.insert(id, action);
    return id;
}

QAction* DBusMenuExporter::actionOf(int id) const {
    return id > 0 ? actions_.value(id).data() : nullptr;
}

bool DBusMenuExporter::holds(int id) const {
    return id == 0 || actionOf(id);
}

QMenu* DBusMenuExporter::menuOf(int id) const {
    if (id == 0)
        return menu_;
    QAction* action = actionOf(id);
    return action ? action->menu() : nullptr;
}

QVariantMap DBusMenuExporter::propertiesOf(int id, const QStringList& names, bool withState) const {
    QVariantMap properties;
    if (id == 0) {
        properties.insert(QStringLiteral("children-display"), QStringLiteral("submenu"));
    } else if (QAction* action = actionOf(id)) {
        if (action->isSeparator()) {
            properties.insert(QStringLiteral("type"), QStringLiteral("separator"));
        } else {
            properties.insert(QStringLiteral("label"), labelOf(action->text()));
            properties.insert(QStringLiteral("enabled"), action->isEnabled());
            if (action->menu())
                properties.insert(QStringLiteral("children-display"), QStringLiteral("submenu"));
            if (action->isCheckable()) {
                properties.insert(QStringLiteral("toggle-type"), QStringLiteral("checkmark"));
                properties.insert(QStringLiteral("toggle-state"), action->isChecked() ? 1 : 0);
            }
        }
        properties.insert(QStringLiteral("visible"), action->isVisible());
    }
    if (!names.isEmpty()) {
        for (auto it = properties.begin(); it != properties.end();)
            it = names.contains(it.key()) || (withState && isState(it.key()))
                     ? std::next(it)
                     : properties.erase(it);
    }
    return properties;
}

DBusMenuLayoutItem DBusMenuExporter::layout(int id, int depth, const QStringList& names) {
    // Whatever the host asked for, a layout carries what may have changed since it last read:
    // the layout is how a change made while the menu was closed reaches it.
    DBusMenuLayoutItem item{id, propertiesOf(id, names, true), {}};
    if (depth == 0)
        return item;
    if (QMenu* menu = menuOf(id)) {
        for (QAction* action : menu->actions())
            item.children.append(layout(idOf(action), depth < 0 ? -1 : depth - 1, names));
    }
    return item;
}

bool DBusMenuExporter::handleEvent(int id, const QString& eventId, const QString& host) {
    if (!holds(id))
        return false;
    if (eventId == QLatin1String("opened")) {
        if (id == 0)
            opened(host);
        else
            menuActivity();
    } else if (eventId == QLatin1String("closed")) {
        if (id == 0)
            closed();
        else
            menuActivity();
    } else if (eventId == QLatin1String("clicked")) {
        QAction* action = actionOf(id);
        if (action && action->isEnabled() && !action->menu()) {
            // After the reply: a console command blocks the main thread for a while.
            QTimer::singleShot(0, action, [action] { action->trigger(); });
            // A choice closes the menu in every host; the "closed" that follows changes
            // nothing. Closing now lets the choice run first, as it would locally.
            closed();
        } else {
            menuActivity();
        }
    } else {
        menuActivity(); // "hovered" and anything newer
    }
    return true;
}

bool DBusMenuExporter::aboutToShow(int id) {
    QMenu* menu = menuOf(id);
    if (!menu)
        return false;
    const uint before = revision_;
    // The presence check runs before the host reads. A host asks this also when it takes
    // the item, or opens its menu without ever saying so: only "opened" begins the menu
    // mode, so the menu counts as closed again at once unless it was open already.
    emit menu->aboutToShow();
    if (id == 0 && !open_ && menu_)
        emit menu_->aboutToHide();
    if (id == 0)
        emit layoutRequested();
    menuActivity();
    if (layoutSignalDue_) {
        layoutSignalDue_ = false;
        emit LayoutUpdated(revision_, 0);
    }
    return revision_ != before;
}

void DBusMenuExporter::opened(const QString& host) {
    if (open_) {
        menuActivity();
        return;
    }
    open_ = true;
    emit layoutRequested();
    host_ = host;
    if (!host_.isEmpty() && connection_.isConnected()) {
        // A host that leaves the bus with its menu open closes nothing any more.
        hostWatcher_ = new QDBusServiceWatcher(host_, connection_,
                                               QDBusServiceWatcher::WatchForUnregistration, this);
        connect(hostWatcher_, &QDBusServiceWatcher::serviceUnregistered, this,
                &DBusMenuExporter::closed);
    }
    silence_.start();
    if (menu_)
        emit menu_->aboutToShow();
}

void DBusMenuExporter::menuActivity() {
    if (open_)
        silence_.start();
}

void DBusMenuExporter::closed() {
    if (!open_)
        return;
    open_ = false;
    silence_.stop();
    if (hostWatcher_)
        hostWatcher_->deleteLater(); // it may be the one telling us right now
    hostWatcher_ = nullptr;
    host_.clear();
    if (menu_)
        emit menu_->aboutToHide();
}

} // namespace platform::ui::sni
