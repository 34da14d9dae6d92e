#pragma once
// The status menu over a QMenu from the interface file. Items added here carry their tag
// in the action's data.

#include "platform/ui/statusitem/StatusMenu.h"

#include <QMenu>
#include <QPointer>

namespace platform::ui {

class QtStatusMenu : public StatusMenu {
  public:
    explicit QtStatusMenu(QMenu* menu) : menu_(menu) {}

    bool hasItemWithTag(int tag) const override;
    void insertItem(const std::string& title, int tag, std::function<void()> action,
                    int index) override;
    void removeItemWithTag(int tag) override;
    void setItemShown(const std::string& name, bool shown) override;

    QMenu* menu() const { return menu_; }

  private:
    QPointer<QMenu> menu_;
};

} // namespace platform::ui
