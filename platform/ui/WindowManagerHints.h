#pragma once
// What a window of ours tells the window manager before it shows, on X (EWMH and the
// startup-notification protocol); nothing on other platforms.

#include <QByteArray>

class QWindow;

namespace platform::ui {

// Before the window is first shown: it names the startup id (a launcher's startup
// notification or activation token), so that the window manager treats it as the window the
// user just asked for and gives it the focus. An empty id takes back one named before.
void setStartupId(QWindow& window, const QByteArray& id);

// Once the window shows: the launcher stops waiting for the start it announced.
void completeStartup(QWindow& window, const QByteArray& id);

// Before the window is first shown: no taskbar or pager entry for it (a window that is there
// only for a moment, for another's sake).
void keepOffTaskbar(QWindow& window);

} // namespace platform::ui
