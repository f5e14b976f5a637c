/*
 * Works out how large the clock's text and image are and where the slide number goes.
 * planClockSize measures one digit, derives the text width from it, then either keeps the font or
 * fits it to the window, and records the image size in the caller's cache. That cache is the only
 * state carried from one call to the next.
 */
#include "clock/ClockLayout.h"

#include <algorithm>

namespace tv {

// Raising the upper bound to kMinClockSide keeps it from falling below the lower one, which
// std::clamp requires, even when the screen size is empty.
QSize clampClockSize(QSize wanted, QSize largestScreen) {
    const int maxW = std::max(largestScreen.width(), kMinClockSide);
    const int maxH = std::max(largestScreen.height(), kMinClockSide);
    return QSize(std::clamp(wanted.width(), kMinClockSide, maxW), std::clamp(wanted.height(), kMinClockSide, maxH));
}

namespace {
// A measured length as a pixel count; lengths past any image size stop at a bound instead
// of overflowing the conversion.
int toPixels(double v) { return static_cast<int>(std::clamp(v, -1.0e6, 1.0e6)); }
}  // namespace

// With d = 20, "12:34" takes 4 × 20 + 10 = 90.
double clockTextWidth(const QString& timeStr, double d) {
    const qsizetype n = timeStr.size();
    const qsizetype c = timeStr.count(QLatin1Char(':'));
    return static_cast<double>(n - c) * d + static_cast<double>(c) * d * 0.5;
}

ClockSizePlan planClockSize(const ClockSizeInput& in, ClockSizeCache& cache, const DigitMeasure& measure) {
    ClockSizePlan plan;
    // The plan still says Stop here, and the cache is left as it was.
    if (in.wndWidth < 1 || in.wndHeight < 1) return plan;

    double S = in.fontSize > 0 ? in.fontSize : 60.0;
    QSizeF m = measure(S);
    double d = m.width(), h = m.height();
    if (d <= 0 || h <= 0) {
        plan.status = ClockSizePlan::InvalidCharSize;
        plan.warning = QStringLiteral("【SetWndImage2】Invalid character size: %1x%2").arg(d).arg(h);
        return plan;
    }
    double T = clockTextWidth(in.timeStr, d);

    if (!in.timeStr.isEmpty()) {
        if (in.fixedFont && in.fixedWnd) {
            cache = {in.wndWidth, in.wndHeight};
        } else if (in.fixedFont) {
            // The window follows the text, with one digit of spare width and a fifth of spare
            // height: T = 90, d = 20, h = 40 give 110 × 48.
            cache = {toPixels(T + d), toPixels(h * 1.2)};
        } else {
            // Fit the font to the requested window.
            const double f = h / (in.fontSize > 0 ? in.fontSize : 1.0);
            // The tighter side decides the line height, and dividing by f, the line height per
            // unit of font size, turns it into a font size. For a 240 × 100 window with size 30, h
            // = 40 and T = 90, 2.4 exceeds 2.25, so the height decides: 83.3 / 1.333 = 62.5, cut
            // to 62.
            const double target = static_cast<double>(in.wndWidth) / in.wndHeight <= T / h
                                      ? (in.wndWidth / 1.2) * h / T
                                      : in.wndHeight / 1.2;
            const int fitted = toPixels(target / f);
            S = fitted > 0 ? fitted : 60.0;
            // The plan must carry the measures of the fitted font, not those of the first one.
            m = measure(S);
            d = m.width();
            h = m.height();
            T = clockTextWidth(in.timeStr, d);
            cache = {in.wndWidth, in.wndHeight};
        }
        if (cache.width < 1 || cache.height < 1) return plan;
    }

    // Reached with width 0 only when the text is empty and nothing was cached; otherwise an empty
    // text keeps the last image size.
    if (cache.width == 0) cache = {in.wndWidth, in.wndHeight};
    int W = cache.width, H = cache.height;
    if (W <= 0 || H <= 0) {
        plan.warning = QStringLiteral("【SetWndImage】Invalid cached window size: %1x%2, fallback to wndWidth/wndHeight")
                           .arg(W)
                           .arg(H);
        W = in.wndWidth;
        H = in.wndHeight;
    }

    plan.status = ClockSizePlan::Ok;
    plan.fontSize = S;
    plan.digitWidth = d;
    plan.lineHeight = h;
    plan.textWidth = T;
    plan.width = W;
    plan.height = H;
    return plan;
}

// The area sits flush with the bottom edge, and one larger than the image shrinks to it: H = 100
// and ph = 30 give y = 70, while ph = 120 gives y = 0 and height 100.
QRect pageInfoArea(bool showPageInfo, int pw, int ph, int where, int W, int H) {
    if (!showPageInfo || pw <= 0 || ph <= 0) return QRect(0, 0, 0, 0);
    switch (where) {
    case 0:
        pw = std::min(pw, W);
        ph = std::min(ph, H);
        return QRect(W - pw, H - ph, pw, ph);
    case 1: {
        int x = (W - pw) / 2;  // integer division rounds toward zero
        int y = H - ph;
        if (x < 0) {
            x = 0;
            pw = W;
        }
        if (y < 0) {
            y = 0;
            ph = H;
        }
        return QRect(x, y, pw, ph);
    }
    case 2: {
        pw = std::min(pw, W);
        int y = H - ph;
        if (y < 0) {
            y = 0;
            ph = H;
        }
        return QRect(0, y, pw, ph);
    }
    default:
        return QRect(0, 0, 0, 0);
    }
}

}  // namespace tv
