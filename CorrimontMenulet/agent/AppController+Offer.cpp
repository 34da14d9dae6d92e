// The update offer from the status menu: a way to it that needs no pointer (keyboard, screen
// reader), shown only while the offer is.
#include "CorrimontMenulet/agent/AppController.h"

namespace menulet::agent {

void AppController::answerUpdateOffer() {
    if (offerShowing())
        mouseDown();
}

void AppController::closeUpdateOffer() {
    if (!offerShowing())
        return;
    // As the close button: the offer is over and nothing is sent.
    runBaloonTimerTask();
    updateAvailableFlag = false;
}

void AppController::showOfferItems() {
    const bool shown = offerShowing();
    statusMenu.setItemShown(answerOfferItem, shown);
    statusMenu.setItemShown(closeOfferItem, shown);
}

} // namespace menulet::agent
