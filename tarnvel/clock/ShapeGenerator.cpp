#include "clock/ShapeGenerator.h"

#include <algorithm>
#include <cmath>

namespace {

// Appends a small circular arc of radius r from the figure's current point to `to`,
// clockwise (in screen coordinates, y downwards) or counter-clockwise.
void arcTo(QPainterPath& figure, QPointF to, double r, bool clockwise) {
    const QPointF from = figure.currentPosition();
    if (r <= 0) {
        figure.lineTo(to);
        return;
    }
    const QPointF mid = (from + to) / 2.0;
    const QPointF chord = to - from;
    const double len = std::hypot(chord.x(), chord.y());
    if (len == 0) return;
    const double half = len / 2.0;
    // A chord longer than the diameter: the arc becomes a half circle over the chord.
    const double radius = std::max(r, half);
    const double dist = std::sqrt(std::max(0.0, radius * radius - half * half));
    // Unit normal to the chord; the centre lies on the side that makes the sweep short.
    QPointF n(-chord.y() / len, chord.x() / len);
    if (!clockwise) n = -n;
    const QPointF centre = mid + n * dist;
    const double startDeg = std::atan2(-(from.y() - centre.y()), from.x() - centre.x()) * 180.0 / M_PI;
    const double endDeg = std::atan2(-(to.y() - centre.y()), to.x() - centre.x()) * 180.0 / M_PI;
    // Qt's angles run counter-clockwise on screen; a clockwise arc has a negative sweep.
    double sweep = endDeg - startDeg;
    if (clockwise) {
        while (sweep > 0) sweep -= 360;
        while (sweep <= -360) sweep += 360;
    } else {
        while (sweep < 0) sweep += 360;
        while (sweep >= 360) sweep -= 360;
    }
    const QRectF box(centre.x() - radius, centre.y() - radius, 2 * radius, 2 * radius);
    figure.arcTo(box, startDeg, sweep);
}

}  // namespace

QPainterPath ShapeGenerator::CreateShape(int shapeIndex, double width, double height) {
    switch (shapeIndex) {
    case 1: return CreateRoundedRectangle(2, width, height);
    case 2: return CreateRoundedRectangle(1, width, height);
    case 3: return CreateRoundedRectangle(0, width, height);
    case 4: return CreateCapsuleShape(width, height);
    default: return CreateRectangleShape(width, height);
    }
}

QPainterPath ShapeGenerator::CreateRectangleShape(double width, double height) {
    QPainterPath p;
    p.moveTo(0, 0);
    p.lineTo(width, 0);
    p.lineTo(width, height);
    p.lineTo(0, height);
    p.lineTo(0, 0);
    p.closeSubpath();
    return p;
}

double ShapeGenerator::CalculateRadius(int level, double width, double height) {
    const double m = std::min(width, height);
    const double factor = level == 0 ? 0.15 : level == 1 ? 0.2 : 0.3;
    return std::min(m * factor, m * 0.5);
}

void ShapeGenerator::AddCorner(QPainterPath& figure, QPointF lineEnd, QPointF arcEnd, double r) {
    figure.lineTo(lineEnd);
    arcTo(figure, arcEnd, r, true);
}

QPainterPath ShapeGenerator::CreateRoundedRectangle(int level, double width, double height) {
    const double r = CalculateRadius(level, width, height);
    const double W = width, H = height;
    QPainterPath p;
    p.moveTo(r, 0);
    AddCorner(p, {W - r, 0}, {W, r}, r);
    AddCorner(p, {W, H - r}, {W - r, H}, r);
    AddCorner(p, {r, H}, {0, H - r}, r);
    AddCorner(p, {0, r}, {r, 0}, r);
    p.closeSubpath();
    return p;
}

QPainterPath ShapeGenerator::CreateCapsuleShape(double width, double height) {
    const double r = height * 0.5;
    const double W = width, H = height;
    QPainterPath p;
    p.moveTo(r, 0);
    arcTo(p, {r, H}, r, false);  // the left end
    p.lineTo(W - r, H);
    arcTo(p, {W - r, 0}, r, false);  // the right end
    p.closeSubpath();
    return p;
}
