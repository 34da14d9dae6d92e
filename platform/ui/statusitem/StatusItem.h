#pragma once
// The agent's item in the desktop's tray (the system status bar's item).

#include "platform/ui/UiTypes.h"

#include <string>

namespace platform::ui {

class StatusMenu;

class StatusItem {
  public:
    virtual ~StatusItem() = default;
    // A picture file; false (and no picture) when it cannot be read.
    virtual bool setImage(const std::string& path) = 0;
    // Shown while the item is highlighted (its menu open), where the desktop draws one.
    virtual bool setAlternateImage(const std::string& path) = 0;
    virtual void setMenu(StatusMenu& menu) = 0;
    virtual void setToolTip(const std::string& text) = 0;
    virtual void setHighlightMode(bool on) = 0;
    // The item's place on screen; a zero rectangle when the desktop does not tell.
    virtual Rect frame() const = 0;
    // A tray shows the item now (a StatusNotifierItem host or an XEmbed tray is there).
    virtual bool inTray() const { return true; }
};

} // namespace platform::ui
