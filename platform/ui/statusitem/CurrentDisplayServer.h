#pragma once
// Which display server the application's windows go to (see DisplayServer).

#include "platform/ui/statusitem/PointerOnPanel.h"

namespace platform::ui {

// Asked of the X server once, on first use; needs the QGuiApplication.
DisplayServer currentDisplayServer();

} // namespace platform::ui
