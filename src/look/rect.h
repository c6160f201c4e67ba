// A rectangle of pixels, the one every look and host draws and sends by.
#pragma once

namespace sparkshow::look {

struct Rect {
    int x = 0;
    int y = 0;
    int width = 0;
    int height = 0;
    bool empty() const { return width <= 0 || height <= 0; }
    long area() const { return empty() ? 0 : static_cast<long>(width) * height; }
    friend bool operator==(const Rect&, const Rect&) = default;
};

// The smallest rectangle around both (either may be empty).
inline Rect bounding(const Rect& a, const Rect& b) {
    if (a.empty()) return b;
    if (b.empty()) return a;
    const int x0 = a.x < b.x ? a.x : b.x;
    const int y0 = a.y < b.y ? a.y : b.y;
    const int ax1 = a.x + a.width;
    const int bx1 = b.x + b.width;
    const int ay1 = a.y + a.height;
    const int by1 = b.y + b.height;
    return Rect{x0, y0, (ax1 > bx1 ? ax1 : bx1) - x0, (ay1 > by1 ? ay1 : by1) - y0};
}

// Where both overlap (empty when they do not).
inline Rect intersection(const Rect& a, const Rect& b) {
    const int x0 = a.x > b.x ? a.x : b.x;
    const int y0 = a.y > b.y ? a.y : b.y;
    const int ax1 = a.x + a.width;
    const int bx1 = b.x + b.width;
    const int ay1 = a.y + a.height;
    const int by1 = b.y + b.height;
    const int x1 = ax1 < bx1 ? ax1 : bx1;
    const int y1 = ay1 < by1 ? ay1 : by1;
    if (x1 <= x0 || y1 <= y0) return Rect{};
    return Rect{x0, y0, x1 - x0, y1 - y0};
}

}  // namespace sparkshow::look
