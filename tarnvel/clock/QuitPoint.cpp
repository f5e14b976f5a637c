/*
 * Walks diagonally from the screen's centre to a point off the clock.
 */
#include "clock/QuitPoint.h"

#include <algorithm>

namespace tv {

QPoint quitClickPoint(const std::optional<QRect>& screen, const QRect& r) {
    if (!screen) return QPoint(100, 500);
    const int sx = screen->x(), sy = screen->y(), sw = screen->width(), sh = screen->height();
    const int rx = r.x(), ry = r.y(), rw = r.width(), rh = r.height();
    auto inside = [&](int x, int y) { return rx <= x && x <= rx + rw && ry <= y && y <= ry + rh; };
    int x = sx + sw / 2;
    int y = sy + sh / 2;
    const int stepX = std::max(rw, 1);
    const int stepY = std::max(rh, 1);
    // On a 1920×1080 screen at 0,0 with a 250×80 clock at 900,500, the centre 960,540 is inside;
    // one step gives 1210,620, outside.
    for (int i = 0; i < 64 && inside(x, y); ++i) {
        x += stepX;
        if (x > sx + sw) x -= 100;
        y += stepY;
        if (y > sy + sh) y -= 100;
    }
    return QPoint(x, y);
}

}  // namespace tv
