#pragma once
// Pixel composition of the clock image from its three layers: the text drawn on
// white and on black (their difference is the text's coverage) and the border layer.

#include <QColor>

#include <cstddef>
#include <cstdint>

namespace tv {

// Byte order of a layer's 4-byte pixels.
enum class PixelOrder { RGBA, BGRA, Other };

struct PixelInputs {
    QColor fore;  // text colour
    QColor back;  // background colour
    double fgOpacity = 1;  // F, clamped to 0..1
    double bgOpacity = 1;  // B, clamped to 0..1
};

// Composes `count` pixels into out as blue, green, red, alpha with premultiplied alpha.
// The border layer holds premultiplied colours: its stored colour already carries its
// alpha, so the alpha is not applied to it a second time.
void composeClockPixels(const std::uint8_t* white, const std::uint8_t* black, const std::uint8_t* border,
                        PixelOrder order, std::size_t count, const PixelInputs& in, std::uint8_t* out);

}  // namespace tv
