#pragma once
// The com.canonical.dbusmenu interface of a DBusMenuExporter: its methods, signals and
// properties on the bus, and the error replies for ids the menu does not hold. What each
// method reads or does is the exporter's; this class only carries it. Its slots are for the
// bus alone: they answer errors on the call they serve.

#include "platform/ui/statusitem/sni/DBusMenuTypes.h"

#include <QDBusContext>
#include <QObject>

namespace platform::ui::sni {

class DBusMenuExporter;

class DBusMenuAdaptor : public QObject, protected QDBusContext {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "com.canonical.dbusmenu")
    Q_PROPERTY(uint Version READ version)
    Q_PROPERTY(QString TextDirection READ textDirection)
    Q_PROPERTY(QString Status READ status)
    Q_PROPERTY(QStringList IconThemePath READ iconThemePath)

  public:
    // A child of exporter, relaying its signals.
    explicit DBusMenuAdaptor(DBusMenuExporter* exporter);

    uint version() const { return 3; }
    QString textDirection() const;
    QString status() const { return QStringLiteral("normal"); }
    QStringList iconThemePath() const { return {}; }

  public Q_SLOTS:
    uint GetLayout(int parentId, int recursionDepth, const QStringList& propertyNames,
                   platform::ui::sni::DBusMenuLayoutItem& layout);
    platform::ui::sni::DBusMenuItemList GetGroupProperties(const QList<int>& ids,
                                                           const QStringList& propertyNames);
    QDBusVariant GetProperty(int id, const QString& name);
    void Event(int id, const QString& eventId, const QDBusVariant& data, uint timestamp);
    QList<int> EventGroup(const platform::ui::sni::DBusMenuEventList& events);
    bool AboutToShow(int id);
    QList<int> AboutToShowGroup(const QList<int>& ids, QList<int>& idErrors);

  Q_SIGNALS:
    void ItemsPropertiesUpdated(const platform::ui::sni::DBusMenuItemList& updatedProps,
                                const platform::ui::sni::DBusMenuItemKeysList& removedProps);
    void LayoutUpdated(uint revision, int parent);
    void ItemActivationRequested(int id, uint timestamp);

  private:
    DBusMenuExporter* exporter_;
};

} // namespace platform::ui::sni
