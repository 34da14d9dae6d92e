/*
 * Takes a fresh snapshot of Qt's screens and, on X11, refines it with the panel facts. The session
 * bus supplies the process ids by which the tray host's own panels are told from others.
 */
#include "platform/ui/screens/QtScreens.h"

#include "platform/ui/screens/X11PanelFacts.h"

#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusReply>
#include <QGuiApplication>
#include <QScreen>

namespace platform::ui {
namespace {

// The processes of the session's tray hosts: the StatusNotifierWatcher's owner and each
// StatusNotifierHost's (Plasma's watcher is kded's, its host plasmashell's).
std::vector<pid_t> trayHostPids() {
    // Stays empty without a session bus. A process that owns both a watcher and a host name is
    // listed twice.
    std::vector<pid_t> pids;
    QDBusConnection bus = QDBusConnection::sessionBus();
    QDBusConnectionInterface* names = bus.isConnected() ? bus.interface() : nullptr;
    if (!names)
        return pids;
    const auto pidOf = [&](const QString& name) {
        const QDBusReply<uint> pid = names->servicePid(name);
        if (pid.isValid())
            pids.push_back(static_cast<pid_t>(pid.value()));
    };
    pidOf(QStringLiteral("org.kde.StatusNotifierWatcher"));
    const QDBusReply<QStringList> all = names->registeredServiceNames();
    if (all.isValid())
        for (const QString& name : all.value())
            if (name.startsWith(QLatin1String("org.kde.StatusNotifierHost")))
                pidOf(name);
    return pids;
}

} // namespace

// Entries keep the order of QGuiApplication::screens(), so an index from balloonScreen also fits
// that list while the screens are unchanged.
std::vector<ScreenArea> currentScreens(ScreenPanels panels) {
    std::vector<ScreenArea> screens;
    const QScreen* primary = QGuiApplication::primaryScreen();
    for (const QScreen* screen : QGuiApplication::screens())
        screens.push_back({QRectF(screen->geometry()), QRectF(screen->availableGeometry()),
                           screen->devicePixelRatio(), screen == primary});
    // This check comes before the bus and X server are asked, so Skip and other platforms cost no
    // round trips.
    if (panels == ScreenPanels::Skip || screens.empty() ||
        QGuiApplication::platformName() != QLatin1String("xcb"))
        return screens;
    applyPanelFacts(screens, readX11PanelFacts(trayHostPids()));
    return screens;
}

} // namespace platform::ui
