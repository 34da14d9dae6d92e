#pragma once
// Whether mutter scales X clients natively (GNOME 47+'s experimental `xwayland-native-scaling`):
// then X's device pixels are the compositor's logical points times its scale.

namespace platform::ui::sni {

// Read from mutter's settings each time (a setting the user may switch); false where
// mutter's settings are not installed.
bool mutterScalesXWaylandNatively();

} // namespace platform::ui::sni
