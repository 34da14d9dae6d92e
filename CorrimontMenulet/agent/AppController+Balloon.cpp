// Balloons: at most one at a time, hanging below the status item. A plain one closes after
// 5 seconds or on a click; an update offer stays until clicked or closed.
#include "CorrimontMenulet/agent/AppController.h"
#include "CorrimontMenulet/protocol/ConsoleCommand.h"

namespace menulet::agent {

void AppController::showBaloon(const std::string& text) {
    if (baloonWindow) {
        // A text that comes while a balloon is open closes it and is dropped.
        baloonWindow->hide();
        baloonWindow.reset();
        showOfferItems();
        return;
    }
    baloowWindowFlag = true;

    // The balloon hangs from the middle of the item's bottom edge; a zero frame means the
    // desktop did not say where the item is.
    std::optional<platform::ui::Rect> itemFrame = platform_.statusItem.frame();
    if (itemFrame->isZero())
        itemFrame.reset();

    baloonWindow = platform_.balloons.make(itemFrame, balloonDistance, updateAvailableFlag, *this);
    if (baloonWindow) {
        textField.setTextColor(baloonWindow->borderColor());
        textField.setText(text);
        baloonWindow->makeKeyAndOrderFront();
    }
    showOfferItems();

    if (!updateAvailableFlag) {
        const auto id = ++lastBaloonTimer_;
        baloonTimers_[id] = platform_.runLoop.addTimer(balloonTime, false, [this, id] {
            baloonTimers_.erase(id);
            runBaloonTimerTask();
        });
    }
}

void AppController::runBaloonTimerTask() {
    if (!baloowWindowFlag)
        return;
    if (baloonWindow) {
        baloonWindow->hide();
        baloonWindow.reset();
    }
    baloowWindowFlag = false;
    showOfferItems();
}

void AppController::mouseDown() {
    runBaloonTimerTask();
    if (updateAvailableFlag) {
        updateAvailableFlag = false;
        sendUpdateAnswer(protocol::updateAnswers::requiresUpdate);
    }
}

void AppController::baloonWindowWillClose() {
    // The window goes away by itself; only the reference is dropped.
    baloonWindow.reset();
    baloowWindowFlag = false;
    updateAvailableFlag = false;
    showOfferItems();
}

void AppController::closeBalloonTask() {
    runBaloonTimerTask();
    if (updateAvailableFlag) {
        updateAvailableFlag = false;
        sendUpdateAnswer(protocol::updateAnswers::ignoredUpdate);
    }
}

} // namespace menulet::agent
