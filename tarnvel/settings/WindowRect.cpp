/*
 * Supplies the starting clock rectangle and copies rectangles by expanding the settings table, so
 * the copy follows the table's rows.
 */
#include "settings/WindowRect.h"

#include <stdexcept>

std::shared_ptr<WindowRect> WindowRect::clockDefault() {
    auto rect = std::make_shared<WindowRect>();
    rect->setX(300);
    rect->setY(10);
    rect->setWidth(183);
    rect->setHeight(82);
    return rect;
}

void WindowRect::CopyTo(WindowRect* target) const {
    if (!target) throw std::invalid_argument("target");
    TV_RECT_SETTINGS(TV_SETTING_COPY)
}
