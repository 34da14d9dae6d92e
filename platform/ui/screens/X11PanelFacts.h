#pragma once
// What the X server says of the panels (PanelAreas.h): the struts of the dock windows, which
// of them are the tray host's, and mutter's per-monitor work areas.

#include "platform/ui/screens/PanelAreas.h"

#include <sys/types.h>
#include <vector>

namespace platform::ui {

// Nothing when the application does not run on X (XWayland included). trayHostPids: the
// processes of the tray host (a dock window of one of them, or of a parent of one, is the
// tray's panel); the process of an XEmbed tray (the tray selection's owner) counts too.
PanelFacts readX11PanelFacts(const std::vector<pid_t>& trayHostPids);

} // namespace platform::ui
