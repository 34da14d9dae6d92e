#pragma once
// A click on an item of a menu of ours chooses it however the pointer came there. A tap on a
// touch screen, or a pointer put there and clicked at once (a warped pointer), brings the
// press with no motion over the menu before it; Qt's menu (6.8) then closes on the press, or
// lets the release go, without choosing anything. Here the left button's press on an item
// makes it current, and its release on an item (the same, or one the pointer was dragged
// to) chooses that one as the menu's own click does: the menu closes, then the item runs.
// Submenus, separators, disabled items and clicks beside the items go the menu's own way.

class QMenu;

namespace platform::ui {

void chooseOnTap(QMenu& menu);

} // namespace platform::ui
