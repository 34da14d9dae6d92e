#pragma once
// The agent run put together: the interface file loaded from the bundle, the Qt implementations of
// the status item, menu, balloon and run loop, and the one AppController wired to them.
// Needs a QApplication.

#include "CorrimontMenulet/agent/AppController.h"
#include "CorrimontMenulet/agent/SystemHost.h"
#include "CorrimontMenulet/splash/SplashSchedule.h"
#include "platform/net/TcpClientStream.h"
#include "platform/runloop/QtRunLoop.h"
#include "platform/ui/DesktopWorkspace.h"
#include "platform/ui/LabelTextField.h"
#include "platform/ui/QtBalloonFactory.h"
#include "platform/ui/QtStatusMenu.h"
#include "platform/ui/TrayStatusItem.h"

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

    static constexpr const char* interfaceFileName = "MainMenu";

  private:
    std::unique_ptr<QWidget> interface_;
    std::unique_ptr<QWidget> view_;
    platform::ui::QtStatusMenu menu_;
    platform::ui::LabelTextField textField_;
    platform::runloop::QtRunLoop runLoop_;
    platform::net::TcpStreamOpener streams_{runLoop_};
    SystemHost host_;
    platform::ui::TrayStatusItem statusItem_;
    platform::ui::QtBalloonFactory balloons_;
    platform::ui::DesktopWorkspace workspace_;
    splash::SplashSchedule splash_;
    std::unique_ptr<AppController> controller_;
};

} // namespace menulet::agent
