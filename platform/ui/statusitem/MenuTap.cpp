/*
 * Filters a menu's mouse events so that a left click picks an item without QMenu handling it. The
 * press makes the item current and sets a flag; the release takes the flag back, hides the menu
 * and triggers the item then under the pointer. Presses and releases that leafAt() turns down go
 * on to QMenu. The filter is the menu's child, so it ends with the menu, and its object name keeps
 * a second one from being installed.
 */
#include "platform/ui/statusitem/MenuTap.h"

#include <QAction>
#include <QEvent>
#include <QMenu>
#include <QMouseEvent>
#include <QPointer>
#include <utility>

namespace platform::ui {
namespace {

class TapChooser : public QObject {
  public:
    static constexpr const char* name = "chooseOnTap";

    explicit TapChooser(QMenu& menu) : QObject(&menu), menu_(menu) { setObjectName(name); }

    bool eventFilter(QObject* watched, QEvent* event) override {
        if (watched != &menu_)
            return false;
        switch (event->type()) {
        case QEvent::MouseButtonPress:
        case QEvent::MouseButtonDblClick:
            if (QAction* action = leafAt(*static_cast<QMouseEvent*>(event))) {
                menu_.setActiveAction(action);
                pressed_ = true;
                return true;
            }
            pressed_ = false;
            return false;
        case QEvent::MouseButtonRelease: {
            // The first release of whatever button uses up the flag, even beside the items, so a
            // later one chooses nothing.
            if (!std::exchange(pressed_, false))
                return false;
            QPointer<QAction> action = leafAt(*static_cast<QMouseEvent*>(event));
            if (!action)
                return false;
            menu_.hide();
            // Hiding the menu runs its aboutToHide handlers, which may delete the action; the
            // QPointer is then null.
            if (action)
                action->activate(QAction::Trigger);
            return true;
        }
        // A press must not carry over to a release after the menu is opened again.
        case QEvent::Hide:
            pressed_ = false;
            return false;
        default:
            return false;
        }
    }

  private:
    // The item under a left button's event, where it is one to choose.
    QAction* leafAt(const QMouseEvent& event) const {
        const QPoint at = event.position().toPoint();
        if (event.button() != Qt::LeftButton || !menu_.rect().contains(at))
            return nullptr;
        QAction* action = menu_.actionAt(at);
        if (!action || action->menu() || action->isSeparator() || !action->isEnabled())
            return nullptr;
        return action;
    }

    QMenu& menu_;
    bool pressed_ = false; // a press of ours whose release is to come
};

} // namespace

void chooseOnTap(QMenu& menu) {
    if (menu.findChild<QObject*>(TapChooser::name, Qt::FindDirectChildrenOnly))
        return;
    menu.installEventFilter(new TapChooser(menu));
}

} // namespace platform::ui
