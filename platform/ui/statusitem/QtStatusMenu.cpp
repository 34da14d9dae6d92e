/*
 * Edits a QMenu through a guarded pointer, finding actions by the tag in their data or by object
 * name; once the menu is destroyed, lookups find nothing and edits do nothing.
 */
#include "platform/ui/statusitem/QtStatusMenu.h"

#include <QAction>
#include <QMenu>

namespace platform::ui {
namespace {

QAction* findTag(QMenu* menu, int tag) {
    if (!menu)
        return nullptr;
    for (QAction* a : menu->actions()) {
        bool ok = false;
        // An action without data also converts to 0, so without ok a search for tag 0 would match
        // it.
        if (a->data().toInt(&ok) == tag && ok)
            return a;
    }
    return nullptr;
}

} // namespace

bool QtStatusMenu::hasItemWithTag(int tag) const {
    return findTag(menu_, tag) != nullptr;
}

void QtStatusMenu::insertItem(const std::string& title, int tag, std::function<void()> action,
                              int index) {
    if (!menu_)
        return;
    auto* item = new QAction(QString::fromStdString(title), menu_);
    item->setData(tag);
    QObject::connect(item, &QAction::triggered, [action = std::move(action)] { action(); });
    const auto actions = menu_->actions();
    // An index out of range, such as -1 or 5 among 3 actions, leaves before null, and insertAction
    // then appends.
    QAction* before = index >= 0 && index < actions.size() ? actions[index] : nullptr;
    menu_->insertAction(before, item);
}

void QtStatusMenu::removeItemWithTag(int tag) {
    if (QAction* a = findTag(menu_, tag)) {
        // Taken out at once, so a lookup before the deferred deletion no longer finds the tag.
        menu_->removeAction(a);
        a->deleteLater(); // it may be the action being triggered right now
    }
}

void QtStatusMenu::setItemShown(const std::string& name, bool shown) {
    if (!menu_)
        return;
    const QString objectName = QString::fromStdString(name);
    for (QAction* a : menu_->actions())
        if (a->objectName() == objectName)
            a->setVisible(shown);
}

} // namespace platform::ui
