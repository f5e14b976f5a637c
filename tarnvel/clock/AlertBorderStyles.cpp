/*
 * Turns a style number, colour and opacity into a list of drawing operations, then plays that list
 * onto a painter. Ops builds its strokes through MakePen, save for style 5, and in styles with
 * several strokes puts the narrow main one last, on top of the wider ones. paint turns each stroke
 * or line into a QPen through penOf. Nothing is kept between calls.
 */
#include "clock/AlertBorderStyles.h"

#include <QPainter>

#include <algorithm>

namespace {

double clampD(double v, double lo, double hi) { return std::clamp(v, lo, hi); }

QColor withAlpha(const QColor& c, int alpha) {
    QColor r = c;
    r.setAlpha(std::clamp(alpha, 0, 255));
    return r;
}

BorderOp stroke(const QColor& color, double opacity, double thickness) {
    return AlertBorderStyles::MakePen(color, Qt::RoundJoin, opacity, thickness);
}

// Copies the pen into eight Line operations set 3 units inside the bounds. The arm length is 12 %
// of m, at most 24: m = 100 gives 12, m = 300 gives 24 instead of 36.
void cornerMarks(std::vector<BorderOp>& ops, const BorderOp& pen, const QRectF& b, double m) {
    const double L = std::min(m * 0.12, 24.0);
    for (const QLineF& l : AlertBorderStyles::DrawCornerLines(b.x() + 3, b.y() + 3, b.x() + b.width() - 3,
                                                             b.y() + b.height() - 3, L)) {
        BorderOp op = pen;
        op.kind = BorderOp::Line;
        op.line = l;
        ops.push_back(op);
    }
}

}  // namespace

// The colour's own alpha is discarded, not multiplied in. The cast cuts the fraction off: opacity
// 0.35 gives 89.25, so alpha 89.
BorderOp AlertBorderStyles::MakePen(const QColor& color, Qt::PenJoinStyle join, double opacity, double thickness) {
    BorderOp op;
    op.kind = BorderOp::Stroke;
    op.color = withAlpha(color, static_cast<int>(clampD(opacity, 0.0, 1.0) * 255));
    op.thickness = thickness;
    op.cap = Qt::RoundCap;
    op.join = join;
    op.miterLimit = 10;
    return op;
}

// Two lines of length L meet at each corner, one along each edge, going round from the top left
// clockwise.
std::vector<QLineF> AlertBorderStyles::DrawCornerLines(double left, double top, double right, double bottom,
                                                       double L) {
    return {
        {left, top + L, left, top},         {left, top, left + L, top},
        {right - L, top, right, top},       {right, top, right, top + L},
        {right, bottom - L, right, bottom}, {right, bottom, right - L, bottom},
        {left + L, bottom, left, bottom},   {left, bottom, left, bottom - L},
    };
}

