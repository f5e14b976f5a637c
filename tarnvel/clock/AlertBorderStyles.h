#pragma once
// The seven blink-border styles. Each style is worked out as a list of drawing
// operations (stroke the outline, fill it, draw a line) that paint() hands to QPainter,
// so the numbers of every style can be checked without drawing.

#include <QColor>
#include <QLineF>
#include <QPainterPath>
#include <QPen>
#include <QRectF>
#include <QVector>

#include <vector>

struct BorderOp {
    enum Kind { Stroke, Fill, Line };
    Kind kind = Stroke;
    QColor color;  // alpha included
    double thickness = 0;
    Qt::PenCapStyle cap = Qt::RoundCap;
    Qt::PenJoinStyle join = Qt::RoundJoin;
    double miterLimit = 10;
    QVector<qreal> dashes;  // empty: solid; in multiples of the thickness
    double dashOffset = 0;
    QLineF line;  // Line only
};

class AlertBorderStyles {
public:
    AlertBorderStyles() = delete;

    // The operations of a style (0..6; any other value draws style 0) for an outline with
    // these bounds, in drawing order; o is the opacity factor.
    static std::vector<BorderOp> Ops(const QRectF& bounds, const QColor& color, int style, double o);

    // Strokes, fills and lines along the outline; an operation that cannot draw is skipped.
    static void paint(QPainter& dc, const QPainterPath& geometry, const std::vector<BorderOp>& ops);

    // The pen of an operation: solid colour, round caps, miter limit 10.
    static QPen penOf(const BorderOp& op);

    // MakePen's colour rule: alpha replaced by the integer part of clamp(opacity, 0, 1) × 255.
    static BorderOp MakePen(const QColor& color, Qt::PenJoinStyle join, double opacity, double thickness);

    // The eight corner marks of style 1.
    static std::vector<QLineF> DrawCornerLines(double left, double top, double right, double bottom, double length);
};
