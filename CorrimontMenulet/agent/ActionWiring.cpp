#include "CorrimontMenulet/agent/ActionWiring.h"

#include "CorrimontMenulet/agent/AppController.h"
#include "platform/runloop/QtRunLoop.h"

#include <QAction>
#include <QApplication>
#include <QMenu>
#include <utility>

namespace menulet::agent {

namespace {

using Operation = void (AppController::*)();

constexpr std::pair<const char*, Operation> menuActions[] = {
    {"launchConsole", &AppController::launchConsole},
    {"recoverFiles", &AppController::recoverFiles},
    {"backupFiles", &AppController::backupFiles},
    {"aboutKV", &AppController::aboutKV},
    {"onlineDocumentation", &AppController::onlineDocumentation},
    {"settings", &AppController::settings},
    {"liveSupport", &AppController::liveSupport},
};

// The application entry's actions (its Actions= key names them, in this order): each one a
// command of the status menu, reached from the desktop's launcher where no tray shows the
// menu. Commands added to the menu get their entry here and in the entry's file.
constexpr std::pair<std::string_view, Operation> desktopActions[] = {
    {"open-console", &AppController::launchConsole},
    {"back-up-now", &AppController::backupFiles},
    {"restore-files", &AppController::recoverFiles},
    {"settings", &AppController::settings},
    {"open-folder", &AppController::nookdirAction},
    {"online-help", &AppController::onlineDocumentation},
    {"live-support", &AppController::liveSupport},
    {"about", &AppController::aboutKV},
};

} // namespace

std::vector<std::string_view> desktopActionNames() {
    std::vector<std::string_view> names;
    for (const auto& [name, operation] : desktopActions)
        names.push_back(name);
    return names;
}

bool runDesktopAction(AppController& controller, std::string_view name) {
    for (const auto& [known, operation] : desktopActions)
        if (known == name) {
            (controller.*operation)();
            return true;
        }
    return false;
}

void wireInterface(QWidget* interface, QMenu* statusMenu, AppController& controller,
                   platform::runloop::QtRunLoop& runLoop) {
    for (const auto& [name, operation] : menuActions) {
        if (auto* action = interface->findChild<QAction*>(name))
            QObject::connect(action, &QAction::triggered,
                             [&controller, operation] { (controller.*operation)(); });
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
