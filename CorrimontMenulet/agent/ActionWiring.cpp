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
    {"answerUpdateOffer", &AppController::answerUpdateOffer},
    {"closeUpdateOffer", &AppController::closeUpdateOffer},
};

} // namespace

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
