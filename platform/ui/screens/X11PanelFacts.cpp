/*
 * Gathers what the X server knows of panels in one run of blocking requests. It first completes
 * the list of tray host processes, then collects candidate windows, turns each one's struts into
 * bands marked as the tray host's or not, and last adds the per-monitor work areas. An absent
 * atom, property or reply becomes an empty list or a zero, so the result can be partial but the
 * run goes on. Replies belong to Reply, which frees them on every way out.
 */
#include "platform/ui/screens/X11PanelFacts.h"

#include <QGuiApplication>
#include <QtGui/qguiapplication_platform.h>
#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <memory>
#include <string>
#include <xcb/xcb.h>

namespace platform::ui {
namespace {

struct FreeDeleter {
    void operator()(void* p) const { std::free(p); }
};
template <typename T> using Reply = std::unique_ptr<T, FreeDeleter>;

xcb_atom_t atom(xcb_connection_t* c, const char* name) {
    // The 1 asks for existing atoms only: a name nobody has interned gives XCB_ATOM_NONE instead
    // of a new atom, and values() then returns nothing without asking the server.
    const auto cookie = xcb_intern_atom(c, 1, static_cast<uint16_t>(std::strlen(name)), name);
    Reply<xcb_intern_atom_reply_t> reply(xcb_intern_atom_reply(c, cookie, nullptr));
    return reply ? reply->atom : xcb_atom_t(XCB_ATOM_NONE);
}

// A property's 32-bit values (CARDINAL or WINDOW), at most `most` of them.
template <typename T>
std::vector<T> values(xcb_connection_t* c, xcb_window_t window, xcb_atom_t property,
                      xcb_atom_t type, uint32_t most = 1024) {
    if (property == XCB_ATOM_NONE)
        return {};
    // The request measures its length in 32-bit units, so `most` goes in unscaled; a longer
    // property is cut there without notice.
    const auto cookie = xcb_get_property(c, 0, window, property, type, 0, most);
    Reply<xcb_get_property_reply_t> reply(xcb_get_property_reply(c, cookie, nullptr));
    // The cast below holds only for 32-bit items, so a property of another format or type counts
    // as absent.
    if (!reply || reply->format != 32 || reply->type != type)
        return {};
    const auto* data = static_cast<const T*>(xcb_get_property_value(reply.get()));
    // The length comes in bytes: 48 of them make 12 values.
    return std::vector<T>(data, data + xcb_get_property_value_length(reply.get()) / 4);
}

pid_t parentOf(pid_t pid) {
    // /proc/PID/stat: "PID (NAME) STATE PPID ..."; the name may hold blanks and parentheses.
    std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
    std::string line;
    std::getline(stat, line);
    // The last parenthesis ends the name even when the name holds some itself. In "42 (a) b) S 7"
    // it is the one before " S 7", and the parent's number starts 4 characters after it. An
    // unreadable file leaves the line empty and gives 0, which ends the walk in ofTrayHost().
    const auto close = line.rfind(')');
    if (close == std::string::npos || close + 4 > line.size())
        return 0;
    return static_cast<pid_t>(std::atoi(line.c_str() + close + 4));
}

// The dock's process is a tray host's, or starts one (a panel whose tray plugin runs in a
// process of its own).
bool ofTrayHost(pid_t dock, const std::vector<pid_t>& hosts) {
    if (dock <= 0)
        return false;
    // Compares the dock with the host itself and at most three of its ancestors. The walk stops at
    // process 1 or 0, so a dock is never matched through init, the ancestor of all.
    for (pid_t host : hosts)
        for (int step = 0; host > 1 && step < 4; ++step, host = parentOf(host))
            if (host == dock)
                return true;
    return false;
}

} // namespace

PanelFacts readX11PanelFacts(const std::vector<pid_t>& trayHostPids) {
    PanelFacts facts;
    auto* x11 = qGuiApp ? qGuiApp->nativeInterface<QNativeInterface::QX11Application>() : nullptr;
    xcb_connection_t* c = x11 ? x11->connection() : nullptr;
    if (!c)
        return facts;
    const xcb_screen_t* screen = xcb_setup_roots_iterator(xcb_get_setup(c)).data;
    if (!screen)
        return facts;
    const xcb_window_t root = screen->root;
    const QSizeF rootSize(screen->width_in_pixels, screen->height_in_pixels);

    // An XEmbed tray's process: the one whose window holds the screen's tray selection.
    std::vector<pid_t> hosts = trayHostPids;
    {
        const xcb_atom_t selection = atom(c, "_NET_SYSTEM_TRAY_S0");
        Reply<xcb_get_selection_owner_reply_t> owner(
            selection == XCB_ATOM_NONE
                ? nullptr
                : xcb_get_selection_owner_reply(c, xcb_get_selection_owner(c, selection), nullptr));
        if (owner && owner->owner != XCB_WINDOW_NONE)
            for (uint32_t pid :
                 values<uint32_t>(c, owner->owner, atom(c, "_NET_WM_PID"), XCB_ATOM_CARDINAL, 1))
                hosts.push_back(static_cast<pid_t>(pid));
    }

    const xcb_atom_t clientList = atom(c, "_NET_CLIENT_LIST");
    const xcb_atom_t strutPartial = atom(c, "_NET_WM_STRUT_PARTIAL");
    const xcb_atom_t strut = atom(c, "_NET_WM_STRUT");
    const xcb_atom_t wmPid = atom(c, "_NET_WM_PID");

    // The window manager's clients, and windows on the root that it does not manage.
    std::vector<xcb_window_t> windows = values<xcb_window_t>(c, root, clientList, XCB_ATOM_WINDOW);
    {
        Reply<xcb_query_tree_reply_t> tree(
            xcb_query_tree_reply(c, xcb_query_tree(c, root), nullptr));
        if (tree) {
            const xcb_window_t* children = xcb_query_tree_children(tree.get());
            windows.insert(windows.end(), children,
                           children + xcb_query_tree_children_length(tree.get()));
        }
    }
    // A client the window manager does not reparent is both in its list and a child of the root.
    // std::unique drops only neighbours, hence the sort; without the two steps such a window's
    // bands would be added twice.
    std::sort(windows.begin(), windows.end());
    windows.erase(std::unique(windows.begin(), windows.end()), windows.end());
    for (xcb_window_t window : windows) {
        std::vector<uint32_t> reserved =
            values<uint32_t>(c, window, strutPartial, XCB_ATOM_CARDINAL, 12);
        // Anything but the full twelve values is discarded for the older four-value strut, so the
        // two are never mixed.
        if (reserved.size() != 12)
            reserved = values<uint32_t>(c, window, strut, XCB_ATOM_CARDINAL, 4);
        const std::vector<QRectF> bands = strutBands(reserved, rootSize);
        // Leaving here spares windows that reserve nothing the process request and the reads of
        // /proc.
        if (bands.empty())
            continue;
        const auto pid = values<uint32_t>(c, window, wmPid, XCB_ATOM_CARDINAL, 1);
        // A window that names no process still gives its bands, marked as not the tray host's.
        const bool host = !pid.empty() && ofTrayHost(static_cast<pid_t>(pid[0]), hosts);
        for (const QRectF& band : bands)
            facts.bands.push_back({band, host});
    }

    // mutter's work area of each monitor, on the current desktop.
    const auto desktop =
        values<uint32_t>(c, root, atom(c, "_NET_CURRENT_DESKTOP"), XCB_ATOM_CARDINAL, 1);
    // The desktop's number is part of the property's name: desktop 2 reads _GTK_WORKAREAS_D2.
    // Without a current desktop, 0 is taken.
    const std::string name = "_GTK_WORKAREAS_D" + std::to_string(desktop.empty() ? 0 : desktop[0]);
    const auto areas = values<uint32_t>(c, root, atom(c, name.c_str()), XCB_ATOM_CARDINAL);
    // Four numbers make one area, and an incomplete last group is dropped: of 10 values, those
    // from 0 and 4 are used and the last two ignored. Adding to i, rather than subtracting from
    // the unsigned size, keeps an empty list from wrapping round.
    for (std::size_t i = 0; i + 3 < areas.size(); i += 4)
        facts.workAreas.emplace_back(areas[i], areas[i + 1], areas[i + 2], areas[i + 3]);
    return facts;
}

} // namespace platform::ui
