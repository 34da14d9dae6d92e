#pragma once
// Where the panels are on each screen, from what the X server says of them, and which screen
// a balloon belongs on: pure rules, no display needed.
//
// On X11 with several monitors the window manager's work area (_NET_WORKAREA) is one
// rectangle for the whole desktop, and Qt then reports no reserved area on any screen; the
// panels' own struts and mutter's per-monitor work areas say where each panel is.

#include "platform/ui/screens/ScreenLayout.h"

#include <cstdint>
#include <optional>
#include <vector>

namespace platform::ui {

// What the X server says of the panels, in device pixels.
struct PanelFacts {
    struct Band {
        QRectF rect;             // the area a dock window reserves along one edge
        bool ofTrayHost = false; // the dock window is the tray host's process's
    };
    std::vector<Band> bands;
    std::vector<QRectF> workAreas; // per monitor, where the window manager says (mutter)
};

// The bands a dock window's strut reserves: 12 values of _NET_WM_STRUT_PARTIAL, or the 4 of
// the older _NET_WM_STRUT (along the whole edge); `root` is the X screen's size. Anything
// else reserves nothing.
std::vector<QRectF> strutBands(const std::vector<std::uint32_t>& strut, QSizeF root);

// Sets each screen's available area to what the panels on that monitor leave (within what
// Qt already says), and notes the screens that hold a panel's end, where its tray is (a
// panel may run across several monitors), and which of those panels are the tray host's.
// A band lies on a screen along the edge it touches; a work area belongs to the screen that
// holds its middle.
void applyPanelFacts(std::vector<ScreenArea>& screens, const PanelFacts& facts);

// The screen a balloon goes on: the one that shows `anchor` (the icon's place or a point a
// host passed, logical points); else the one with the end of the tray host's panel; else one
// with a panel's end; else one with any panel's room; else the primary screen (among equals, the
// primary one, then the first). None when there are no screens.
std::optional<std::size_t> balloonScreen(const std::vector<ScreenArea>& screens,
                                         std::optional<QPointF> anchor);

// The top-left corner of a window of `size` (logical points) that opens by itself where trays
// are: on the screen a balloon with no known place goes on, at the top-right of its free area,
// or at its bottom-right over a bottom panel. None when there are no screens.
std::optional<QPointF> panelCorner(const std::vector<ScreenArea>& screens, QSizeF size);

} // namespace platform::ui
