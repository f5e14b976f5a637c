#include "settings/WindowRect.h"

#include <stdexcept>

void WindowRect::set(std::atomic<int>& field, int value, const char* name) {
    if (field.exchange(value) != value) emit PropertyChanged(QString::fromLatin1(name));
}

int WindowRect::X() const { return m_X; }
void WindowRect::setX(int v) { set(m_X, v, "X"); }
int WindowRect::Y() const { return m_Y; }
void WindowRect::setY(int v) { set(m_Y, v, "Y"); }
int WindowRect::Width() const { return m_Width; }
void WindowRect::setWidth(int v) { set(m_Width, v, "Width"); }
int WindowRect::Height() const { return m_Height; }
void WindowRect::setHeight(int v) { set(m_Height, v, "Height"); }

void WindowRect::CopyTo(WindowRect* target) const {
    if (!target) throw std::invalid_argument("target");
    target->setX(X());
    target->setY(Y());
    target->setWidth(Width());
    target->setHeight(Height());
}
