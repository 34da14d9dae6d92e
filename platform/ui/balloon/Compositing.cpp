/*
 * Asks the X server whether a compositing manager runs, by looking up who owns the selection named
 * for the screen in DISPLAY. Platforms without an X connection are answered before any request is
 * sent.
 */
#include "platform/ui/balloon/Compositing.h"

#include <QGuiApplication>
#include <QtGui/qguiapplication_platform.h>
#include <cstdlib>
#include <string>
#include <xcb/xcb.h>

namespace platform::ui {

bool translucentWindowsShowThrough() {
    auto* x11 = qGuiApp ? qGuiApp->nativeInterface<QNativeInterface::QX11Application>() : nullptr;
    if (!x11 || !x11->connection())
        return true; // Wayland, offscreen and the like compose every window
    xcb_connection_t* c = x11->connection();
    // A compositing manager owns the selection _NET_WM_CM_S<screen>.
    const char* display = std::getenv("DISPLAY");
    std::string screen = "0";
    if (display) {
        const std::string d = display;
        // A dot counts only after the last colon, since host names hold dots too: ":0.1" gives
        // screen "1", while "my.host:0" keeps "0".
        if (auto dot = d.rfind('.'); dot != std::string::npos && dot > d.rfind(':'))
            screen = d.substr(dot + 1);
    }
    const std::string name = "_NET_WM_CM_S" + screen;
    auto atomCookie = xcb_intern_atom(c, 0, static_cast<uint16_t>(name.size()), name.c_str());
    xcb_intern_atom_reply_t* atom = xcb_intern_atom_reply(c, atomCookie, nullptr);
    if (!atom)
        return true;
    auto ownerCookie = xcb_get_selection_owner(c, atom->atom);
    std::free(atom);
    xcb_get_selection_owner_reply_t* owner = xcb_get_selection_owner_reply(c, ownerCookie, nullptr);
    // No reply counts as no compositor here, whereas a failed atom request above counts as one.
    const bool composited = owner && owner->owner != XCB_NONE;
    std::free(owner);
    return composited;
}

} // namespace platform::ui
