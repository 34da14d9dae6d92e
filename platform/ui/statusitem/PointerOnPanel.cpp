/*
 * Passes the pointer through only from the strip panels reserve: with the top 32 rows reserved,
 * y=10 passes and y=40 gives nullopt.
 */
#include "platform/ui/statusitem/PointerOnPanel.h"

namespace platform::ui {

std::optional<QPoint> pointerOnPanel(DisplayServer display, QPoint pointer, const QRect& screen,
                                     const QRect& available) {
    if (display != DisplayServer::X11 || !screen.contains(pointer) || available.contains(pointer))
        return std::nullopt;
    return pointer;
}

} // namespace platform::ui
