/*
 * Chooses the answer to a left click by exact, case-sensitive process name; an empty name gives
 * Record.
 */
#include "platform/ui/statusitem/sni/HostClick.h"

namespace platform::ui::sni {

ClickAnswer clickAnswerFor(std::string_view hostProcessName) {
    if (hostProcessName == "plasmashell")
        return ClickAnswer::Refuse;
    if (hostProcessName == "lxqt-panel")
        return ClickAnswer::ShowMenu;
    return ClickAnswer::Record;
}

} // namespace platform::ui::sni
