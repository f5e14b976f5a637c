#pragma once
// Checks on screenshots that tests of windows share: what a QR reader finds in a picture,
// and how much of what a window showed a later picture still shows.

#include <QImage>
#include <QProcess>
#include <QRect>
#include <QString>

#include <algorithm>

#include "TimeScale.h"

namespace picturechecks {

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
