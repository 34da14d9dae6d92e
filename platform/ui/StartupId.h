#pragma once
// The launcher's startup notification, passed on to a window of ours so that the window
// manager treats the window as the one the user just asked for (and gives it the focus),
// then completed. X only (the EWMH _NET_STARTUP_ID and the startup-notification "remove"
// message); nothing on other platforms.

#include <QByteArray>

class QWindow;

namespace platform::ui {

// Before the window is first shown: it names the startup id (a launcher's startup
// notification or activation token). Nothing for an empty id.
void setStartupId(QWindow& window, const QByteArray& id);

// Once the window shows: the launcher stops waiting for the start it announced.
void completeStartup(QWindow& window, const QByteArray& id);

} // namespace platform::ui
