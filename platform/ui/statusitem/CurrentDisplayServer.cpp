#include "platform/ui/statusitem/CurrentDisplayServer.h"

#include <QGuiApplication>
#include <QtGui/qguiapplication_platform.h>
#include <cstdlib>
#include <cstring>
#include <xcb/xcb.h>

namespace platform::ui {
namespace {

// Newer XWayland servers announce themselves with an X extension of their name; older ones
// (Debian 12's) look like any X.Org server.
bool serverIsXWayland(xcb_connection_t* c) {
    constexpr const char* name = "XWAYLAND";
    const auto cookie = xcb_query_extension(c, static_cast<uint16_t>(std::strlen(name)), name);
    xcb_query_extension_reply_t* reply = xcb_query_extension_reply(c, cookie, nullptr);
    const bool present = reply && reply->present;
    std::free(reply);
    return present;
}

DisplayServer ask() {
    auto* x11 = qGuiApp ? qGuiApp->nativeInterface<QNativeInterface::QX11Application>() : nullptr;
    if (!x11 || !x11->connection())
        return DisplayServer::Other;
    // A session that names a Wayland display runs its X clients through XWayland.
    if (!qEnvironmentVariableIsEmpty("WAYLAND_DISPLAY") || serverIsXWayland(x11->connection()))
        return DisplayServer::XWayland;
    return DisplayServer::X11;
}

} // namespace

DisplayServer currentDisplayServer() {
    static const DisplayServer server = ask();
    return server;
}

} // namespace platform::ui
