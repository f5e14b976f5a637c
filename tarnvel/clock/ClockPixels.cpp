/*
 * Blends text, border and background into one premultiplied pixel at a time. The text's coverage
 * is recovered from how much the white and black layers differ, and it then sets the share that
 * each of the three gets.
 */
#include "clock/ClockPixels.h"

#include <algorithm>
#include <cmath>

namespace tv {

namespace {
std::uint8_t toByte(double v) { return static_cast<std::uint8_t>(std::clamp(v * 255.0, 0.0, 255.0)); }
}  // namespace

void composeClockPixels(const std::uint8_t* white, const std::uint8_t* black, const std::uint8_t* border,
                        PixelOrder order, std::size_t count, const PixelInputs& in, std::uint8_t* out) {
    const double F = std::clamp(in.fgOpacity, 0.0, 1.0);
    const double B = std::clamp(in.bgOpacity, 0.0, 1.0);
    const double foreR = in.fore.red() / 255.0, foreG = in.fore.green() / 255.0, foreB = in.fore.blue() / 255.0;
    const double backR = in.back.red() / 255.0, backG = in.back.green() / 255.0, backB = in.back.blue() / 255.0;
    // Offsets of red and blue in a pixel; -1 where the format is not known.
    const int ri = order == PixelOrder::RGBA ? 0 : order == PixelOrder::BGRA ? 2 : -1;
    const int bi = order == PixelOrder::RGBA ? 2 : order == PixelOrder::BGRA ? 0 : -1;

    for (std::size_t i = 0; i < count; ++i) {
        const std::size_t p = i * 4;
        auto chan = [&](const std::uint8_t* layer, int idx) -> int { return idx < 0 ? 0 : layer[p + idx]; };

        const int dR = std::abs(chan(white, ri) - chan(black, ri));
        const int dG = std::abs(white[p + 1] - black[p + 1]);
        const int dB = std::abs(chan(white, bi) - chan(black, bi));
        // Where text covers fully both layers agree and C is 1; where there is none they differ by
        // 255 and C is 0. A difference of 127 gives about 0.5.
        const double C = std::clamp(1.0 - ((dR + dG + dB) / 3.0) / 255.0, 0.0, 1.0);

        const double V = border[p + 3] / 255.0;
        const double Br = chan(border, ri) / 255.0;
        const double Bg = border[p + 1] / 255.0;
        const double Bb = chan(border, bi) / 255.0;

        const double t = F * C;
        // The background shows only where neither text nor border covers. With B = 0.5 and both
        // absent, g is 0.5, so a full background channel and the alpha both come out as 127.
        const double g = B * (1.0 - C) * (1.0 - V);
        const double k = 1.0 - C;

        // All layer bytes of this pixel have been read by now, which lets out share a layer's
        // buffer.
        out[p + 0] = toByte(backB * g + Bb * k + foreB * t);
        out[p + 1] = toByte(backG * g + Bg * k + foreG * t);
        out[p + 2] = toByte(backR * g + Br * k + foreR * t);
        out[p + 3] = static_cast<std::uint8_t>(std::min(g + V * k + t, 1.0) * 255.0);
    }
}

}  // namespace tv
