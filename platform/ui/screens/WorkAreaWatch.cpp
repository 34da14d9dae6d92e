/*
 * Turns X property changes on the root window into the changed() signal. The constructor looks up
 * the atom, adds property changes to the events this client receives for the root, and installs
 * the object as a native event filter. From then on Qt shows it the native events, and it lets
 * them all pass on to Qt. The object is made only where there is an X connection, so callers of
 * instance() must expect null.
 */
#include "platform/ui/screens/WorkAreaWatch.h"

#include <QGuiApplication>
#include <QtGui/qguiapplication_platform.h>
#include <cstdlib>
#include <cstring>
#include <xcb/xcb.h>

namespace platform::ui {
namespace {

xcb_connection_t* connection() {
    auto* x11 = qGuiApp ? qGuiApp->nativeInterface<QNativeInterface::QX11Application>() : nullptr;
    return x11 ? x11->connection() : nullptr;
}

} // namespace

WorkAreaWatch* WorkAreaWatch::instance() {
    // The first call decides for good: made before the QGuiApplication exists, it would leave the
    // result null for the rest of the process.
    static WorkAreaWatch* watch = connection() ? new WorkAreaWatch : nullptr;
    return watch;
}

WorkAreaWatch::WorkAreaWatch() : QObject(qGuiApp) {
    xcb_connection_t* c = connection();
    root_ = xcb_setup_roots_iterator(xcb_get_setup(c)).data->root;
    constexpr const char* name = "_NET_WORKAREA";
    const auto cookie = xcb_intern_atom(c, 0, static_cast<uint16_t>(std::strlen(name)), name);
    if (xcb_intern_atom_reply_t* reply = xcb_intern_atom_reply(c, cookie, nullptr)) {
        netWorkArea_ = reply->atom;
        std::free(reply);
    }
    // Qt listens to the root window's properties already; asking again keeps what it asked.
    const auto attributes =
        xcb_get_window_attributes_reply(c, xcb_get_window_attributes(c, root_), nullptr);
    const uint32_t mask =
        (attributes ? attributes->your_event_mask : 0) | XCB_EVENT_MASK_PROPERTY_CHANGE;
    std::free(attributes);
    xcb_change_window_attributes(c, root_, XCB_CW_EVENT_MASK, &mask);
    xcb_flush(c);
    qGuiApp->installNativeEventFilter(this);
}

bool WorkAreaWatch::nativeEventFilter(const QByteArray& eventType, void* message, qintptr*) {
    if (eventType != "xcb_generic_event_t")
        return false;
    const auto* event = static_cast<const xcb_generic_event_t*>(message);
    // The top bit only marks an event sent by another client, so it is masked off: 0x9c and 0x1c
    // both count as a property notification (28).
    if ((event->response_type & 0x7f) != XCB_PROPERTY_NOTIFY)
        return false;
    const auto* notify = static_cast<const xcb_property_notify_event_t*>(message);
    if (notify->window != root_)
        return false;
    // mutter's per-monitor work areas change along with its _NET_WORKAREA.
    if (notify->atom == netWorkArea_)
        emit changed();
    return false;
}

} // namespace platform::ui
