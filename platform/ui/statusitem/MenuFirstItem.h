#pragma once
// A menu opened by a click has no current item, so a screen reader says nothing of it until
// the first key. Making its first item current has the menu spoken at once, and Return then
// chooses that item, as after a Down.

class QMenu;

namespace platform::ui {

// The first item that can be chosen (shown, enabled, not a separator) becomes the menu's
// current one; nothing when there is none.
void makeFirstItemCurrent(QMenu& menu);

} // namespace platform::ui
