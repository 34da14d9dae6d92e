#pragma once
// The one place where the interface file's actions meet the controller's operations.

class QWidget;
class QMenu;

namespace platform::runloop {
class QtRunLoop;
}

namespace menulet::agent {

class AppController;

// Connects every action of the interface file named after a console operation or an answer to
// the update offer (and "quit") and makes the controller the status menu's delegate: about to
// open = menuNeedsUpdate, and the run loop's menu-tracking mode while it is open.
void wireInterface(QWidget* interface, QMenu* statusMenu, AppController& controller,
                   platform::runloop::QtRunLoop& runLoop);

} // namespace menulet::agent
