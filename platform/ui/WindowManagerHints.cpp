/*
 * Sets window properties and sends client messages over Qt's own XCB connection. Each public
 * function first asks for that connection and does nothing when there is none. setStartupId and
 * keepOffTaskbar write properties before the window is shown; completeStartup sends its message to
 * the root window afterwards. All of them flush at the end, because xcb only queues requests.
 */
#include "platform/ui/WindowManagerHints.h"

#include <QGuiApplication>
#include <QWindow>
#include <QtGui/qguiapplication_platform.h>
#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <xcb/xcb.h>

namespace platform::ui {
namespace {

xcb_connection_t* x11Connection() {
    auto* x11 = qGuiApp ? qGuiApp->nativeInterface<QNativeInterface::QX11Application>() : nullptr;
    return x11 ? x11->connection() : nullptr;
}

// Waits for the server on each call, since nothing is cached. The 0 lets the server create a name
// it does not know yet; a failed request gives XCB_ATOM_NONE.
xcb_atom_t atom(xcb_connection_t* c, const char* name) {
    const auto cookie = xcb_intern_atom(c, 0, static_cast<uint16_t>(std::strlen(name)), name);
    xcb_intern_atom_reply_t* reply = xcb_intern_atom_reply(c, cookie, nullptr);
    const xcb_atom_t result = reply ? reply->atom : xcb_atom_t{XCB_ATOM_NONE};
    std::free(reply);
    return result;
}

// The startup-notification protocol's quoting: backslash before '"', ' ' and '\'.
QByteArray quoted(const QByteArray& value) {
    QByteArray out = "\"";
    for (const char c : value) {
        if (c == '"' || c == ' ' || c == '\\')
            out += '\\';
        out += c;
    }
    return out + '"';
}

} // namespace

void setStartupId(QWindow& window, const QByteArray& id) {
    xcb_connection_t* c = x11Connection();
    if (!c)
        return;
    // winId() creates the native window if there is none yet, so the property can be set before
    // the window maps.
    const auto xid = static_cast<xcb_window_t>(window.winId());
    if (id.isEmpty())
        xcb_delete_property(c, xid, atom(c, "_NET_STARTUP_ID"));
    else
        xcb_change_property(c, XCB_PROP_MODE_REPLACE, xid, atom(c, "_NET_STARTUP_ID"),
                            atom(c, "UTF8_STRING"), 8, static_cast<uint32_t>(id.size()), id.data());
    xcb_flush(c);
}

void completeStartup(QWindow& window, const QByteArray& id) {
    xcb_connection_t* c = x11Connection();
    if (!c || id.isEmpty())
        return;
    const xcb_screen_t* screen = xcb_setup_roots_iterator(xcb_get_setup(c)).data;
    if (!screen)
        return;
    // The message goes to the root window in pieces of 20 bytes, the first of one type and
    // the rest of another, ending with its NUL.
    const QByteArray message = "remove: ID=" + quoted(id) + '\0';
    const xcb_atom_t begin = atom(c, "_NET_STARTUP_INFO_BEGIN");
    const xcb_atom_t more = atom(c, "_NET_STARTUP_INFO");
    // An id of 25 plain characters makes 11 + 27 + 1 = 39 bytes: one piece of 20 and one of 19.
    for (qsizetype at = 0; at < message.size(); at += 20) {
        // Zeroed anew for each piece, so the unused end of a short last one holds NULs.
        xcb_client_message_event_t event{};
        event.response_type = XCB_CLIENT_MESSAGE;
        event.format = 8;
        event.window = static_cast<xcb_window_t>(window.winId());
        event.type = at == 0 ? begin : more;
        const auto n = std::min<qsizetype>(20, message.size() - at);
        std::memcpy(event.data.data8, message.constData() + at, static_cast<size_t>(n));
        xcb_send_event(c, 0, screen->root, XCB_EVENT_MASK_PROPERTY_CHANGE,
                       reinterpret_cast<const char*>(&event));
    }
    xcb_flush(c);
}

void keepOffTaskbar(QWindow& window) {
    xcb_connection_t* c = x11Connection();
    if (!c)
        return;
    // Qt adds its own states to these when it maps the window.
    const xcb_atom_t states[] = {atom(c, "_NET_WM_STATE_SKIP_TASKBAR"),
                                 atom(c, "_NET_WM_STATE_SKIP_PAGER")};
    // Replaces the whole list of states; 32 is the width of an item in bits, 2 the number of
    // atoms.
    xcb_change_property(c, XCB_PROP_MODE_REPLACE, static_cast<xcb_window_t>(window.winId()),
                        atom(c, "_NET_WM_STATE"), XCB_ATOM_ATOM, 32, 2, states);
    xcb_flush(c);
}

} // namespace platform::ui
