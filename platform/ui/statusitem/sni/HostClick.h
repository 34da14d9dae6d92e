#pragma once
// What the item does with a left click a host reports through Activate. Hosts differ here
// and none says over D-Bus which way it goes, so the host is told apart by the name of the
// process that called (what the bus knows of the caller's process, /proc/PID/comm):
//
// - "plasmashell" (KDE Plasma) opens its own menu for the item only when Activate answers
//   with an error: the item answers with one (Refuse).
// - "lxqt-panel" (LXQt) opens nothing on Activate, whatever ItemIsMenu says: the agent shows
//   the menu itself at the click, as on an XEmbed tray (ShowMenu).
// - Any other host only has the click recorded as the balloon's anchor (Record). GNOME Shell's
//   AppIndicator extension, Xfce's panel and waybar open the menu themselves on a left click;
//   and a host not known here might do so too, where a menu of the agent's own would make two.

#include <string_view>

namespace platform::ui::sni {

enum class ClickAnswer { Record, Refuse, ShowMenu };

ClickAnswer clickAnswerFor(std::string_view hostProcessName);

} // namespace platform::ui::sni
