#include "clock/ClockRenderer.h"

#include "settings/Config.h"
#include "settings/WindowRect.h"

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

#include <cmath>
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
    m_background.reset();
    m_border = QImage();
    m_current = QImage();
    m_textRect = QRect();
    m_clip.reset();
    m_clipW = m_clipH = -1;
    m_clipShape = -1;
}

// Fits the size, parses the colours and keeps the clip: what every render starts with.
// False when the render stops early (its warnings are logged).
bool ClockRenderer::prepare(const ClockRenderRequest& r, Frame& f) {
    f.fore = parseColor(r.foreColor, QColor(0xF0, 0xF4, 0xF8));
    f.back = parseColor(r.backColor, QColor(0x1F, 0x2B, 0x38));
    f.blink = parseColor(r.blinkBackColor, QColor(0xFF, 0x00, 0x00));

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
    f.plan = planClockSize(
        {r.timeStr, bounded.width(), bounded.height(), r.fixedFont, r.fixedWnd, r.wndFont.size}, m_size, measure);
    if (!f.plan.warning.isEmpty()) Log::Warning(f.plan.warning);
    if (f.plan.status != ClockSizePlan::Ok) return false;

    const QSize size = QSize(f.plan.width, f.plan.height).boundedTo(screen);
    const QSize limitedFrom = bounded != asked ? asked : QSize(f.plan.width, f.plan.height);
    if (size != limitedFrom && m_limitedFrom != limitedFrom) {
        m_limitedFrom = limitedFrom;
        Log::Warning(QStringLiteral("【SetWndImage】clock size %1x%2 is larger than the screen, drawn at %3x%4")
                         .arg(QString::number(limitedFrom.width()), QString::number(limitedFrom.height()),
                              QString::number(size.width()), QString::number(size.height())));
    }
    f.W = size.width();
    f.H = size.height();
    f.area = pageInfoArea(r.showPageInfo, r.pageInfoWidth, r.pageInfoHeight, r.pageInfoWhere, f.W, f.H);

    if (!m_clip || m_clipW != f.W || m_clipH != f.H || m_clipShape != r.wndShape) {
        m_clip = ShapeGenerator::CreateShape(r.wndShape, f.W, f.H);
        m_clipW = f.W;
        m_clipH = f.H;
        m_clipShape = r.wndShape;
    }
    return true;
}

bool ClockRenderer::allocated(std::initializer_list<const QImage*> images, const Frame& f) {
    for (const QImage* img : images) {
        if (!img->isNull()) continue;
        Log::Warning(QStringLiteral("【SetWndImage】cannot allocate a %1x%2 image").arg(f.W).arg(f.H));
        return false;
    }
    return true;
}

// Where the texts of a request draw (each glyph's ink, its cell, its line box and
// underline), with a margin for the anti-aliased edge; empty without text.
QRect ClockRenderer::textBounds(const ClockRenderRequest& r, const Frame& f) const {
    QRectF bounds;
    auto add = [&](const QFontMetricsF& fm, const QPointF& at, const QString& text) {
        const QRectF ink = fm.boundingRect(text).translated(at);
        const QRectF cell(at.x(), at.y() - fm.ascent(), fm.horizontalAdvance(text), fm.height());
        bounds = bounds.united(ink).united(cell);
    };
    if (!r.timeStr.isEmpty()) {
        const QFontMetricsF fm(makeFont(r.wndFont, f.plan.fontSize));
        double x = (f.W - f.plan.textWidth) * 0.5;
        const double y = (f.H - f.plan.lineHeight) * 0.5 + fm.ascent();
        for (const QChar ch : r.timeStr) {
            const double a = ch == QLatin1Char(':') ? f.plan.digitWidth * 0.5 : f.plan.digitWidth;
            add(fm, QPointF(x + (a - fm.horizontalAdvance(ch)) * 0.5, y), QString(ch));
            x += a;
        }
    }
    if (r.showPageInfo && !r.pageInfo.isEmpty()) {
        const QFontMetricsF fm(makeFont(r.pageInfoFont, r.pageInfoFont.size > 0 ? r.pageInfoFont.size : 14.0));
        add(fm,
            QPointF(f.area.x() + (f.area.width() - fm.horizontalAdvance(r.pageInfo)) * 0.5,
                    f.area.y() + (f.area.height() - fm.height()) * 0.5 + fm.ascent()),
            r.pageInfo);
    }
    if (bounds.isEmpty()) return {};
    constexpr int kMargin = 3;
    const QRect rough(QPoint(int(std::floor(bounds.left())) - kMargin, int(std::floor(bounds.top())) - kMargin),
                      QPoint(int(std::ceil(bounds.right())) + kMargin, int(std::ceil(bounds.bottom())) + kMargin));
    return rough.intersected(QRect(0, 0, f.W, f.H));
}

