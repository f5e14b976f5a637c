#include "clock/ClockRenderer.h"

#include "clock/AlertBorderStyles.h"
#include "clock/ClockPixels.h"
#include "clock/ShapeGenerator.h"
#include "base/Log.h"

#include <QFontMetricsF>
#include <QPainter>

#include <cstring>
#include <vector>

namespace tv {

namespace {

constexpr int kDotsPerMeter96 = 3780;  // 96 dots per inch

QImage layer(int w, int h, QColor fill) {
    QImage img(w, h, QImage::Format_ARGB32_Premultiplied);
    img.setDotsPerMeterX(kDotsPerMeter96);
    img.setDotsPerMeterY(kDotsPerMeter96);
    img.fill(fill);
    return img;
}

PixelOrder orderOf(const QImage& img) {
    switch (img.format()) {
    case QImage::Format_RGBA8888:
    case QImage::Format_RGBA8888_Premultiplied:
        return PixelOrder::RGBA;
    case QImage::Format_ARGB32:
    case QImage::Format_ARGB32_Premultiplied:
        return Q_BYTE_ORDER == Q_LITTLE_ENDIAN ? PixelOrder::BGRA : PixelOrder::Other;
    default:
        return PixelOrder::Other;
    }
}

}  // namespace

QColor ClockRenderer::parseColor(const QString& text, QColor fallback) {
    const QColor c = QColor::fromString(text);
    return c.isValid() ? c : fallback;
}

QFont ClockRenderer::makeFont(const ClockFont& f, double size) {
    QFont font;
    if (!f.family.isEmpty()) font.setFamily(f.family);
    font.setItalic(f.italic);
    font.setWeight(static_cast<QFont::Weight>(std::clamp(f.weight, 1, 1000)));
    font.setStretch(QFont::Unstretched);
    font.setUnderline(f.underline);
    font.setPixelSize(std::max(1, qRound(size)));
    return font;
}

void ClockRenderer::reset() {
    m_size = {};
    m_clip.reset();
    m_clipW = m_clipH = -1;
    m_clipShape = -1;
}

QImage ClockRenderer::render(const ClockRenderRequest& r) {
    const QColor fore = parseColor(r.foreColor, QColor(0xF0, 0xF4, 0xF8));
    const QColor back = parseColor(r.backColor, QColor(0x1F, 0x2B, 0x38));
    const QColor blink = parseColor(r.blinkBackColor, QColor(0xFF, 0x00, 0x00));

    auto measure = [&](double size) {
        const QFontMetricsF fm(makeFont(r.wndFont, size));
        return QSizeF(fm.horizontalAdvance(QStringLiteral("8")), fm.height());
    };
    const ClockSizePlan plan = planClockSize(
        {r.timeStr, r.wndWidth, r.wndHeight, r.fixedFont, r.fixedWnd, r.wndFont.size}, m_size, measure);
    if (!plan.warning.isEmpty()) Log::Warning(plan.warning);
    if (plan.status != ClockSizePlan::Ok) return {};

    const int W = plan.width, H = plan.height;
    const QRect area = pageInfoArea(r.showPageInfo, r.pageInfoWidth, r.pageInfoHeight, r.pageInfoWhere, W, H);

    if (!m_clip || m_clipW != W || m_clipH != H || m_clipShape != r.wndShape) {
        m_clip = ShapeGenerator::CreateShape(r.wndShape, W, H);
        m_clipW = W;
        m_clipH = H;
        m_clipShape = r.wndShape;
    }

    QImage white = layer(W, H, Qt::white);
    QImage black = layer(W, H, Qt::black);
    QImage border = layer(W, H, Qt::transparent);

    if (r.blinkBorder) {
        QPainter p(&border);
        AlertBorderStyles::paint(p, *m_clip, AlertBorderStyles::Ops(m_clip->boundingRect(), blink, r.blinkStyle, 1.0));
    }

    {
        QPainter pw(&white);
        QPainter pb(&black);
        for (QPainter* p : {&pw, &pb}) {
            p->setRenderHint(QPainter::TextAntialiasing, true);
            p->setPen(fore);
        }
        if (!r.timeStr.isEmpty()) {
            const QFont font = makeFont(r.wndFont, plan.fontSize);
            const QFontMetricsF fm(font);
            pw.setFont(font);
            pb.setFont(font);
            double x = (W - plan.textWidth) * 0.5;
            const double y = (H - plan.lineHeight) * 0.5 + fm.ascent();
            for (const QChar ch : r.timeStr) {
                const double a = ch == QLatin1Char(':') ? plan.digitWidth * 0.5 : plan.digitWidth;
                const double own = fm.horizontalAdvance(ch);
                const QPointF at(x + (a - own) * 0.5, y);
                pw.drawText(at, QString(ch));
                pb.drawText(at, QString(ch));
                x += a;
            }
        }
        if (r.showPageInfo && !r.pageInfo.isEmpty()) {
            const double size = r.pageInfoFont.size > 0 ? r.pageInfoFont.size : 14.0;
            const QFont font = makeFont(r.pageInfoFont, size);
            const QFontMetricsF fm(font);
            pw.setFont(font);
            pb.setFont(font);
            const QPointF at(area.x() + (area.width() - fm.horizontalAdvance(r.pageInfo)) * 0.5,
                             area.y() + (area.height() - fm.height()) * 0.5 + fm.ascent());
            pw.drawText(at, r.pageInfo);
            pb.drawText(at, r.pageInfo);
        }
    }

    QImage composed(W, H, QImage::Format_ARGB32_Premultiplied);
    composed.setDotsPerMeterX(kDotsPerMeter96);
    composed.setDotsPerMeterY(kDotsPerMeter96);
    const PixelInputs in{fore, back, r.fgOpacity, r.bgOpacity};
    const PixelOrder order = orderOf(border);
    for (int y = 0; y < H; ++y) {
        composeClockPixels(white.constScanLine(y), black.constScanLine(y), border.constScanLine(y), order,
                           static_cast<std::size_t>(W), in, composed.scanLine(y));
    }

    // Clip to the window shape (anti-aliased edge).
    QImage clock = layer(W, H, Qt::transparent);
    {
        QPainter p(&clock);
        p.setRenderHint(QPainter::Antialiasing, true);
        p.setPen(Qt::NoPen);
        p.setBrush(QBrush(composed));
        p.drawPath(*m_clip);
    }
    return clock;
}

}  // namespace tv
