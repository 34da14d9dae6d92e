#pragma once
// The program as a D-Bus activatable application: it owns its application entry's name on the
// session bus and offers org.freedesktop.Application there, so that the desktop's launcher
// (the entry itself, and its actions in the right-click menu) reaches the running program, and
// the bus starts it when it does not run.

#include <QDBusConnection>
#include <QDBusContext>
#include <QObject>
#include <QString>
#include <QVariantList>
#include <QVariantMap>
#include <functional>

namespace platform::appentry {

class DesktopApplication : public QObject, protected QDBusContext {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.freedesktop.Application")
  public:
    struct Handlers {
        // startupId: the launcher's startup notification or activation token, which lets the
        // window the program shows now take the focus; empty when the caller passed none.
        std::function<void(const QString& startupId)> activate;
        // False for a name it does not know.
        std::function<bool(const QString& name)> action;
    };
    // id: the application entry's name without ".desktop", a D-Bus name.
    DesktopApplication(QDBusConnection bus, QString id, Handlers handlers);
    ~DesktopApplication() override;

    // Offers the interface and takes the name; false (with the reason in error()) when the bus
    // refuses either, another program holding the name included.
    [[nodiscard]] bool start();
    QString error() const { return error_; }

    // /org/example/App for org.example.App: the path launchers call for a D-Bus activated entry.
    static QString objectPath(const QString& id);
    // The startup id in an Activate's platform data; empty when there is none.
    static QString startupId(const QVariantMap& platformData);
    // Asks the program that owns id to Activate, without letting the bus start one; false
    // when none answers in time. This process's own startup notification (DESKTOP_STARTUP_ID,
    // XDG_ACTIVATION_TOKEN), if a launcher gave one, goes along.
    // With an action's name: asks it to run that action (ActivateAction) instead.
    [[nodiscard]] static bool activateRunning(const QDBusConnection& bus, const QString& id,
                                              int timeoutMs, const QString& action = {});

  public Q_SLOTS:
    void Activate(const QVariantMap& platformData);
    void Open(const QStringList& uris, const QVariantMap& platformData);
    void ActivateAction(const QString& name, const QVariantList& parameter,
                        const QVariantMap& platformData);

  private:
    QDBusConnection bus_;
    QString id_;
    Handlers handlers_;
    QString error_;
    bool registered_ = false;
};

} // namespace platform::appentry
