#pragma once
// QR codes of the remote-control link: error correction level Q, the smallest version that
// holds the text, drawn black on white with the quiet zone.

#include <QByteArray>
#include <QImage>
#include <QString>

namespace tv::qr {

// The code as an image with `moduleSize` pixels per module and a quiet zone of four
// modules; a null image when the text cannot be encoded.
QImage encode(const QString& text, int moduleSize = 20);
// The same as PNG bytes; empty on failure.
QByteArray encodePng(const QString& text, int moduleSize = 20);

}  // namespace tv::qr
