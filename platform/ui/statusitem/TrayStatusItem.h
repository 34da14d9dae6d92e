#pragma once
// The status item in the desktop's tray. Where a StatusNotifierItem host is on the session
// bus (now or later: a panel started after the agent), the item is our own StatusNotifierItem
// whose menu the host shows itself; otherwise Qt's tray icon docks in an XEmbed tray, its menu
// opening on a left click as on a right click. With no tray at all the item is simply not
// shown (said once in the log); everything else goes on working.

#include "platform/ui/statusitem/StatusItem.h"
#include "platform/ui/statusitem/ThemedIcon.h"

#include <QIcon>
#include <QImage>
#include <QList>
#include <QPointer>
#include <QString>
#include <QSystemTrayIcon>
#include <memory>

class QDBusServiceWatcher;
class QMenu;

namespace platform::ui {

namespace sni {
class StatusNotifierItem;
}

class TrayStatusItem : public StatusItem {
  public:
    TrayStatusItem();
    ~TrayStatusItem() override;
    TrayStatusItem(const TrayStatusItem&) = delete;
    TrayStatusItem& operator=(const TrayStatusItem&) = delete;

    // The product's icon in the hicolor theme: `name`, with its pictures in the theme of
    // bundleIconFolder (a folder holding hicolor/). setImage's picture goes with them, and the
    // StatusNotifierItem names the icon to hosts where a theme folder of the desktop's, or
    // else bundleIconFolder, has it.
    void setIconTheme(const std::string& name, const std::string& bundleIconFolder);
    bool setImage(const std::string& path) override;
    bool setAlternateImage(const std::string& path) override;
    void setMenu(StatusMenu& menu) override;
    void setToolTip(const std::string& text) override;
    void setHighlightMode(bool on) override { highlightMode_ = on; }
    // XEmbed: the icon's place. StatusNotifierItem: a 1x1 rectangle at the point the host
    // passed with its last click (screen coordinates as the host gives them), or at the
    // pointer when a host showed the menu with the pointer on a panel (a real X server
    // only), whichever came last, until the panel or the screens change; a zero rectangle
    // while neither is known.
    Rect frame() const override;
    // A StatusNotifierWatcher on the bus now, or an XEmbed tray manager on the screen.
    bool inTray() const override;

    QSystemTrayIcon& icon() { return icon_; }
    const QIcon& alternateIcon() const { return alternate_; }
    bool highlightMode() const { return highlightMode_; }
    // The StatusNotifierItem once a host's watcher has been seen, else none.
    sni::StatusNotifierItem* notifierItem() const { return notifier_.get(); }

  private:
    void useNotifierItem();
    void applyIcon();
    // picture with the theme's pictures of the icon a tray draws from.
    QList<QImage> sourcesWith(const QImage& picture) const;
    void forgetClickWhenScreensChange();

    QSystemTrayIcon icon_;
    QImage picture_; // setImage's
    QList<QImage> sources_;
    QString iconName_;
    QString iconFolder_;
    ThemedIcon themed_;
    QIcon image_;
    QIcon alternate_;
    QString toolTip_;
    QPointer<QMenu> menu_;
    bool highlightMode_ = false;
    std::unique_ptr<QDBusServiceWatcher> watcher_;
    std::unique_ptr<sni::StatusNotifierItem> notifier_;
};

} // namespace platform::ui
