#pragma once
// The status item's menu as the controller edits it: items found by their tag.

#include <functional>
#include <string>

namespace platform::ui {

class StatusMenu {
  public:
    virtual ~StatusMenu() = default;
    virtual bool hasItemWithTag(int tag) const = 0;
    virtual void insertItem(const std::string& title, int tag, std::function<void()> action,
                            int index) = 0;
    // The first item with the tag; nothing when there is none.
    virtual void removeItemWithTag(int tag) = 0;
    // Shows or hides the interface file's item of that name; nothing when there is none.
    virtual void setItemShown(const std::string& name, bool shown) = 0;
};

} // namespace platform::ui
