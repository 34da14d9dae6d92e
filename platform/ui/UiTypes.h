#pragma once
// Plain geometry and colour values passed between the controller and the desktop layer.
// Screen coordinates are Qt's: points, y pointing down.

namespace platform::ui {

struct Point {
    double x = 0;
    double y = 0;
    bool operator==(const Point&) const = default;
};

struct Rect {
    double x = 0;
    double y = 0;
    double width = 0;
    double height = 0;
    bool isZero() const { return x == 0 && y == 0 && width == 0 && height == 0; }
    bool operator==(const Rect&) const = default;
};

struct Color {
    double red = 0;
    double green = 0;
    double blue = 0;
    double alpha = 1;
    bool operator==(const Color&) const = default;
};

} // namespace platform::ui
