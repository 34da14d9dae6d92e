#include "CorrimontMenulet/agent/ActionWiring.h"

#include "CorrimontMenulet/agent/AppController.h"
#include "platform/runloop/QtRunLoop.h"

#include <QAction>
#include <QApplication>
#include <QMenu>

namespace menulet::agent {

namespace {

using Operation = void (AppController::*)();

// The status menu's commands: the interface file's action (none for the synced-folder item,
// which the controller adds itself) and the application entry's action of the same command,
// reached from the desktop's launcher where no tray shows the menu. The entry's Actions= key
// names them in this order. A command added to the menu gets its row here and its group in
// the entry's file.
struct Command {
    const char* objectName;
    std::string_view desktopAction;
    Operation operation;
};
constexpr Command commands[] = {
    {"launchConsole", "open-console", &AppController::launchConsole},
    {"backupFiles", "back-up-now", &AppController::backupFiles},
    {"recoverFiles", "restore-files", &AppController::recoverFiles},
    {"settings", "settings", &AppController::settings},
    {nullptr, "open-folder", &AppController::nookdirAction},
    {"onlineDocumentation", "online-help", &AppController::onlineDocumentation},
    {"liveSupport", "live-support", &AppController::liveSupport},
    {"aboutKV", "about", &AppController::aboutKV},
};

} // namespace

std::vector<std::string_view> desktopActionNames() {
    std::vector<std::string_view> names;
    for (const auto& command : commands)
        names.push_back(command.desktopAction);
    return names;
}

bool runDesktopAction(AppController& controller, std::string_view name) {
    for (const auto& command : commands)
        if (command.desktopAction == name) {
            (controller.*command.operation)();
            return true;
        }
    return false;
}

void wireInterface(QWidget* interface, QMenu* statusMenu, AppController& controller,
                   platform::runloop::QtRunLoop& runLoop) {
    for (const auto& command : commands) {
        if (!command.objectName)
            continue;
        if (auto* action = interface->findChild<QAction*>(command.objectName))
            QObject::connect(
                action, &QAction::triggered,
                [&controller, operation = command.operation] { (controller.*operation)(); });
    }
    if (auto* quit = interface->findChild<QAction*>("quit"))
        QObject::connect(quit, &QAction::triggered, [] { QApplication::quit(); });

    if (!statusMenu)
        return;
    QObject::connect(statusMenu, &QMenu::aboutToShow, [&controller, &runLoop] {
        controller.menuNeedsUpdate();
        runLoop.beginTracking();
    });
    QObject::connect(statusMenu, &QMenu::aboutToHide, [&runLoop] { runLoop.endTracking(); });
}

} // namespace menulet::agent
