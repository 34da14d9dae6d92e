#include "platform/ui/statusitem/MenuAnchor.h"

#include "platform/log/Log.h"
#include "platform/ui/WindowManagerHints.h"
#include "platform/ui/screens/PanelAreas.h"
#include "platform/ui/screens/QtScreens.h"
#include "platform/ui/statusitem/MenuFirstItem.h"

#include <QGuiApplication>
#include <QMenu>
#include <QMouseEvent>
#include <QWindow>

namespace platform::ui {

MenuAnchor::MenuAnchor(QMenu& menu, std::chrono::milliseconds focusLimit,
                       std::chrono::milliseconds idleLimit)
    : menu_(&menu) {
    // A window the window manager focuses, with nothing to see: no frame, no shadow (a
    // compositor draws none for a frameless window with an alpha channel).
    window_.setWindowFlags(Qt::Window | Qt::FramelessWindowHint);
    window_.setAttribute(Qt::WA_TranslucentBackground);
    limit_.setSingleShot(true);
    limit_.setInterval(focusLimit);
    QObject::connect(&limit_, &QTimer::timeout, &window_, [this] {
        platform::log::line("the menu's window got no focus; the menu stays closed");
        window_.hide();
    });
    idle_.setSingleShot(true);
    idle_.setInterval(idleLimit);
    QObject::connect(&idle_, &QTimer::timeout, &window_, [this] {
        if (menu_ && menu_->isVisible()) {
            platform::log::line("the menu had no key or pointer for a while and closes");
            close();
        }
    });
    QObject::connect(qGuiApp, &QGuiApplication::focusWindowChanged, &window_,
                     [this](QWindow* now) { focusChanged(now); });
    // A choice, Escape or a click outside closed it: the window goes too, and the focus goes
    // back where it was.
    menu.installEventFilter(this);
    QObject::connect(&menu, &QMenu::aboutToHide, &window_, [this] {
        idle_.stop();
        QTimer::singleShot(0, &window_, [this] { window_.hide(); });
    });
}

MenuAnchor::~MenuAnchor() {
    // The timer goes before the window, whose end may bring focus news: none may reach this
    // object half gone.
    QObject::disconnect(qGuiApp, nullptr, &window_, nullptr);
}

void MenuAnchor::open(QPoint at, const QByteArray& startupId) {
    if (!menu_ || menu_->isVisible())
        return;
    at_ = at;
    if (!window_.isVisible()) {
        // Where the menu will be, until it opens: a window the compositor shows without the
        // focus (its focus-stealing rule) covers nothing else meanwhile.
        window_.setGeometry(QRect(at, menu_->sizeHint()));
        window_.winId(); // the native window, to name the startup id before it maps
        if (QWindow* handle = window_.windowHandle()) {
            setStartupId(*handle, startupId);
            keepOffTaskbar(*handle);
        }
        window_.show();
        if (QWindow* handle = window_.windowHandle())
            completeStartup(*handle, startupId);
    }
    window_.activateWindow();
    limit_.start();
    if (QGuiApplication::focusWindow() == window_.windowHandle())
        focusChanged(window_.windowHandle());
}

bool MenuAnchor::eventFilter(QObject* watched, QEvent* event) {
    if (watched != menu_)
        return false;
    switch (event->type()) {
    case QEvent::KeyPress:
    case QEvent::MouseMove:
    case QEvent::MouseButtonPress:
    case QEvent::Wheel:
        idle_.start();
        break;
    default:
        break;
    }
    // The window under the pointer brings X its first news of the pointer since the user
    // worked in the compositor's own surfaces, as a move beside the menu, which would take
    // away the current command a keyboard user starts from. Moves beside the menu count only
    // once the pointer has been on it.
    if (event->type() == QEvent::MouseMove && !hovered_) {
        const QPoint at = static_cast<QMouseEvent*>(event)->position().toPoint();
        hovered_ = menu_->rect().contains(at);
        return !hovered_;
    }
    return false;
}

void MenuAnchor::focusChanged(QWindow* now) {
    if (!menu_)
        return;
    if (now && now == window_.windowHandle()) {
        if (limit_.isActive() && !menu_->isVisible()) {
            limit_.stop();
            // Over the screen's free area, so that a click beside the menu lands on a window
            // of ours and closes the menu as on any X desktop (the compositor moves no focus
            // for a click on its empty background). The menu's screen; one it is on no longer
            // (the screens changed meanwhile): the panel's, as a balloon's.
            const std::vector<ScreenArea> screens = currentScreens();
            if (const auto at = balloonScreen(screens, QPointF(at_)))
                window_.setGeometry(screens[*at].available.toRect());
            hovered_ = false;
            menu_->popup(at_);
            makeFirstItemCurrent(*menu_);
            idle_.start();
        }
        return;
    }
    // The menu itself (a popup may take the focus as it grabs the keyboard) is ours.
    if (now && now->type() == Qt::Popup)
        return;
    if (menu_->isVisible())
        close();
}

void MenuAnchor::close() {
    // The focus went to another program, or to no window of ours: the keyboard is gone, so
    // is the menu (and with it the run loop's menu mode).
    idle_.stop();
    menu_->hide();
    window_.hide();
}

} // namespace platform::ui