// Draws the region R of the clock image into target (transparent there): the texts (when
// withText) on a white and a black layer of R's size, composed pixel by pixel with the
// background and the border layer, then clipped to the window shape.
bool ClockRenderer::drawRegion(const ClockRenderRequest& r, const Frame& f, const QRect& R, bool withText,
                               QImage border, QImage& target) {
    QImage white = layer(R.width(), R.height(), Qt::white);
    QImage black = layer(R.width(), R.height(), Qt::black);
    if (!allocated({&white, &black}, f)) return false;
    if (withText) {
        QPainter pw(&white);
        QPainter pb(&black);
        for (QPainter* p : {&pw, &pb}) {
            if (R.topLeft() != QPoint(0, 0)) p->translate(-R.x(), -R.y());
            p->setRenderHint(QPainter::TextAntialiasing, true);
            p->setPen(f.fore);
        }
        if (!r.timeStr.isEmpty()) {
            const QFont font = makeFont(r.wndFont, f.plan.fontSize);
            const QFontMetricsF fm(font);
            pw.setFont(font);
            pb.setFont(font);
            double x = (f.W - f.plan.textWidth) * 0.5;
            const double y = (f.H - f.plan.lineHeight) * 0.5 + fm.ascent();
            for (const QChar ch : r.timeStr) {
                const double a = ch == QLatin1Char(':') ? f.plan.digitWidth * 0.5 : f.plan.digitWidth;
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
            const QPointF at(f.area.x() + (f.area.width() - fm.horizontalAdvance(r.pageInfo)) * 0.5,
                             f.area.y() + (f.area.height() - fm.height()) * 0.5 + fm.ascent());
            pw.drawText(at, r.pageInfo);
            pb.drawText(at, r.pageInfo);
        }
    }

    // Each pixel is read before it is written, so the white layer can take the result.
    const PixelInputs in{f.fore, f.back, r.fgOpacity, r.bgOpacity};
    const PixelOrder order = orderOf(white);
    const std::vector<std::uint8_t> clearRow(border.isNull() ? static_cast<std::size_t>(R.width()) * 4 : 0, 0);
    for (int y = 0; y < R.height(); ++y) {
        const std::uint8_t* borderRow =
            border.isNull() ? clearRow.data() : border.constScanLine(R.y() + y) + static_cast<std::size_t>(R.x()) * 4;
        std::uint8_t* row = white.scanLine(y);
        composeClockPixels(row, black.constScanLine(y), borderRow, order, static_cast<std::size_t>(R.width()), in,
                           row);
    }
    // A clock may be as large as the screen, so the layers are kept few: the black and
    // border layers go before a new target is made.
    black = QImage();
    border = QImage();
    if (target.isNull()) {
        target = layer(f.W, f.H, Qt::transparent);
        if (!allocated({&target}, f)) return false;
    }

    // Clip to the window shape (anti-aliased edge).
    QPainter p(&target);
    p.setRenderHint(QPainter::Antialiasing, true);
    p.setPen(Qt::NoPen);
    QBrush brush(white);
    if (R != QRect(0, 0, f.W, f.H)) {
        p.setClipRect(R);
        brush.setTransform(QTransform::fromTranslate(R.x(), R.y()));
    }
    p.setBrush(brush);
    p.drawPath(*m_clip);
    return true;
}

QImage ClockRenderer::renderWhole(const ClockRenderRequest& r) {
    Frame f;
    if (!prepare(r, f)) return {};
    return drawWhole(r, f);
}

QImage ClockRenderer::drawWhole(const ClockRenderRequest& r, const Frame& f) {
    QImage border = r.blinkBorder ? layer(f.W, f.H, Qt::transparent) : QImage();
    if (r.blinkBorder) {
        if (!allocated({&border}, f)) return {};
        QPainter p(&border);
        AlertBorderStyles::paint(p, *m_clip, AlertBorderStyles::Ops(m_clip->boundingRect(), f.blink, r.blinkStyle, 1.0));
    }
    QImage clock;
    if (!drawRegion(r, f, QRect(0, 0, f.W, f.H), true, std::move(border), clock)) return {};
    return clock;
}

QImage ClockRenderer::render(const ClockRenderRequest& r) {
    Frame f;
    if (!prepare(r, f)) return {};
    // A clock as large as a screen keeps nothing: three kept images of its size would
    // outweigh what they save once a second.
    if (static_cast<qint64>(f.W) * f.H > kKeptLayersMaxPixels) {
        m_background.reset();
        m_border = QImage();
        m_current = QImage();
        m_textRect = QRect();
        return drawWhole(r, f);
    }

    // The layers that depend only on size, shape, colours and border are kept: the image
    // without text and the border layer (only while a border is drawn).
    const LayerKey key{f.W,         f.H,         r.wndShape,   f.fore.rgba(), f.back.rgba(), f.blink.rgba(),
                       r.blinkStyle, r.blinkBorder, r.fgOpacity, r.bgOpacity};
    if (!m_background || !(m_key == key)) {
        m_background.reset();
        m_border = QImage();
        m_current = QImage();
        QImage border = r.blinkBorder ? layer(f.W, f.H, Qt::transparent) : QImage();
        if (r.blinkBorder) {
            if (!allocated({&border}, f)) return {};
            QPainter p(&border);
            AlertBorderStyles::paint(p, *m_clip,
                                     AlertBorderStyles::Ops(m_clip->boundingRect(), f.blink, r.blinkStyle, 1.0));
        }
        QImage background;
        if (!drawRegion(r, f, QRect(0, 0, f.W, f.H), false, border, background)) return {};
        m_background = std::move(background);
        m_border = std::move(border);
        m_key = key;
        m_current = *m_background;
        m_textRect = QRect();
    }

    // Per render only the texts are drawn: the previous texts' place is taken back from
    // the background and the new texts' place drawn afresh.
    auto restore = [&](const QRect& R) {
        for (int y = R.top(); y <= R.bottom(); ++y)
            std::memcpy(m_current.scanLine(y) + static_cast<std::size_t>(R.x()) * 4,
                        m_background->constScanLine(y) + static_cast<std::size_t>(R.x()) * 4,
                        static_cast<std::size_t>(R.width()) * 4);
    };
    if (!m_textRect.isEmpty()) restore(m_textRect);
    m_textRect = QRect();
    const QRect R = textBounds(r, f);
    if (!R.isEmpty()) {
        for (int y = R.top(); y <= R.bottom(); ++y)
            std::memset(m_current.scanLine(y) + static_cast<std::size_t>(R.x()) * 4, 0,
                        static_cast<std::size_t>(R.width()) * 4);
        m_textRect = R;
        if (!drawRegion(r, f, R, true, m_border, m_current)) {
            restore(R);
            m_textRect = QRect();
            return {};
        }
    }
    return m_current;
}

ClockRenderRequest renderRequestFor(const Config& c, const QString& text) {
    const auto rect = c.WndRect();
    ClockRenderRequest r;
    r.timeStr = text;
    r.foreColor = c.WndForeColor();
    r.backColor = c.WndBackColor();
    r.wndFont = ClockFont::of(c.WndShowFont());
    r.wndWidth = rect ? rect->Width() : 0;
    r.wndHeight = rect ? rect->Height() : 0;
    r.fixedFont = c.FixedFont();
    r.fixedWnd = c.FixedWnd();
    r.bgOpacity = c.bgOpacity() / 100.0;
    r.fgOpacity = c.fgOpacity() / 100.0;
    r.wndShape = c.WndShape();
    r.showPageInfo = false;
    r.pageInfo = QStringLiteral("");
    r.pageInfoFont = ClockFont::of(c.PageInfoFont());
    r.pageInfoWidth = c.PageInfoWidth();
    r.pageInfoHeight = c.PageInfoHeight();
    r.pageInfoWhere = c.PageShowWhere();
    r.blinkStyle = c.BlinkStyle();
    r.blinkBorder = false;
    r.blinkBackColor = c.BlinkBackColor();
    return r;
}

}  // namespace tv
