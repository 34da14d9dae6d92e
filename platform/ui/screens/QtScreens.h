#pragma once
// The screens as they are now: Qt's, with each monitor's own panel area where the X server
// tells it (PanelAreas.h).

#include "platform/ui/screens/ScreenLayout.h"

#include <vector>

namespace platform::ui {

// Qt's screens in Qt's order, each with the area its panels leave. On X11 and XWayland the
// dock windows' struts and mutter's per-monitor work areas are read (a few round trips to
// the X server, and to the session bus for the tray host's processes); elsewhere, or
// without panels, Qt's available areas stand.
enum class ScreenPanels { Read, Skip };
std::vector<ScreenArea> currentScreens(ScreenPanels panels = ScreenPanels::Read);

} // namespace platform::ui
