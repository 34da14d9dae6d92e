#include "CorrimontMenulet/agent/AgentRun.h"

#include "CorrimontMenulet/agent/Agent.h"
#include "platform/appentry/DesktopApplication.h"
#include "platform/bundle/Bundle.h"
#include "platform/log/Log.h"
#include "platform/session/InstanceLock.h"
#include "platform/ui/InterfaceFile.h"

#include <QApplication>
#include <QDBusConnection>
#include <QTimer>
#include <malloc.h>
#include <string_view>
#include <unistd.h>

namespace menulet::agent {

namespace {

// On a Wayland session with XWayland the agent's windows go through X unless the user chose
// a platform: there a balloon can be a window no window manager places, so it lands by the
// tray; Qt's Wayland platform has no way to put a window anywhere.
void preferXWayland(int argc, char** argv) {
    if (qEnvironmentVariableIsEmpty("WAYLAND_DISPLAY") || qEnvironmentVariableIsEmpty("DISPLAY") ||
        !qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        return;
    for (int i = 1; i < argc; ++i)
        if (std::string_view(argv[i]).starts_with("-platform") ||
            std::string_view(argv[i]).starts_with("--platform"))
            return;
    qputenv("QT_QPA_PLATFORM", "xcb");
}

// "--action NAME": the application entry's action, for launchers that start the entry's
// command rather than calling the bus.
QString requestedAction(int argc, char** argv) {
    for (int i = 1; i + 1 < argc; ++i)
        if (std::string_view(argv[i]) == "--action")
            return QString::fromLocal8Bit(argv[i + 1]);
    return {};
}

// "--show-menu": the application entry's own command. A launcher that starts it (rather than
// calling the bus) passes no startup notification unless the entry asks for one, which would
// leave the launcher's busy cursor spinning after this process ends.
bool menuRequested(int argc, char** argv) {
    for (int i = 1; i < argc; ++i)
        if (std::string_view(argv[i]) == "--show-menu")
            return true;
    return false;
}

// A user started this one: from a terminal, from a launcher (which passes its startup
// notification), or through the entry. The product's own starts (the post-install tool on an
// upgrade, the login item) have none of these, and must not open the running agent's menu.
bool startedByUser(int argc, char** argv) {
    return menuRequested(argc, argv) || isatty(STDIN_FILENO) || isatty(STDERR_FILENO) ||
           !qEnvironmentVariableIsEmpty("DESKTOP_STARTUP_ID") ||
           !qEnvironmentVariableIsEmpty("XDG_ACTIVATION_TOKEN");
}

} // namespace

int runAgent(int argc, char** argv) {
    // One agent per user: a second start (an upgrade's post-install run, a start by hand after
    // the login item's) leaves the running one alone. Held until the process ends.
    const platform::session::InstanceLock lock(instanceLockName);
    switch (lock.state()) {
    case platform::session::InstanceLock::State::held:
        break;
    case platform::session::InstanceLock::State::heldElsewhere: {
        // A start by hand is a user looking for the agent: the running one shows its menu (or
        // runs the action asked for).
        const QString action = requestedAction(argc, argv);
        bool asked = false;
        if (!action.isEmpty() || startedByUser(argc, argv)) {
            const QCoreApplication app(argc, argv);
            asked = platform::appentry::DesktopApplication::activateRunning(
                QDBusConnection::sessionBus(), applicationId, 5000, action);
        }
        platform::log::line(
            "another agent already runs for this user (" + lock.path() + "); " +
            (asked ? "it was asked to show itself and this one ends" : "this one ends"));
        return 0;
    }
    case platform::session::InstanceLock::State::unavailable:
        // Better two agents than none.
        platform::log::line("cannot check for another running agent: " + lock.reason());
        break;
    }
    preferXWayland(argc, argv);
    // A long line from the service passes through a few buffers of its length. Blocks this
    // large are mapped of their own and given back when freed; left to itself the allocator
    // raises that limit to the largest block freed so far, and keeps such a line's memory.
    mallopt(M_MMAP_THRESHOLD, 4 << 20);
    QApplication app(argc, argv);
    // The agent has no window to close; it ends with its process. Nor does it end when the
    // last QEventLoopLocker goes: Plasma 6's platform theme backs the tray icon with an item
    // that holds one, and lets it go when the icon hides for the agent's own item.
    QApplication::setQuitOnLastWindowClosed(false);
    QCoreApplication::setQuitLockEnabled(false);
    try {
        Agent agent(platform::bundle::mainBundlePath().value_or("."));
        if (const QString action = requestedAction(argc, argv); !action.isEmpty())
            agent.runAction(action);
        else if (menuRequested(argc, argv))
            // Opened from the entry with no agent running: what the user came for, once the
            // run loop runs.
            QTimer::singleShot(0, agent.interface(), [&agent] {
                agent.showMenu(qEnvironmentVariable("DESKTOP_STARTUP_ID",
                                                    qEnvironmentVariable("XDG_ACTIVATION_TOKEN")));
            });
        return QApplication::exec();
    } catch (const platform::ui::InterfaceFileError& e) {
        platform::log::line(e.what());
        return 1;
    }
}

} // namespace menulet::agent
