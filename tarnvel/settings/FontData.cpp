#include "settings/FontData.h"

#include <cmath>
#include <stdexcept>

FontData::FontData() = default;

FontData::FontData(int size) { setFontSize(static_cast<double>(size)); }

template <typename T>
bool FontData::SetField(std::atomic<T>& field, T value, const char* name) {
    if (field.exchange(value) == value) return false;
    emit PropertyChanged(QString::fromLatin1(name));
    return true;
}

bool FontData::SetField(tv::GuardedText& field, const QString& value, const char* name) {
    if (!field.set(value)) return false;
    emit PropertyChanged(QString::fromLatin1(name));
    return true;
}

QString FontData::FontFamily() const { return m_FontFamily.get(); }
void FontData::setFontFamily(const QString& v) { SetField(m_FontFamily, v, "FontFamily"); }
double FontData::FontSize() const { return m_FontSize; }
void FontData::setFontSize(double v) {
    // A size that is not a number or infinite can neither be drawn nor saved.
    if (!std::isfinite(v)) return;
    SetField(m_FontSize, v, "FontSize");
}
int FontData::FontWeight() const { return m_FontWeight; }
void FontData::setFontWeight(int v) { SetField(m_FontWeight, v, "FontWeight"); }
bool FontData::IsItalic() const { return m_IsItalic; }
void FontData::setIsItalic(bool v) { SetField(m_IsItalic, v, "IsItalic"); }
bool FontData::IsUnderline() const { return m_IsUnderline; }
void FontData::setIsUnderline(bool v) { SetField(m_IsUnderline, v, "IsUnderline"); }

void FontData::CopyTo(FontData* target) const {
    if (!target) throw std::invalid_argument("target");
    target->setFontFamily(FontFamily());
    target->setFontSize(FontSize());
    target->setFontWeight(FontWeight());
    target->setIsItalic(IsItalic());
    target->setIsUnderline(IsUnderline());
}
