#include "CorrimontMenulet/agent/Agent.h"

#include "CorrimontMenulet/agent/ActionWiring.h"
#include "platform/bundle/Bundle.h"
#include "platform/net/TcpSocket.h"
#include "platform/ui/InterfaceFile.h"

#include <QLabel>
#include <QMenu>

namespace menulet::agent {

namespace {

std::string resource(const std::string& bundlePath, const std::string& name,
                     const std::string& type) {
    return platform::bundle::pathForResource(bundlePath, name, type).value_or("");
}

} // namespace

Agent::Agent(const std::string& bundlePath)
    : interface_(platform::ui::loadInterfaceFile(resource(bundlePath, interfaceFileName, "ui"))),
      menu_(interface_->findChild<QMenu*>("statusMenu")),
      textField_(interface_->findChild<QLabel*>("textField")),
      balloons_(interface_->findChild<QWidget*>("view")) {
    // The balloon's content view lives on its own: each balloon borrows it.
    if (auto* view = interface_->findChild<QWidget*>("view")) {
        view->setParent(nullptr);
        view_.reset(view);
    }
    controller_ = std::make_unique<AppController>(
        AppController::Platform{
            .runLoop = runLoop_,
            .streams = streams_,
            .makeSocket = [] { return std::make_unique<platform::net::TcpSocket>(); },
            .host = host_,
            .statusItem = statusItem_,
            .balloons = balloons_,
            .workspace = workspace_,
            .statusImagePath = resource(bundlePath, "KRVT_mac_icons2", "png"),
            .splashDue = [this] { return splash_.takeDue(); },
        },
        AppController::Outlets{.statusMenu = menu_, .textField = textField_});
    wireInterface(interface_.get(), menu_.menu(), *controller_, runLoop_);
    controller_->awakeFromNib();
}

Agent::~Agent() {
    controller_.reset(); // its balloon borrows the view
}

} // namespace menulet::agent
