/*
 * Walks the actions in menu order and stops at the first match; callers run it once the menu has
 * popped up.
 */
#include "platform/ui/statusitem/MenuFirstItem.h"

#include <QAction>
#include <QMenu>

namespace platform::ui {

void makeFirstItemCurrent(QMenu& menu) {
    for (QAction* action : menu.actions()) {
        if (action->isVisible() && action->isEnabled() && !action->isSeparator()) {
            menu.setActiveAction(action);
            return;
        }
    }
}

} // namespace platform::ui
