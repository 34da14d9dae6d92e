// The controller's start and end.
#include "CorrimontMenulet/agent/AppController.h"

namespace menulet::agent {

AppController::AppController(Platform platform, Outlets outlets)
    : platform_(std::move(platform)), statusMenu(outlets.statusMenu), textField(outlets.textField) {
}

AppController::~AppController() {
    closeStream();
}

void AppController::awakeFromNib() {
    auto& item = platform_.statusItem;
    // The normal and the highlighted picture are the same file; without it the item still
    // has its tool tip and menu.
    item.setImage(platform_.statusImagePath);
    item.setAlternateImage(platform_.statusImagePath);
    item.setMenu(statusMenu);
    item.setToolTip("Skelvane Dede");
    item.setHighlightMode(true);

    timer_ = platform_.runLoop.addTimer(timerInterval, true, [this] { fireTimer(); });
    trayCheck_ = platform_.runLoop.addTimer(trayWait, false, [this] { tellNoTray(); });
    platform_.doNotDisturb.setChangeHandler([this] { doNotDisturbChanged(); });

    stream_.reset();
    getQsnCloudSend_ = false;
    closeStream();
    createStream();
}

} // namespace menulet::agent
