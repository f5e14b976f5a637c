#pragma once
// Renders one clock image: the time text in its font and colours, the slide number,
// the blink border, composed pixel by pixel and clipped to the window shape.
// Used on the UI thread only; one instance keeps the size and clip caches.

#include "clock/ClockLayout.h"

#include <QImage>
#include <QPainterPath>
#include <QString>

#include <initializer_list>
#include <memory>
#include <optional>

class Config;
class FontData;

namespace tv {

// The values of a FontData, read once when the render is requested.
struct ClockFont {
    QString family;
    double size = 0;
    int weight = 400;
    bool italic = false;
    bool underline = false;

    // The values of f (the defaults above without one).
    static ClockFont of(const std::shared_ptr<FontData>& f);
};

// Everything one render of the clock image depends on.
struct ClockRenderRequest {
    QString timeStr;
    QString foreColor;
    QString backColor;
    ClockFont wndFont;
    int wndWidth = 0;
    int wndHeight = 0;
    bool fixedFont = false;
    bool fixedWnd = true;
    double bgOpacity = 0.8;
    double fgOpacity = 1.0;
    int wndShape = 0;
    bool showPageInfo = false;
    QString pageInfo;
    ClockFont pageInfoFont;
    int pageInfoWidth = 0;
    int pageInfoHeight = 0;
    int pageInfoWhere = 0;
    int blinkStyle = 0;
    bool blinkBorder = false;
    QString blinkBackColor;
};

// A request for `text` with the clock's size, fonts, colours, opacities, shape, slide-number
// box and blink style as the settings give them; no slide number shown, no blink border.
ClockRenderRequest renderRequestFor(const Config& c, const QString& text);

class ClockRenderer {
public:
    // The image of one request, or a null image when the render stops early
    // (size below 1, text metrics not positive, an image that cannot be allocated).
    // The image is never larger than the largest screen. Logs its warnings itself.
    // Keeps the layers that depend only on size, shape, colours, opacities and border and
    // draws only the texts again (up to 512 × 512 pixels); the image equals renderWhole's
    // for the same requests.
    QImage render(const ClockRenderRequest& r);
    // The same image drawn whole, keeping nothing but the size and clip caches.
    QImage renderWhole(const ClockRenderRequest& r);

    // The largest screen's size in device pixels (each side the largest of any screen);
    // 3840 × 2160 when there is no screen to ask. UI thread.
    static QSize largestScreen();

    // Colour strings that do not parse fall back to these.
    static QColor parseColor(const QString& text, QColor fallback);
    static QFont makeFont(const ClockFont& f, double size);

    const ClockSizeCache& sizeCache() const { return m_size; }
    void reset();

private:
    struct Frame {
        ClockSizePlan plan;
        int W = 0, H = 0;
        QRect area;  // slide-number area
        QColor fore, back, blink;
    };
    struct LayerKey {
        int W = 0, H = 0, shape = 0;
        QRgb fore = 0, back = 0, blink = 0;
        int blinkStyle = 0;
        bool blinkBorder = false;
        double fgOpacity = 0, bgOpacity = 0;
        bool operator==(const LayerKey&) const = default;
    };
    // Above this many pixels the layers are not kept (the image is drawn whole).
    static constexpr qint64 kKeptLayersMaxPixels = 512 * 512;
    bool prepare(const ClockRenderRequest& r, Frame& f);
    QImage drawWhole(const ClockRenderRequest& r, const Frame& f);
    static bool allocated(std::initializer_list<const QImage*> images, const Frame& f);
    QRect textBounds(const ClockRenderRequest& r, const Frame& f) const;
    // target: transparent in R, or null for a new W × H image.
    bool drawRegion(const ClockRenderRequest& r, const Frame& f, const QRect& R, bool withText, QImage border,
                    QImage& target);

    std::optional<QImage> m_background;  // the image without texts
    QImage m_border;                     // the border layer, while a border is drawn
    LayerKey m_key;
    QImage m_current;  // the last image
    QRect m_textRect;  // where its texts were drawn
    ClockSizeCache m_size;
    std::optional<QPainterPath> m_clip;
    double m_clipW = -1, m_clipH = -1;
    int m_clipShape = -1;
    QSize m_limitedFrom;  // the last size cut down to the screen (logged once)
};

}  // namespace tv
