#pragma once
// The status item as a tray icon (StatusNotifierItem where a host is on D-Bus, XEmbed
// otherwise). Its menu opens on a left click as on a right click. With no tray at all the
// item is simply not shown; everything else goes on working.

#include "StatusItem.h"

#include <QIcon>
#include <QSystemTrayIcon>

namespace platform::ui {

class TrayStatusItem : public StatusItem {
  public:
    TrayStatusItem();

    bool setImage(const std::string& path) override;
    bool setAlternateImage(const std::string& path) override;
    void setMenu(StatusMenu& menu) override;
    void setToolTip(const std::string& text) override;
    void setHighlightMode(bool on) override { highlightMode_ = on; }
    Rect frame() const override;

    QSystemTrayIcon& icon() { return icon_; }
    const QIcon& alternateIcon() const { return alternate_; }
    bool highlightMode() const { return highlightMode_; }

  private:
    QSystemTrayIcon icon_;
    QIcon alternate_;
    bool highlightMode_ = false;
};

} // namespace platform::ui
