#include "settings/FontData.h"

#include <cmath>
#include <stdexcept>

void FontData::setFontSize(double v) {
    // A size that is not a number or infinite can neither be drawn nor saved.
    if (!std::isfinite(v)) return;
    tvSet_FontSize(v);
}

void FontData::CopyTo(FontData* target) const {
    if (!target) throw std::invalid_argument("target");
    TV_FONT_SETTINGS(TV_SETTING_COPY)
}
