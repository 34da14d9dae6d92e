#pragma once
// The agent run put together: the interface file loaded from the bundle, the Qt implementations of
// the status item, menu, balloon, notifications and run loop, and the one AppController wired
// to them; the application entry's name on the session bus, whose activation opens the status
// menu and whose actions are the menu's commands. Needs a QApplication.

#include "CorrimontMenulet/agent/AppController.h"
#include "CorrimontMenulet/agent/SystemHost.h"
#include "CorrimontMenulet/splash/SplashSchedule.h"
#include "platform/appentry/DesktopApplication.h"
#include "platform/net/TcpClientStream.h"
#include "platform/notify/DesktopDoNotDisturb.h"
#include "platform/notify/DesktopNotifications.h"
#include "platform/runloop/QtRunLoop.h"
#include "platform/ui/DesktopWorkspace.h"
#include "platform/ui/balloon/LabelTextField.h"
#include "platform/ui/balloon/QtBalloonFactory.h"
#include "platform/ui/statusitem/MenuAnchor.h"
#include "platform/ui/statusitem/QtStatusMenu.h"
#include "platform/ui/statusitem/TrayStatusItem.h"

#include <memory>
#include <string>

class QMenu;
class QWidget;

namespace menulet::agent {

class Agent {
  public:
    // bundlePath: the agent's bundle (its Contents/Resources hold the interface file and the
    // picture). Raises platform::ui::InterfaceFileError when the interface file is unusable.
    explicit Agent(const std::string& bundlePath);
    ~Agent();
    Agent(const Agent&) = delete;
    Agent& operator=(const Agent&) = delete;

    AppController& controller() { return *controller_; }
    QMenu* statusMenu() const { return menu_.menu(); }
    QWidget* view() const { return view_.get(); }
    QWidget* interface() const { return interface_.get(); }
    platform::ui::TrayStatusItem& statusItem() { return statusItem_; }
    platform::runloop::QtRunLoop& runLoop() { return runLoop_; }
    // The status menu as the application entry's activation opens it, with the launcher's
    // startup id (empty when none came). On a real X server it opens at once, grabbing the
    // keyboard as any popup does; elsewhere through the menu's anchor window, which must
    // have the focus first.
    void showMenu(const QString& startupId = {});
    // An application entry's action by name, once the run loop runs; false for an unknown one.
    bool runAction(const QString& name);

    static constexpr const char* interfaceFileName = "MainMenu";

  private:
    std::unique_ptr<QWidget> interface_;
    std::unique_ptr<QWidget> view_;
    std::unique_ptr<QMenu> ownMenu_; // the status menu, out of the interface's menu bar
    platform::ui::QtStatusMenu menu_;
    platform::ui::LabelTextField textField_;
    platform::runloop::QtRunLoop runLoop_;
    platform::net::TcpStreamOpener streams_{runLoop_};
    SystemHost host_;
    platform::ui::TrayStatusItem statusItem_;
    platform::ui::QtBalloonFactory balloons_;
    platform::ui::DesktopWorkspace workspace_;
    platform::notify::DesktopNotifications notifications_;
    platform::notify::DesktopDoNotDisturb doNotDisturb_;
    splash::SplashSchedule splash_;
    std::unique_ptr<AppController> controller_;
    std::unique_ptr<platform::ui::MenuAnchor> menuAnchor_;
    std::unique_ptr<platform::appentry::DesktopApplication> application_;
};

} // namespace menulet::agent
