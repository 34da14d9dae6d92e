#pragma once
// Whether the pointer tells where the status item's icon is, as a tray host that keeps the
// icon's place to itself opens its menu: pure rules, no display needed.

#include "platform/ui/statusitem/CurrentDisplayServer.h"

#include <QPoint>
#include <QRect>
#include <optional>

namespace platform::ui {

// The pointer, when a host has just opened the item's menu and the pointer lies on a panel:
// on a real X server only, and in a screen's area that windows leave to the panels (the
// screen less its available area). On a desktop that reserves nothing for its panels the
// pointer may be anywhere, so nothing counts.
std::optional<QPoint> pointerOnPanel(DisplayServer display, QPoint pointer, const QRect& screen,
                                     const QRect& available);

} // namespace platform::ui
