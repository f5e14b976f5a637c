#pragma once
// Checks on screenshots that tests of windows share: pictures taken until they show what a
// check wants, what a QR reader finds in a picture, and how much of what a window showed a
// later picture still shows.

#include <QElapsedTimer>
#include <QImage>
#include <QProcess>
#include <QRect>
#include <QString>
#include <QTest>

#include <algorithm>

#include "TimeScale.h"

namespace picturechecks {

// A picture and its measure: how far it is from what a check wants.
struct Measured {
    QImage picture;
    double measure = 0;
};

// Takes a picture with take() and measures it with measure(picture) until ok(measure) holds,
// every 100 ms for up to ms (scaled): when the step that changes a window is done, the window
// may not have drawn the change yet, and a loaded machine draws it later. The last picture
// and its measure, for the check that follows to compare, so that a picture that never
// matched is reported with how far off it was.
template <typename Take, typename Measure, typename Ok>
Measured shootUntil(Take&& take, Measure&& measure, Ok&& ok, int ms = 10000) {
    QElapsedTimer t;
    t.start();
    for (;;) {
        Measured last;
        last.picture = take();
        last.measure = measure(last.picture);
        if (ok(last.measure) || t.elapsed() >= tvtest::scaled(ms)) return last;
        QTest::qWait(100);
    }
}

// What a QR reader (zbarimg) reads in the image, kept at path; empty when it finds no code.
inline QString zbar(const QImage& image, const QString& path) {
    image.save(path);
    QProcess p;
    p.start(QStringLiteral("zbarimg"), {QStringLiteral("--raw"), QStringLiteral("-q"), path});
    if (!p.waitForFinished(tvtest::scaled(30000))) {
        p.kill();
        p.waitForFinished(1000);
        return {};
    }
    return QString::fromUtf8(p.readAllStandardOutput()).trimmed();
}

// How much of what a window showed in `r` of `before` a later picture `after` still shows:
// the share of its dark pixels (a QR code's modules, letters) and the share of its light
// pixels (its background) found unchanged, whichever is smaller. What lies beneath a window
// that has gone may match one of the two (a black desktop, a white window), never both.
inline double stillShown(const QImage& before, const QImage& after, const QRect& r) {
    int dark = 0, darkKept = 0, light = 0, lightKept = 0;
    for (int y = r.top(); y <= r.bottom(); ++y)
        for (int x = r.left(); x <= r.right(); ++x) {
            if (!before.rect().contains(x, y) || !after.rect().contains(x, y)) continue;
            const int gray = qGray(before.pixel(x, y));
            const bool same = before.pixel(x, y) == after.pixel(x, y);
            if (gray <= 96) {
                ++dark;
                darkKept += same;
            } else if (gray >= 160) {
                ++light;
                lightKept += same;
            }
        }
    return std::min(dark ? double(darkKept) / dark : 1.0, light ? double(lightKept) / light : 1.0);
}

}  // namespace picturechecks
