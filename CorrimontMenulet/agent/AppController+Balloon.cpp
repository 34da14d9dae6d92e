// Balloons: at most one at a time, hanging below the status item. A plain one closes after
// 5 seconds or on a click; an update offer stays until clicked or closed. Where no tray shows
// the item, or the desktop's do-not-disturb is on, a balloon is the desktop's notification
// instead, answering as the balloon would; under do-not-disturb an offer waits for its end.
#include "CorrimontMenulet/agent/AppController.h"
#include "CorrimontMenulet/protocol/ConsoleCommand.h"

namespace menulet::agent {

void AppController::showBaloon(const std::string& text) {
    // Before anything else, so that a message filed just before cannot drop it.
    if (updateAvailableFlag && platform_.doNotDisturb.on()) {
        if (!waitingOffer_)
            log("do not disturb: the update offer waits");
        // The first text stays: the offer's own, not a message that follows it.
        waitingOffer_ = waitingOffer_.value_or(text);
        return;
    }
    if (baloonWindow) {
        // A text that comes while a balloon is open closes it and is dropped.
        baloonWindow->hide();
        baloonWindow.reset();
        showOfferItems();
        return;
    }
    baloowWindowFlag = true;

    if (showAsNotification()) {
        baloonWindow = platform_.notifications.show(text, updateAvailableFlag, *this);
    } else if (platform_.doNotDisturb.on()) {
        log("do not disturb: a message not shown: " + text);
    } else {
        showBalloonWindow(text);
    }
    showOfferItems();

    if (!updateAvailableFlag)
        startCloseTimer();
}

void AppController::startCloseTimer() {
    using std::chrono::milliseconds;
    const auto due =
        std::chrono::ceil<milliseconds>(platform_.runLoop.monotonicTime()) + balloonTime;
    // Due times only grow: a close due in the same millisecond as the last is that one.
    if (!closeTimes_.empty() && closeTimes_.back() >= due)
        return;
    closeTimes_.push_back(due);
    if (!closeTimer_)
        closeTimer_ = platform_.runLoop.addTimer(balloonTime, false, [this] { closeTimerFired(); });
}

void AppController::closeTimerFired() {
    using std::chrono::milliseconds;
    // Its own close, and any others due by now (a menu held them back): the first closes the
    // balloon, the others would find none open.
    const auto now = platform_.runLoop.monotonicTime();
    closeTimes_.pop_front();
    while (!closeTimes_.empty() && closeTimes_.front() <= now)
        closeTimes_.pop_front();
    closeTimer_.reset();
    if (!closeTimes_.empty())
        closeTimer_ =
            platform_.runLoop.addTimer(std::chrono::ceil<milliseconds>(closeTimes_.front() - now),
                                       false, [this] { closeTimerFired(); });
    runBaloonTimerTask();
}

bool AppController::showAsNotification() const {
    return (platform_.doNotDisturb.on() || !platform_.statusItem.inTray()) &&
           platform_.notifications.available();
}

void AppController::showBalloonWindow(const std::string& text) {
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

void AppController::doNotDisturbChanged() {
    if (platform_.doNotDisturb.on() || !waitingOffer_)
        return;
    const std::string text = std::move(*waitingOffer_);
    waitingOffer_.reset();
    // Answered or taken back meanwhile: nothing waits any more.
    if (!updateAvailableFlag)
        return;
    // A message filed while it waited gives way, so that the offer is not dropped.
    runBaloonTimerTask();
    showBaloon(text);
}

void AppController::tellNoTray() {
    trayCheck_.reset();
    if (platform_.statusItem.inTray())
        return;
    const std::string& marker = platform_.noTrayToldMarker;
    if (!marker.empty() && platform_.host.exists(marker))
        return;
    log("no tray on this desktop after " + std::to_string(trayWait.count() / 1000) +
        " s: the commands are in the application entry");
    if (!platform_.notifications.available())
        return;
    platform_.notifications.post(std::string(noTrayText));
    if (!marker.empty())
        platform_.host.createMarker(marker);
}

void AppController::closeBalloonTask() {
    runBaloonTimerTask();
    if (updateAvailableFlag) {
        updateAvailableFlag = false;
        sendUpdateAnswer(protocol::updateAnswers::ignoredUpdate);
    }
}

} // namespace menulet::agent
