#pragma once
// Which display server the application's windows go to.

namespace platform::ui {

// How the agent's windows reach the screen.
enum class DisplayServer {
    X11,      // an X server of its own: its pointer is the user's
    XWayland, // X through a Wayland compositor: its pointer is stale over the compositor's
              // own panels, where the user clicks the icon
    Other     // Wayland, offscreen: no pointer to read
};

// Asked of the X server once, on first use; needs the QGuiApplication.
DisplayServer currentDisplayServer();

} // namespace platform::ui
