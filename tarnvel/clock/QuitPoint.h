#pragma once
// Where QuitDocFullScreen clicks: a point of the primary screen that the clock does not cover.

#include <QPoint>
#include <QRect>

#include <optional>

namespace tv {

// Starts at the centre of the screen and steps by the clock's width and height (edges
// count as inside) until the point leaves the clock; past the screen's right or bottom
// edge a step goes back by 100. Without a screen: (100, 500). The search is bounded: a
// degenerate clock steps by at least one pixel, and after 64 steps the last point is taken.
QPoint quitClickPoint(const std::optional<QRect>& primaryScreen, const QRect& clock);

}  // namespace tv
