#pragma once
// The desktop's notification service as the agent uses it where no balloon can hang from a
// tray icon (no tray at all) or none may pop up (do-not-disturb): a balloon becomes a
// notification that answers to the controller as the balloon window does. No Qt here, so the
// controller's routing is tested with stand-ins.

#include "platform/ui/balloon/Balloon.h"

#include <functional>
#include <memory>
#include <string>

namespace platform::notify {

class Notifications {
  public:
    virtual ~Notifications() = default;
    // A service is on the session bus, running or to be started by the bus.
    virtual bool available() const = 0;
    // The text as a notification of the product's, standing for a balloon. offer: the
    // notification's default action (a click on it) is the balloon's click, and it does not
    // expire by itself. The delegate hears: a click (mouseDown), the user dismissing it
    // (balloonWillClose) and the service expiring it (balloonTimedOut). hide() withdraws an
    // offer; a plain notification stays with the service, which files it as it likes.
    virtual std::unique_ptr<ui::Balloon> show(const std::string& text, bool offer,
                                              ui::BalloonDelegate& delegate) = 0;
    // A notification nobody answers.
    virtual void post(const std::string& text) = 0;
};

// The desktop's do-not-disturb switch, whichever desktop keeps it.
class DoNotDisturb {
  public:
    virtual ~DoNotDisturb() = default;
    virtual bool on() const = 0;
    // Called after each change of on(); one handler, replaced by the next.
    virtual void setChangeHandler(std::function<void()> handler) = 0;
};

} // namespace platform::notify
