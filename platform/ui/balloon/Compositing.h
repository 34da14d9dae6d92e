#pragma once

namespace platform::ui {

// Whether see-through window areas really show what lies beneath. On an X display with no
// compositing manager they come out solid black, so shaped windows must clip themselves.
bool translucentWindowsShowThrough();

} // namespace platform::ui
