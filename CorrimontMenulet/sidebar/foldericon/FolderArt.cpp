/*
 * Draws the folder icon by painting shapes, given as signed distance functions, over one another
 * on a square canvas. The shape builders return closures that Canvas::fill evaluates at each
 * pixel's centre, turning the distance into edge coverage and blending the colour over what is
 * already there. The order of the fills is therefore the stacking order, back to front.
 * Coordinates run from 0 to 1 with y downwards, so one set of numbers serves every size. The
 * canvas holds premultiplied colour until picture() converts it to straight 8-bit RGBA.
 */
#include "CorrimontMenulet/sidebar/foldericon/FolderArt.h"

#include <algorithm>
#include <cmath>
#include <functional>

namespace menulet::sidebar::foldericon {

namespace {

struct Vec {
    double x, y;
};
Vec operator-(Vec a, Vec b) {
    return {a.x - b.x, a.y - b.y};
}
Vec operator+(Vec a, Vec b) {
    return {a.x + b.x, a.y + b.y};
}
Vec operator*(Vec a, double k) {
    return {a.x * k, a.y * k};
}
double dot(Vec a, Vec b) {
    return a.x * b.x + a.y * b.y;
}
double length(Vec a) {
    return std::sqrt(dot(a, a));
}

struct Color {
    double r, g, b, a;
};

// Signed distances in picture units (the picture spans 0..1): negative inside.
using Shape = std::function<double(Vec)>;

// Measures from a box shrunk by the radius, then takes the radius off again, which rounds the
// corners. With centre 0.5, half width 0.43 and radius 0.05, a point at x = 0.93 level with the
// centre has q.x = 0.05 and distance 0, so it lies on the edge. The closure captures by value
// because it outlives the arguments.
Shape roundedBox(Vec centre, Vec half, double radius) {
    return [=](Vec p) {
        const Vec q{std::abs(p.x - centre.x) - half.x + radius,
                    std::abs(p.y - centre.y) - half.y + radius};
        const double outside = length({std::max(q.x, 0.0), std::max(q.y, 0.0)});
        // The min term counts only inside the shrunk box, where both parts of q are negative and
        // outside is 0.
        return outside + std::min(std::max(q.x, q.y), 0.0) - radius;
    };
}

Shape unite(Shape a, Shape b) {
    // The smaller distance wins, so a point inside either shape is negative.
    return [=](Vec p) { return std::min(a(p), b(p)); };
}

// A band of the given half width along a circle, from angle `from` to `to` (radians,
// increasing clockwise on screen), with round ends.
Shape arc(Vec centre, double radius, double halfWidth, double from, double to) {
    return [=](Vec p) {
        const Vec d = p - centre;
        double angle = std::atan2(d.y, d.x);
        // atan2 gives -pi to pi; whole turns are added until the angle is not below from, so that
        // a single test against to decides whether the point lies within the sweep.
        while (angle < from)
            angle += 2 * M_PI;
        if (angle <= to)
            return std::abs(length(d) - radius) - halfWidth;
        const Vec start = centre + Vec{std::cos(from), std::sin(from)} * radius;
        // Beyond the sweep the nearer end point decides, which makes the round caps.
        const Vec end = centre + Vec{std::cos(to), std::sin(to)} * radius;
        return std::min(length(p - start), length(p - end)) - halfWidth;
    };
}

Shape triangle(Vec a, Vec b, Vec c) {
    return [=](Vec p) {
        const Vec e0 = b - a, e1 = c - b, e2 = a - c;
        const Vec v0 = p - a, v1 = p - b, v2 = p - c;
        auto towards = [](Vec v, Vec e) {
            // The offset from the nearest point of the edge; the clamp keeps that point between
            // the corners.
            return v - e * std::clamp(dot(v, e) / dot(e, e), 0.0, 1.0);
        };
        const Vec p0 = towards(v0, e0), p1 = towards(v1, e1), p2 = towards(v2, e2);
        // The sign of the winding, so that the corners may be given in either order and side is
        // still positive inside.
        const double s = e0.x * e2.y - e0.y * e2.x > 0 ? 1.0 : -1.0;
        const double d = std::min({dot(p0, p0), dot(p1, p1), dot(p2, p2)});
        const double side =
            std::min({s * (v0.x * e0.y - v0.y * e0.x), s * (v1.x * e1.y - v1.y * e1.x),
                      s * (v2.x * e2.y - v2.y * e2.x)});
        return -std::sqrt(d) * (side > 0 ? 1.0 : -1.0);
    };
}

// An arrow head at the end of an arc drawn with increasing angle.
Shape arrowHead(Vec centre, double radius, double angle, double size) {
    const Vec radial{std::cos(angle), std::sin(angle)};
    // The radial direction turned a quarter towards increasing angle: at angle 0 it points down,
    // which is clockwise on screen.
    const Vec along{-radial.y, radial.x};
    const Vec base = centre + radial * radius;
    return triangle(base + radial * size, base - radial * size, base + along * (size * 1.2));
}

class Canvas {
  public:
    explicit Canvas(int size) : size_(size), pixels_(std::size_t(size) * size, {0, 0, 0, 0}) {}