std::vector<BorderOp> AlertBorderStyles::Ops(const QRectF& b, const QColor& color, int style, double o) {
    const double m = std::min(b.width(), b.height());
    std::vector<BorderOp> ops;
    switch (style) {
    case 1:  // DrawAlertBorder_CornerOnly
        ops.push_back(stroke(color, o * 0.15, 6));
        cornerMarks(ops, stroke(color, o * 0.35, 7), b, m);
        cornerMarks(ops, stroke(color, o * 0.95, 2.5), b, m);
        break;
    case 2: {  // DrawAlertBorder_Dashed
        ops.push_back(stroke(color, o * 0.2, 4));
        BorderOp dashed = stroke(color, o * 0.95, 3);
        // Dash lengths count in pen widths: at thickness 3 a dash is 30 long and a gap 18, of
        // which the round caps cover 1.5 at either end.
        dashed.dashes = {10, 6};
        dashed.dashOffset = 0;
        ops.push_back(dashed);
        break;
    }
    case 3: {  // DrawAlertBorder_FilledGlow
        BorderOp fill;
        fill.kind = BorderOp::Fill;
        fill.color = withAlpha(color, static_cast<int>(o * 255 * 0.22));
        ops.push_back(fill);
        // The glow grows with the shorter side only between its limits: m = 200 would give 16 and
        // is raised to 20, m = 500 gives 40, m = 1000 stops at 60.
        ops.push_back(stroke(color, o * 0.18, clampD(m * 0.08, 20, 60)));
        ops.push_back(stroke(color, o * 0.95, clampD(m * 0.004, 1.5, 3)));
        break;
    }
    case 4:  // DrawAlertBorder_Layered
        // Widest first, so that each narrower stroke stays visible on top: m = 400 gives widths
        // 16, 8.8, 4 and 1.2.
        ops.push_back(stroke(color, o * 0.35, clampD(m * 0.04, 12, 26)));
        ops.push_back(stroke(color, o * 0.05, clampD(m * 0.022, 7, 16)));
        ops.push_back(stroke(color, o * 0.8, clampD(m * 0.01, 3.5, 7)));
        ops.push_back(stroke(color, o * 0.98, clampD(m * 0.003, 1.2, 2.2)));
        break;
    case 5: {  // DrawAlertBorder_Outlined: pens of their own with flat caps
        auto own = [](QColor c, int alpha, double thickness) {
            BorderOp op;
            op.kind = BorderOp::Stroke;
            op.color = withAlpha(c, alpha);
            op.thickness = thickness;
            op.cap = Qt::FlatCap;
            op.join = Qt::RoundJoin;
            op.miterLimit = 10;
            return op;
        };
        // Halved channels make the dark rim, and 60 more per channel, stopped at 255, the light
        // core: (200, 100, 0) gives (100, 50, 0) and (255, 160, 60).
        const QColor dark(color.red() / 2, color.green() / 2, color.blue() / 2);
        const QColor light(std::min(color.red() + 60, 255), std::min(color.green() + 60, 255),
                           std::min(color.blue() + 60, 255));
        ops.push_back(own(dark, static_cast<int>(o * 255 * 0.85), clampD(m * 0.032, 8, 18)));
        ops.push_back(own(QColor(255, 255, 255), static_cast<int>(o * 255 * 0.12), clampD(m * 0.018, 5, 10)));
        ops.push_back(own(light, static_cast<int>(o * 255), clampD(m * 0.006, 2, 4)));
        break;
    }
    case 6: {  // DrawAlertBorder_Underline: a bar of 80 % of the width on the bottom edge
        // The thickness comes to 9 % of the height, so 9 for a height of 100. The line runs on the
        // bottom edge itself, so half of that thickness falls below the bounds.
        BorderOp bar = stroke(color, o * 0.9, b.height() * 0.3 * 0.3);
        bar.kind = BorderOp::Line;
        const double w = b.width() * 0.8;
        const double x0 = (b.width() - w) * 0.5 + b.x();
        bar.line = QLineF(x0, b.y() + b.height(), x0 + w, b.y() + b.height());
        ops.push_back(bar);
        break;
    }
    default:
        ops.push_back(stroke(color, o, 4.5));
        break;
    }
    return ops;
}

QPen AlertBorderStyles::penOf(const BorderOp& op) {
    QPen pen(QBrush(op.color), op.thickness, Qt::SolidLine, op.cap, op.join);
    pen.setMiterLimit(op.miterLimit);
    // setDashPattern switches the pen to a custom dash style, so a solid operation must not reach
    // it.
    if (!op.dashes.isEmpty()) {
        pen.setDashPattern(op.dashes);
        pen.setDashOffset(op.dashOffset);
    }
    return pen;
}

void AlertBorderStyles::paint(QPainter& dc, const QPainterPath& geometry, const std::vector<BorderOp>& ops) {
    dc.save();
    dc.setRenderHint(QPainter::Antialiasing, true);
    for (const BorderOp& op : ops) {
        // A pen or brush that cannot draw anything is skipped.
        if (op.color.alpha() == 0) continue;
        switch (op.kind) {
        case BorderOp::Fill:
            if (geometry.isEmpty()) continue;
            dc.fillPath(geometry, op.color);
            break;
        case BorderOp::Stroke:
            // Qt draws a pen of width 0 as a one-pixel line, so a zero thickness has to be skipped
            // here to draw nothing.
            if (geometry.isEmpty() || op.thickness <= 0) continue;
            dc.strokePath(geometry, penOf(op));
            break;
        case BorderOp::Line:
            // A line carries its own end points, so it is drawn even when the outline is empty.
            if (op.thickness <= 0) continue;
            dc.setPen(penOf(op));
            dc.drawLine(op.line);
            break;
        }
    }
    dc.restore();
}
