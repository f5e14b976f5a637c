#include "clock/ClockRenderer.h"

#include "clock/AlertBorderStyles.h"
#include "clock/ClockPixels.h"
#include "clock/ShapeGenerator.h"
#include "base/Log.h"
#include "settings/FontData.h"

#include <QCoreApplication>
#include <QFontMetricsF>
#include <QGuiApplication>
#include <QPainter>
#include <QScreen>

#include <cstring>
#include <initializer_list>
#include <vector>

namespace tv {

namespace {

constexpr int kDotsPerMeter96 = 3780;  // 96 dots per inch

QImage layer(int w, int h, QColor fill) {
    QImage img(w, h, QImage::Format_ARGB32_Premultiplied);
    if (img.isNull()) return img;  // the allocation failed: nothing to fill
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

ClockFont ClockFont::of(const std::shared_ptr<FontData>& f) {
    ClockFont c;
    if (!f) return c;
    c.family = f->FontFamily();
    c.size = f->FontSize();
    c.weight = f->FontWeight();
    c.italic = f->IsItalic();
    c.underline = f->IsUnderline();
    return c;
}

QSize ClockRenderer::largestScreen() {
    QSize largest;
    if (qobject_cast<QGuiApplication*>(QCoreApplication::instance())) {
        for (QScreen* screen : QGuiApplication::screens())
            largest = largest.expandedTo(screen->geometry().size() * screen->devicePixelRatio());
    }
    return largest.isEmpty() ? QSize(3840, 2160) : largest;
}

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
    // A size larger than every screen is drawn at the largest screen's, and the font is
    // fitted to that: fitted to the size asked for, it would be too large for any glyph
    // to be drawn (the clock would show empty boxes instead of the time).
    const QSize screen = largestScreen();
    const QSize asked(r.wndWidth, r.wndHeight);
    const QSize bounded = asked.boundedTo(screen);
    const ClockSizePlan plan = planClockSize(
        {r.timeStr, bounded.width(), bounded.height(), r.fixedFont, r.fixedWnd, r.wndFont.size}, m_size, measure);
    if (!plan.warning.isEmpty()) Log::Warning(plan.warning);
    if (plan.status != ClockSizePlan::Ok) return {};

    const QSize size = QSize(plan.width, plan.height).boundedTo(screen);
    const QSize limitedFrom = bounded != asked ? asked : QSize(plan.width, plan.height);
    if (size != limitedFrom && m_limitedFrom != limitedFrom) {
        m_limitedFrom = limitedFrom;
        Log::Warning(QStringLiteral("【SetWndImage】clock size %1x%2 is larger than the screen, drawn at %3x%4")
                         .arg(QString::number(limitedFrom.width()), QString::number(limitedFrom.height()),
                              QString::number(size.width()), QString::number(size.height())));
    }
    const int W = size.width(), H = size.height();
    // Every image is checked before anything draws into it or reads it.
    auto allocated = [&](std::initializer_list<const QImage*> images) {
        for (const QImage* img : images) {
            if (!img->isNull()) continue;
            Log::Warning(QStringLiteral("【SetWndImage】cannot allocate a %1x%2 image").arg(W).arg(H));
            return false;
        }
        return true;
    };
    const QRect area = pageInfoArea(r.showPageInfo, r.pageInfoWidth, r.pageInfoHeight, r.pageInfoWhere, W, H);

    if (!m_clip || m_clipW != W || m_clipH != H || m_clipShape != r.wndShape) {
        m_clip = ShapeGenerator::CreateShape(r.wndShape, W, H);
        m_clipW = W;
        m_clipH = H;
        m_clipShape = r.wndShape;
    }

    // A clock may be as large as the screen, so the layers are kept few: the border layer
    // exists only while a border is drawn (otherwise one transparent row stands for all
    // rows), and the composition is written over the white layer.
    QImage white = layer(W, H, Qt::white);
    QImage black = layer(W, H, Qt::black);
    QImage border = r.blinkBorder ? layer(W, H, Qt::transparent) : QImage();
    if (!allocated({&white, &black}) || (r.blinkBorder && !allocated({&border}))) return {};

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

    // Each pixel is read before it is written, so the white layer can take the result.
    QImage& composed = white;
    const PixelInputs in{fore, back, r.fgOpacity, r.bgOpacity};
    const PixelOrder order = orderOf(white);
    const std::vector<std::uint8_t> clearRow(r.blinkBorder ? 0 : static_cast<std::size_t>(W) * 4, 0);
    for (int y = 0; y < H; ++y) {
        const std::uint8_t* borderRow = r.blinkBorder ? border.constScanLine(y) : clearRow.data();
        std::uint8_t* row = white.scanLine(y);
        composeClockPixels(row, black.constScanLine(y), borderRow, order, static_cast<std::size_t>(W), in, row);
    }
    black = QImage();
    border = QImage();

    // Clip to the window shape (anti-aliased edge).
    QImage clock = layer(W, H, Qt::transparent);
    if (!allocated({&clock})) return {};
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
