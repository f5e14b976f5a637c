#pragma once
// Outline figures of the clock window's shapes (rectangle, three rounded rectangles,
// capsule). The clock image is clipped to the outline and the blink border follows it.

#include <QPainterPath>
#include <QPointF>

class ShapeGenerator {
public:
    ShapeGenerator() = delete;

    // Shape index: 0 rectangle (also any value not listed), 1 large, 2 medium,
    // 3 small rounded rectangle, 4 capsule.
    static QPainterPath CreateShape(int shapeIndex, double width, double height);

    static QPainterPath CreateRectangleShape(double width, double height);
    // level 0 small, 1 medium, 2 large
    static QPainterPath CreateRoundedRectangle(int level, double width, double height);
    static QPainterPath CreateCapsuleShape(double width, double height);

    // Corner radius of a rounded rectangle: min(W, H) × (0.15, 0.2, 0.3 for level 0, 1, 2),
    // never more than half of min(W, H).
    static double CalculateRadius(int level, double width, double height);

    // Appends a line to lineEnd, then a clockwise quarter arc of radius r to arcEnd.
    static void AddCorner(QPainterPath& figure, QPointF lineEnd, QPointF arcEnd, double r);
};
