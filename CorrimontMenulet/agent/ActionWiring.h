#pragma once
// The one place where the interface file's actions meet the controller's operations.

#include <string_view>
#include <vector>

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

// The application entry's desktop actions, by name: runs the one named and returns true, or
// returns false for a name it does not know.
[[nodiscard]] bool runDesktopAction(AppController& controller, std::string_view name);
// Their names, in the entry's order.
std::vector<std::string_view> desktopActionNames();

} // namespace menulet::agent
