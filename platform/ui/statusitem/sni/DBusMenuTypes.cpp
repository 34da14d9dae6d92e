/*
 * Writes the dbusmenu structures to D-Bus messages and reads them back. Each pair of stream
 * operators handles the fields in one shared order, because that order is the wire signature; a
 * field moved in one of them must move in the other. QtDBus finds the operators only after
 * registerDBusMenuTypes has run, so it comes before anything that exports or sends these types.
 */
#include "platform/ui/statusitem/sni/DBusMenuTypes.h"

#include <QDBusMetaType>

namespace platform::ui::sni {

QDBusArgument& operator<<(QDBusArgument& arg, const DBusMenuLayoutItem& item) {
    arg.beginStructure();
    arg << item.id << item.properties;
    // A D-Bus signature cannot contain itself, so children travel as variants, each wrapping a
    // whole item. Naming the element type here lets an item without children still write a
    // correctly typed empty array.
    arg.beginArray(qMetaTypeId<QDBusVariant>());
    for (const DBusMenuLayoutItem& child : item.children)
        arg << QDBusVariant(QVariant::fromValue(child));
    arg.endArray();
    arg.endStructure();
    return arg;
}

const QDBusArgument& operator>>(const QDBusArgument& arg, DBusMenuLayoutItem& item) {
    arg.beginStructure();
    arg >> item.id >> item.properties;
    // The target may have been used before; without this the children read would add to its old
    // ones.
    item.children.clear();
    arg.beginArray();
    while (!arg.atEnd()) {
        QDBusVariant child;
        arg >> child;
        // A structure inside a variant arrives still packed, as a QDBusArgument. Streaming that
        // into childItem calls this operator again, one level deeper for each submenu.
        const auto inner = child.variant().value<QDBusArgument>();
        DBusMenuLayoutItem childItem;
        inner >> childItem;
        item.children.append(childItem);
    }
    arg.endArray();
    arg.endStructure();
    return arg;
}

QDBusArgument& operator<<(QDBusArgument& arg, const DBusMenuItem& item) {
    arg.beginStructure();
    arg << item.id << item.properties;
    arg.endStructure();
    return arg;
}

const QDBusArgument& operator>>(const QDBusArgument& arg, DBusMenuItem& item) {
    arg.beginStructure();
    arg >> item.id >> item.properties;
    arg.endStructure();
    return arg;
}

QDBusArgument& operator<<(QDBusArgument& arg, const DBusMenuItemKeys& keys) {
    arg.beginStructure();
    arg << keys.id << keys.properties;
    arg.endStructure();
    return arg;
}

const QDBusArgument& operator>>(const QDBusArgument& arg, DBusMenuItemKeys& keys) {
    arg.beginStructure();
    arg >> keys.id >> keys.properties;
    arg.endStructure();
    return arg;
}

QDBusArgument& operator<<(QDBusArgument& arg, const DBusMenuEvent& event) {
    arg.beginStructure();
    arg << event.id << event.eventId << event.data << event.timestamp;
    arg.endStructure();
    return arg;
}

const QDBusArgument& operator>>(const QDBusArgument& arg, DBusMenuEvent& event) {
    arg.beginStructure();
    arg >> event.id >> event.eventId >> event.data >> event.timestamp;
    arg.endStructure();
    return arg;
}

void registerDBusMenuTypes() {
    // The initialiser of a function's static runs once, even with several threads calling, so
    // later calls register nothing.
    static const bool once = [] {
        qDBusRegisterMetaType<DBusMenuLayoutItem>();
        qDBusRegisterMetaType<DBusMenuItem>();
        qDBusRegisterMetaType<DBusMenuItemList>();
        qDBusRegisterMetaType<DBusMenuItemKeys>();
        qDBusRegisterMetaType<DBusMenuItemKeysList>();
        qDBusRegisterMetaType<DBusMenuEvent>();
        qDBusRegisterMetaType<DBusMenuEventList>();
        // Slots and signals name the lists by these aliases.
        qRegisterMetaType<DBusMenuItemList>("platform::ui::sni::DBusMenuItemList");
        qRegisterMetaType<DBusMenuItemKeysList>("platform::ui::sni::DBusMenuItemKeysList");
        qRegisterMetaType<DBusMenuEventList>("platform::ui::sni::DBusMenuEventList");
        return true;
    }();
    (void)once;
}

} // namespace platform::ui::sni
