/*
 * Answers a host's menu calls from a DBusMenuExporter, which holds the ids, the revision and the
 * open state; nothing is kept here between calls. The exporter's change signals are emitted again
 * from this object, since it is the one registered on the bus. An id the menu does not hold makes
 * the single reads send an error, is left out of a group read, and is handed back in a list by the
 * group forms of events and openings.
 */
#include "platform/ui/statusitem/sni/DBusMenuAdaptor.h"

#include "platform/ui/statusitem/sni/DBusMenuExporter.h"

#include <QDBusError>
#include <QDBusMessage>
#include <QGuiApplication>
#include <QSet>

namespace platform::ui::sni {
namespace {

// The ids of a group request, each once, in their first order: a host may name one id as
// often as a message holds, and each costs the GUI thread a menu's presence check.
QList<int> distinct(const QList<int>& ids) {
    QList<int> once;
    QSet<int> seen;
    for (const int id : ids)
        if (!seen.contains(id)) {
            seen.insert(id);
            once.append(id);
        }
    return once;
}

} // namespace

// The exporter builds this while its own later members do not exist yet, so connect here but call
// none of its methods.
DBusMenuAdaptor::DBusMenuAdaptor(DBusMenuExporter* exporter)
    : QObject(exporter), exporter_(exporter) {
    connect(exporter, &DBusMenuExporter::LayoutUpdated, this, &DBusMenuAdaptor::LayoutUpdated);
    connect(exporter, &DBusMenuExporter::ItemsPropertiesUpdated, this,
            &DBusMenuAdaptor::ItemsPropertiesUpdated);
}

QString DBusMenuAdaptor::textDirection() const {
    return QGuiApplication::layoutDirection() == Qt::RightToLeft ? QStringLiteral("rtl")
                                                                 : QStringLiteral("ltr");
}

uint DBusMenuAdaptor::GetLayout(int parentId, int recursionDepth, const QStringList& propertyNames,
                                DBusMenuLayoutItem& layout) {
    // Once an error reply is sent, Qt drops the return value and the untouched layout.
    if (!exporter_->holds(parentId))
        sendErrorReply(QDBusError::InvalidArgs, QStringLiteral("no menu item %1").arg(parentId));
    else
        layout = exporter_->layout(parentId, recursionDepth, propertyNames);
    return exporter_->revision();
}

DBusMenuItemList DBusMenuAdaptor::GetGroupProperties(const QList<int>& ids,
                                                     const QStringList& propertyNames) {
    DBusMenuItemList items;
    for (const int id : distinct(ids)) {
        if (exporter_->holds(id))
            items.append({id, exporter_->properties(id, propertyNames)});
    }
    return items;
}

QDBusVariant DBusMenuAdaptor::GetProperty(int id, const QString& name) {
    // An unknown id gives an empty map too, so one lookup catches both failures.
    const QVariantMap properties = exporter_->properties(id, {name});
    if (const auto it = properties.constFind(name); it != properties.cend())
        return QDBusVariant(*it);
    // An empty variant cannot be sent: without this answer the host would wait out its
    // whole call timeout.
    sendErrorReply(QDBusError::InvalidArgs,
                   !exporter_->holds(id)
                       ? QStringLiteral("no menu item %1").arg(id)
                       : QStringLiteral("menu item %1 has no property %2").arg(id).arg(name));
    return {};
}

void DBusMenuAdaptor::Event(int id, const QString& eventId, const QDBusVariant& /*data*/,
                            uint /*timestamp*/) {
    exporter_->handleEvent(id, eventId, message().service());
}

QList<int> DBusMenuAdaptor::EventGroup(const DBusMenuEventList& events) {
    QList<int> idErrors;
    // Not passed through distinct: events act in their order, and a repeated one counts again.
    for (const DBusMenuEvent& event : events) {
        if (!exporter_->handleEvent(event.id, event.eventId, message().service()))
            idErrors.append(event.id);
    }
    return idErrors;
}

bool DBusMenuAdaptor::AboutToShow(int id) {
    return exporter_->aboutToShow(id);
}

QList<int> DBusMenuAdaptor::AboutToShowGroup(const QList<int>& ids, QList<int>& idErrors) {
    QList<int> updatesNeeded;
    for (const int id : distinct(ids)) {
        // Asked first because aboutToShow returns false both for no menu and for no change. With 7
        // a plain item, ids 0, 7, 7 put 7 in idErrors once.
        if (!exporter_->opensMenu(id))
            idErrors.append(id);
        else if (exporter_->aboutToShow(id))
            updatesNeeded.append(id);
    }
    return updatesNeeded;
}

} // namespace platform::ui::sni
