#pragma once
// The notification balloon as the controller drives it: made around the shared content view,
// hung below a point on screen, closed by the controller or by its close button.

#include "platform/ui/UiTypes.h"

#include <memory>
#include <optional>

namespace platform::ui {

class BalloonDelegate {
  public:
    virtual ~BalloonDelegate() = default;
    // A press on the balloon that no view inside it took.
    virtual void mouseDown() = 0;
    // The close button was used; the window goes away by itself right after.
    virtual void balloonWillClose() = 0;
    // The balloon went away by itself (a notification the desktop let expire).
    virtual void balloonTimedOut() {}
};

class Balloon {
  public:
    virtual ~Balloon() = default; // lets the window go
    virtual Color borderColor() const = 0;
    virtual void makeKeyAndOrderFront() = 0;
    virtual void hide() = 0; // tells the delegate nothing
};

class BalloonFactory {
  public:
    virtual ~BalloonFactory() = default;
    // itemFrame: the status item's frame; the arrow's tip hangs `distance` below the middle
    // of its bottom edge (or stands above its top edge where below would leave the screen).
    // nullopt when unknown: then the balloon has no arrow and stands clear of the panel in
    // the tray's corner. closable: a title bar with a close button. nullptr when there
    // is no content view.
    virtual std::unique_ptr<Balloon> make(std::optional<Rect> itemFrame, double distance,
                                          bool closable, BalloonDelegate& delegate) = 0;
};

// The text field inside the balloon's content view.
class TextField {
  public:
    virtual ~TextField() = default;
    virtual void setTextColor(Color color) = 0;
    virtual void setText(const std::string& text) = 0;
};

} // namespace platform::ui
