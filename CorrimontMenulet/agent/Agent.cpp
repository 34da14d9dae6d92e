#include "CorrimontMenulet/agent/Agent.h"

#include "CorrimontMenulet/agent/ActionWiring.h"
#include "CorrimontMenulet/agent/AgentRun.h"
#include "platform/bundle/Bundle.h"
#include "platform/log/Log.h"
#include "platform/net/TcpSocket.h"
#include "platform/ui/InterfaceFile.h"
#include "platform/ui/screens/PanelAreas.h"
#include "platform/ui/screens/QtScreens.h"
#include "platform/ui/statusitem/CurrentDisplayServer.h"
#include "platform/ui/statusitem/MenuFirstItem.h"

#include <QCursor>
#include <QLabel>
#include <QMenu>
#include <QMenuBar>
#include <QTimer>
#include <unistd.h>

namespace menulet::agent {

namespace {

constexpr const char* productName = "Skelvane Dede";

// How long the menu's anchor window waits for the compositor to give it the focus. Long enough
// for a user who is shown "ready" instead (the compositor's focus-stealing rule) to click it.
constexpr std::chrono::seconds menuFocusLimit{20};
// How long the menu stays open there with neither a key nor the pointer (hidden under the
// compositor's overview, say): as long as a panel's menu that never says it closed.
constexpr std::chrono::minutes menuIdleLimit{1};

std::string resource(const std::string& bundlePath, const std::string& name,
                     const std::string& type) {
    return platform::bundle::pathForResource(bundlePath, name, type).value_or("");
}

// Marks a session told that it has no tray: in the session's own runtime folder, which goes
// with the session.
std::string noTrayToldMarker() {
    const QString runtime = qEnvironmentVariable("XDG_RUNTIME_DIR");
    return runtime.isEmpty() ? std::string() : (runtime + "/corrimont-no-tray-told").toStdString();
}

// Where the status menu opens on its own: at the pointer where X tells it truly (a real X
// server; XWayland's pointer stays where X last saw it while the user works in the
// compositor's own panel), else in the corner where trays are, on the monitor that holds the
// panel (as a balloon with no known place), clear of the panel that windows leave room for
// (top-right, or bottom-right over a bottom panel).
QPoint menuPlace(const QMenu& menu) {
    if (platform::ui::currentDisplayServer() == platform::ui::DisplayServer::X11)
        return QCursor::pos();
    const auto corner =
        platform::ui::panelCorner(platform::ui::currentScreens(), QSizeF(menu.sizeHint()));
    return corner ? corner->toPoint() : QPoint();
}

} // namespace

Agent::Agent(const std::string& bundlePath)
    : interface_(platform::ui::loadInterfaceFile(resource(bundlePath, interfaceFileName, "ui"))),
      menu_(interface_->findChild<QMenu*>("statusMenu")),
      textField_(interface_->findChild<QLabel*>("textField")),
      balloons_(interface_->findChild<QWidget*>("view"), &statusItem_),
      notifications_(
          QDBusConnection::sessionBus(),
          {.appName = productName,
           .iconName = applicationId,
           .iconFile = QString::fromStdString(resource(bundlePath, "KRVT_mac_icons2", "png")),
           .desktopEntry = applicationId}),
      doNotDisturb_(QDBusConnection::sessionBus(),
                    platform::notify::DesktopDoNotDisturb::currentDesktops()) {
    // The balloon's content view lives on its own: each balloon borrows it.
    if (auto* view = interface_->findChild<QWidget*>("view")) {
        view->setParent(nullptr);
        view_.reset(view);
    }
    // The status menu pops up on its own: left in the hidden window (or a menu bar of it), it
    // is that window's to screen readers, which say nothing of a menu in a window that is not
    // active. (The interface file gives that window no menu bar: one costs Qt's style icons,
    // nearly a millisecond, at start.)
    if (QMenu* menu = menu_.menu()) {
        if (auto* bar = interface_->findChild<QMenuBar*>())
            bar->removeAction(menu->menuAction());
        menu->setParent(nullptr, menu->windowFlags());
        ownMenu_.reset(menu);
    }
    // Before the controller gives the item its picture: the other sizes go with it.
    statusItem_.setIconTheme(applicationId, resource(bundlePath, "icons", ""));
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
            .notifications = notifications_,
            .doNotDisturb = doNotDisturb_,
            .noTrayToldMarker = noTrayToldMarker(),
            .userId = getuid(),
        },
        AppController::Outlets{.statusMenu = menu_, .textField = textField_});
    wireInterface(interface_.get(), menu_.menu(), *controller_, runLoop_);
    controller_->awakeFromNib();

    application_ = std::make_unique<platform::appentry::DesktopApplication>(
        QDBusConnection::sessionBus(), applicationId,
        platform::appentry::DesktopApplication::Handlers{
            .activate = [this](const QString& startupId) { showMenu(startupId); },
            .action = [this](const QString& name) { return runAction(name); },
        });
    if (!application_->start())
        platform::log::line("the application entry cannot reach this agent: " +
                            application_->error().toStdString());
}

bool Agent::runAction(const QString& name) {
    const std::string action = name.toStdString();
    const auto names = desktopActionNames();
    if (std::find(names.begin(), names.end(), action) == names.end())
        return false;
    // After the caller's answer: a command waits for the service and its programs.
    QTimer::singleShot(0, interface_.get(),
                       [this, action] { (void)runDesktopAction(*controller_, action); });
    return true;
}

void Agent::showMenu(const QString& startupId) {
    QMenu* menu = menu_.menu();
    if (!menu)
        return;
    if (platform::ui::currentDisplayServer() != platform::ui::DisplayServer::X11) {
        if (!menuAnchor_) {
            menuAnchor_ =
                std::make_unique<platform::ui::MenuAnchor>(*menu, menuFocusLimit, menuIdleLimit);
            menuAnchor_->window().setWindowTitle(productName);
        }
        menuAnchor_->open(menuPlace(*menu), startupId.toUtf8());
        return;
    }
    menu->popup(menuPlace(*menu));
    // Choosing with the keyboard starts at the first command.
    platform::ui::makeFirstItemCurrent(*menu);
}

Agent::~Agent() {
    controller_.reset(); // its balloon borrows the view
}

} // namespace menulet::agent
