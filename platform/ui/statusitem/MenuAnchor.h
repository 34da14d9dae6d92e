#pragma once
// The status menu opened at the user's request where a popup of ours gets no keyboard of its
// own: X through a Wayland compositor, which passes an X client's keyboard grab nowhere while
// the user works in the compositor's own panels. There the menu borrows the keyboard of a
// window of ours that the compositor manages, an invisible one over the screen's free area:
// the menu opens only once that window has the focus (the launcher's startup id lets the
// compositor give it), a click beside the menu lands on that window and closes the menu, and
// the menu closes as soon as the focus goes elsewhere (another window chosen), or when it has
// had neither a key nor the pointer for a while (the compositor's overview hides it without
// taking the focus away). So the menu is never left open for long where the user cannot
// reach it, and nothing takes the keyboard unasked.

#include <QByteArray>
#include <QObject>
#include <QPoint>
#include <QPointer>
#include <QTimer>
#include <QWidget>
#include <chrono>

class QEvent;
class QMenu;
class QWindow;

namespace platform::ui {

class MenuAnchor : public QObject {
  public:
    // focusLimit: how long the window waits for the focus before it gives up, the menu
    // unopened. idleLimit: how long the open menu waits for a key or the pointer before it
    // closes: the compositor hides it under its own overview without moving the focus.
    MenuAnchor(QMenu& menu, std::chrono::milliseconds focusLimit,
               std::chrono::milliseconds idleLimit);
    ~MenuAnchor() override;
    MenuAnchor(const MenuAnchor&) = delete;
    MenuAnchor& operator=(const MenuAnchor&) = delete;

    // Opens the menu with its top-left corner at `at`, its first command current. startupId:
    // the launcher's startup notification or activation token; empty when there is none.
    void open(QPoint at, const QByteArray& startupId);
    // The window is up and waits for the focus.
    bool waiting() const { return limit_.isActive(); }
    // The window that takes the focus for the menu (the owner gives it its title).
    QWidget& window() { return window_; }

  protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

  private:
    void focusChanged(QWindow* now);
    void close();

    QPointer<QMenu> menu_;
    QWidget window_;
    QTimer limit_;
    QTimer idle_;
    QPoint at_;
    bool hovered_ = false;
};

} // namespace platform::ui
