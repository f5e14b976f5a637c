#pragma once
// The layout arithmetic of the clock image: font size, text width and window size
// from the sizing rules, and the slide-number area. Pure functions; the text
// measuring is handed in, so the rules are checked without a display.

#include <QRect>
#include <QSize>
#include <QSizeF>
#include <QString>

#include <functional>

namespace tv {

// The size of the one-digit text "8" at a font size: width d and line height h.
using DigitMeasure = std::function<QSizeF(double fontSize)>;

// Cached size of the last rendered image (shared by both clock windows).
struct ClockSizeCache {
    int width = 0;
    int height = 0;
};

struct ClockSizeInput {
    QString timeStr;
    int wndWidth = 0;
    int wndHeight = 0;
    bool fixedFont = false;
    bool fixedWnd = true;
    double fontSize = 0;  // FontSize of the time font
};

struct ClockSizePlan {
    enum Status { Ok, Stop, InvalidCharSize };
    Status status = Stop;
    double fontSize = 0;  // S, the size the text is drawn with
    double digitWidth = 0;  // d
    double lineHeight = 0;  // h
    double textWidth = 0;  // T
    int width = 0;  // W, the image's size
    int height = 0;  // H
    QString warning;  // a log line at warning level, when not empty
};

// The smallest side of a clock window.
constexpr int kMinClockSide = 30;

// The clock's size as it is used: each side at least kMinClockSide and at most the
// largest screen's (a settings file may hold any size; an image of 2147483647 pixels
// cannot be made, and a clock larger than every screen shows nothing more).
QSize clampClockSize(QSize wanted, QSize largestScreen);

// Text width: a colon takes half a digit's width, every other character a full one.
double clockTextWidth(const QString& timeStr, double digitWidth);

// Font size, text width and image size of one render; updates the cache like a render does.
ClockSizePlan planClockSize(const ClockSizeInput& in, ClockSizeCache& cache, const DigitMeasure& measure);

// Slide-number area inside a W × H image; where: 0 bottom right, 1 bottom centre, 2 bottom left.
QRect pageInfoArea(bool showPageInfo, int pageInfoWidth, int pageInfoHeight, int pageInfoWhere, int W, int H);

}  // namespace tv