    // Paints shape with a colour that may vary down the picture (top, bottom), smoothing
    // its edge over one pixel.
    void fill(const Shape& shape, Color top, Color bottom) {
        for (int y = 0; y < size_; ++y) {
            const double v = (y + 0.5) / size_;
            const Color c{top.r + (bottom.r - top.r) * v, top.g + (bottom.g - top.g) * v,
                          top.b + (bottom.b - top.b) * v, top.a + (bottom.a - top.a) * v};
            for (int x = 0; x < size_; ++x) {
                const double distance = shape({(x + 0.5) / size_, v});
                // The distance in pixels, shifted by half: 0.5 pixel inside gives full cover, the
                // edge itself 0.5, and 0.5 pixel outside none. The colour's alpha then scales it.
                const double cover = std::clamp(0.5 - distance * size_, 0.0, 1.0) * c.a;
                if (cover <= 0)
                    continue;
                Color& px = pixels_[std::size_t(y) * size_ + x]; // premultiplied
                // Source-over blending; c is straight, so it is multiplied by cover here, while px
                // is premultiplied already.
                px = {c.r * cover + px.r * (1 - cover), c.g * cover + px.g * (1 - cover),
                      c.b * cover + px.b * (1 - cover), cover + px.a * (1 - cover)};
            }
        }
    }

    Picture picture() const {
        Picture out{size_, {}};
        out.rgba.reserve(pixels_.size() * 4);
        auto byte = [](double v) {
            return static_cast<std::uint8_t>(std::lround(std::clamp(v, 0.0, 1.0) * 255));
        };
        for (const Color& px : pixels_) {
            // Dividing by alpha undoes the premultiplication; an untouched pixel divides by 1
            // instead of 0 and stays all zeros.
            const double a = px.a > 0 ? px.a : 1;
            out.rgba.insert(out.rgba.end(),
                            {byte(px.r / a), byte(px.g / a), byte(px.b / a), byte(px.a)});
        }
        return out;
    }

  private:
    int size_;
    std::vector<Color> pixels_;
};

Color rgb(int hex, double alpha = 1) {
    return {((hex >> 16) & 0xFF) / 255.0, ((hex >> 8) & 0xFF) / 255.0, (hex & 0xFF) / 255.0, alpha};
}

} // namespace

Picture drawFolderIcon(int size) {
    Canvas canvas(size);
    // The second box is the tab: its top at 0.13 stands 0.05 above the body's top at 0.18.
    const Shape back = unite(roundedBox({0.5, 0.5}, {0.43, 0.32}, 0.05),
                             roundedBox({0.27, 0.2}, {0.17, 0.07}, 0.045));
    canvas.fill(back, rgb(0x1B5E9E), rgb(0x174F86));

    const Shape front = roundedBox({0.5, 0.6}, {0.45, 0.27}, 0.055);
    // The shadow is the front panel moved down by 0.015. It must be painted before the front,
    // which then leaves only a thin strip of it showing below.
    canvas.fill(roundedBox({0.5, 0.615}, {0.45, 0.27}, 0.055), rgb(0x000000, 0.25),
                rgb(0x000000, 0.25));
    canvas.fill(front, rgb(0x5DB8F5), rgb(0x2D86D2));

    const Vec centre{0.5, 0.6};
    const double radius = 0.14, width = 0.03, gap = 0.55, head = 0.055;
    const Color white = rgb(0xFFFFFF);
    // The upper half of the ring, as negative angles lie above the centre. Each gap trims 0.55
    // radians from both ends, leaving openings of 1.1 radians, about 0.154 along the circle, for
    // heads that reach 0.066 forward.
    canvas.fill(arc(centre, radius, width, -M_PI + gap, -gap), white, white);
    canvas.fill(arc(centre, radius, width, gap, M_PI - gap), white, white);
    canvas.fill(arrowHead(centre, radius, -gap, head), white, white);
    canvas.fill(arrowHead(centre, radius, M_PI - gap, head), white, white);
    return canvas.picture();
}

} // namespace menulet::sidebar::foldericon
