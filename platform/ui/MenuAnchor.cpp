#include "platform/ui/MenuAnchor.h"

#include "platform/log/Log.h"
#include "platform/ui/MenuFirstItem.h"
#include "platform/ui/StartupId.h"

#include <QGuiApplication>
#include <QMenu>
#include <QScreen>
#include <QWindow>

namespace platform::ui {

MenuAnchor::MenuAnchor(QMenu& menu, std::chrono::milliseconds focusLimit) : menu_(&menu) {
    // A window the window manager focuses, with nothing to see: no frame, no shadow (a
    // compositor draws none for a frameless window with an alpha channel). It lies over the
    // screen's free area, so that a click beside the menu lands on a window of ours and
    // closes the menu as on any X desktop (the compositor moves no focus for a click on its
    // empty background).
    window_.setWindowFlags(Qt::Window | Qt::FramelessWindowHint);
    window_.setAttribute(Qt::WA_TranslucentBackground);
    limit_.setSingleShot(true);
    limit_.setInterval(focusLimit);
    QObject::connect(&limit_, &QTimer::timeout, &window_, [this] {
        platform::log::line("the menu's window got no focus; the menu stays closed");
        window_.hide();
    });
    QObject::connect(qGuiApp, &QGuiApplication::focusWindowChanged, &window_,
                     [this](QWindow* now) { focusChanged(now); });
    // A choice, Escape or a click outside closed it: the window goes too, and the focus goes
    // back where it was.
    QObject::connect(&menu, &QMenu::aboutToHide, &window_,
                     [this] { QTimer::singleShot(0, &window_, [this] { window_.hide(); }); });
}

MenuAnchor::~MenuAnchor() {
    QObject::disconnect(qGuiApp, nullptr, &window_, nullptr);
}

void MenuAnchor::open(QPoint at, const QByteArray& startupId) {
    if (!menu_ || menu_->isVisible())
        return;
    at_ = at;
    if (!window_.isVisible()) {
        const QScreen* screen = QGuiApplication::screenAt(at);
        if (!screen)
            screen = QGuiApplication::primaryScreen();
        window_.setGeometry(screen ? screen->availableGeometry() : QRect(at, menu_->sizeHint()));
        window_.winId(); // the native window, to name the startup id before it maps
        if (QWindow* handle = window_.windowHandle())
            setStartupId(*handle, startupId);
        window_.show();
        if (QWindow* handle = window_.windowHandle())
            completeStartup(*handle, startupId);
    }
    window_.activateWindow();
    limit_.start();
    if (QGuiApplication::focusWindow() == window_.windowHandle())
        focusChanged(window_.windowHandle());
}

void MenuAnchor::focusChanged(QWindow* now) {
    if (!menu_)
        return;
    if (now && now == window_.windowHandle()) {
        if (limit_.isActive() && !menu_->isVisible()) {
            limit_.stop();
            menu_->popup(at_);
            makeFirstItemCurrent(*menu_);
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
    menu_->hide();
    window_.hide();
}

} // namespace platform::ui
