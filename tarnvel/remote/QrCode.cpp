/*
 * Turns a text into a QR code picture: libqrencode works out the module grid, and a painter draws
 * each dark module as a filled square on a white image. The PNG form is the same image saved into
 * a memory buffer.
 */
#include "remote/QrCode.h"

#include <QBuffer>
#include <QPainter>

#include <qrencode.h>

#include <memory>

namespace tv::qr {

QImage encode(const QString& text, int moduleSize) {
    const QByteArray utf8 = text.toUtf8();
    std::unique_ptr<QRcode, decltype(&QRcode_free)> code(
        QRcode_encodeString(utf8.constData(), 0, QR_ECLEVEL_Q, QR_MODE_8, 1), &QRcode_free);
    if (!code || moduleSize < 1) return QImage();
    constexpr int quiet = 4;
    // For a 25-module code at 20 pixels per module: (25 + 2 * 4) * 20 = 660 pixels.
    const int side = (code->width + 2 * quiet) * moduleSize;
    QImage image(side, side, QImage::Format_RGB32);
    image.fill(Qt::white);
    QPainter painter(&image);
    for (int y = 0; y < code->width; ++y) {
        for (int x = 0; x < code->width; ++x) {
            // Only the lowest bit of a module's byte says that it is dark; the others describe its
            // role.
            if (code->data[y * code->width + x] & 1)
                painter.fillRect((x + quiet) * moduleSize, (y + quiet) * moduleSize, moduleSize, moduleSize, Qt::black);
        }
    }
    return image;
}

QByteArray encodePng(const QString& text, int moduleSize) {
    const QImage image = encode(text, moduleSize);
    if (image.isNull()) return QByteArray();
    QByteArray png;
    QBuffer buffer(&png);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    return png;
}

}  // namespace tv::qr
