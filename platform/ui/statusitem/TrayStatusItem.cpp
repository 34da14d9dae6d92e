#include "platform/ui/statusitem/TrayStatusItem.h"

#include "platform/log/Log.h"
#include "platform/ui/screens/QtScreens.h"
#include "platform/ui/statusitem/CurrentDisplayServer.h"
#include "platform/ui/statusitem/MenuFirstItem.h"
#include "platform/ui/statusitem/MenuTap.h"
#include "platform/ui/statusitem/PointerOnPanel.h"
#include "platform/ui/statusitem/QtStatusMenu.h"
#include "platform/ui/statusitem/sni/StatusNotifierItem.h"

#include <QCursor>
#include <QDBusConnection>
#include <QDBusServiceWatcher>
#include <QGuiApplication>
#include <QImageReader>
#include <QMenu>
#include <QPixmap>
#include <QScreen>
#include <algorithm>
#include <optional>

namespace platform::ui {
namespace {

// Where the pointer is, when that tells where the icon is (see pointerOnPanel): on the panel
// of whichever monitor it is on, by that monitor's own reserved area.
std::optional<QPoint> pointerOnPanelNow() {
    const QPoint at = QCursor::pos();
    const std::vector<ScreenArea> screens = currentScreens();
    const auto on = screenAt(QPointF(at), screens);
    if (!on)
        return std::nullopt;
    return pointerOnPanel(currentDisplayServer(), at, screens[*on].geometry.toRect(),
                          screens[*on].available.toRect());
}

// The theme's pictures of `name` a tray draws from: those up to `largest` pixels and, where
// none is that large, the smallest larger one. The launchers' big sizes stay on disk.
QStringList sourcesUpTo(int largest, const QString& name, const QString& folder) {
    QStringList kept;
    QString above;
    int aboveSide = 0;
    bool reached = false;
    for (const QString& file : themedIconFiles(name, folder)) {
        const QSize size = QImageReader(file).size();
        const int side = std::max(size.width(), size.height());
        if (side <= 0)
            continue;
        if (side <= largest) {
            kept << file;
            reached = reached || side == largest;
        } else if (!aboveSide || side < aboveSide) {
            above = file;
            aboveSide = side;
        }
    }
    if (!reached && aboveSide)
        kept << above;
    return kept;
}

QIcon iconOf(const QList<QImage>& sources) {
    QIcon icon;
    for (const QImage& source : sources)
        icon.addPixmap(QPixmap::fromImage(source));
    return icon;
}

} // namespace

TrayStatusItem::TrayStatusItem() {
    QObject::connect(
        &icon_, &QSystemTrayIcon::activated, [this](QSystemTrayIcon::ActivationReason reason) {
            QMenu* menu = icon_.contextMenu();
            if (!menu || (reason != QSystemTrayIcon::Trigger && reason != QSystemTrayIcon::Context))
                return;
            // Qt's tray icon has opened the menu on a right click already.
            if (reason == QSystemTrayIcon::Trigger) {
                const QRect g = icon_.geometry();
                menu->popup(g.isValid() ? g.bottomLeft() : QCursor::pos());
            }
            makeFirstItemCurrent(*menu);
        });

    QDBusConnection bus = QDBusConnection::sessionBus();
    if (bus.isConnected()) {
        // Panels come and go: one that starts after the agent gets the item too.
        watcher_ = std::make_unique<QDBusServiceWatcher>(sni::watcherService, bus,
                                                         QDBusServiceWatcher::WatchForRegistration);
        QObject::connect(watcher_.get(), &QDBusServiceWatcher::serviceRegistered,
                         [this] { useNotifierItem(); });
        if (sni::StatusNotifierItem::watcherPresent(bus))
            useNotifierItem();
    }
    if (!notifier_ && !QSystemTrayIcon::isSystemTrayAvailable())
        log::line("no tray host on this desktop: the status item shows once a panel with a "
                  "tray starts");
}

TrayStatusItem::~TrayStatusItem() = default;

void TrayStatusItem::useNotifierItem() {
    if (notifier_)
        return;
    auto item = std::make_unique<sni::StatusNotifierItem>(
        QDBusConnection::sessionBus(), [](const QString& text) { log::line(text.toStdString()); });
    item->setIcon(sources_);
    item->setThemedIcon(themed_.name, themed_.themePath);
    item->setToolTip(toolTip_);
    if (menu_)
        item->setMenu(menu_);
    if (!item->start())
        return; // the XEmbed icon, if any, stays
    // A host that opens no menu itself on a left click: ours, at the click, as on XEmbed.
    QObject::connect(item.get(), &sni::StatusNotifierItem::menuRequested, [this](QPoint at) {
        if (!menu_)
            return;
        menu_->popup(at);
        makeFirstItemCurrent(*menu_);
    });
    // Hosts that pass no click position show the menu (or ask for it) just after a click on
    // the icon, with the pointer still over it.
    QObject::connect(item.get(), &sni::StatusNotifierItem::menuLayoutRequested, [this] {
        if (const auto at = pointerOnPanelNow(); at && notifier_)
            notifier_->noteClick(*at);
    });
    notifier_ = std::move(item);
    icon_.hide();
    forgetClickWhenScreensChange();
}

void TrayStatusItem::forgetClickWhenScreensChange() {
    // A click tells where the icon was on the screens as they were: a screen that comes,
    // goes or changes its size or its panels' room may have moved the icon.
    const auto forget = [this] {
        if (notifier_)
            notifier_->forgetClick();
    };
    const auto watchScreen = [this, forget](QScreen* screen) {
        QObject::connect(screen, &QScreen::geometryChanged, notifier_.get(), forget);
        QObject::connect(screen, &QScreen::availableGeometryChanged, notifier_.get(), forget);
    };
    for (QScreen* screen : QGuiApplication::screens())
        watchScreen(screen);
    QObject::connect(qGuiApp, &QGuiApplication::screenAdded, notifier_.get(),
                     [forget, watchScreen](QScreen* screen) {
                         watchScreen(screen);
                         forget();
                     });
    QObject::connect(qGuiApp, &QGuiApplication::screenRemoved, notifier_.get(), forget);
}

void TrayStatusItem::setIconTheme(const std::string& name, const std::string& bundleIconFolder) {
    iconName_ = QString::fromStdString(name);
    iconFolder_ = QString::fromStdString(bundleIconFolder);
    if (!sources_.isEmpty())
        applyIcon();
}

bool TrayStatusItem::setImage(const std::string& path) {
    picture_ = QImage(QString::fromStdString(path));
    const bool loaded = !picture_.isNull();
    applyIcon();
    return loaded;
}

QList<QImage> TrayStatusItem::sourcesWith(const QImage& picture) const {
    QList<QImage> sources;
    if (!picture.isNull())
        sources << picture;
    for (const QString& file : sourcesUpTo(sni::iconSides.back(), iconName_, iconFolder_))
        if (QImage themed(file); !themed.isNull())
            sources << themed;
    return sources;
}

void TrayStatusItem::applyIcon() {
    sources_ = sourcesWith(picture_);
    if (sources_.isEmpty()) {
        // Without its picture the item still takes clicks and shows its tool tip.
        QImage blank(22, 22, QImage::Format_ARGB32);
        blank.fill(Qt::transparent);
        sources_ << blank;
    }
    QStringList folders = desktopIconFolders();
    folders << iconFolder_;
    themed_ = iconName_.isEmpty() ? ThemedIcon{} : findThemedIcon(iconName_, folders);
    image_ = iconOf(sources_);
    icon_.setIcon(image_);
    if (notifier_) {
        notifier_->setIcon(sources_);
        notifier_->setThemedIcon(themed_.name, themed_.themePath);
    } else {
        icon_.show();
    }
}

bool TrayStatusItem::setAlternateImage(const std::string& path) {
    // With the same sizes as the picture's.
    const QImage picture(QString::fromStdString(path));
    alternate_ = picture.isNull() ? QIcon() : iconOf(sourcesWith(picture));
    return !alternate_.isNull();
}

void TrayStatusItem::setMenu(StatusMenu& menu) {
    auto* qtMenu = dynamic_cast<QtStatusMenu*>(&menu);
    if (!qtMenu)
        return;
    menu_ = qtMenu->menu();
    if (menu_)
        chooseOnTap(*menu_);
    icon_.setContextMenu(menu_);
    if (notifier_)
        notifier_->setMenu(menu_);
}

void TrayStatusItem::setToolTip(const std::string& text) {
    toolTip_ = QString::fromStdString(text);
    icon_.setToolTip(toolTip_);
    if (notifier_)
        notifier_->setToolTip(toolTip_);
}

bool TrayStatusItem::inTray() const {
    if (sni::StatusNotifierItem::watcherPresent(QDBusConnection::sessionBus()))
        return true;
    return QSystemTrayIcon::isSystemTrayAvailable();
}

Rect TrayStatusItem::frame() const {
    if (notifier_) {
        const auto click = notifier_->lastClick();
        if (!click)
            return {};
        return {double(click->x()), double(click->y()), 1, 1};
    }
    const QRect g = icon_.geometry();
    if (!g.isValid())
        return {};
    return {double(g.x()), double(g.y()), double(g.width()), double(g.height())};
}

} // namespace platform::ui
