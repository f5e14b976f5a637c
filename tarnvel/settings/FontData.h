#pragma once
// A font choice (Config::WndShowFont for the time text, PageInfoFont for the slide number).

#include "settings/RecordSupport.h"

#include <QObject>
#include <QString>

#include <atomic>

class FontData : public QObject {
    Q_OBJECT
public:
    FontData();
    // All defaults, then FontSize set through its setter.
    explicit FontData(int size);

    QString FontFamily() const;
    void setFontFamily(const QString& value);
    double FontSize() const;
    // A size that is not a finite number (NaN, infinity) is refused: nothing changes.
    void setFontSize(double value);
    // Weight on the 100..950 scale (400 regular, 700 bold), kept as its number.
    int FontWeight() const;
    void setFontWeight(int value);
    bool IsItalic() const;
    void setIsItalic(bool value);
    bool IsUnderline() const;
    void setIsUnderline(bool value);

    // Copies every value into target through its setters; a null target throws
    // std::invalid_argument("target").
    void CopyTo(FontData* target) const;
    void Dispose() {}

signals:
    void PropertyChanged(const QString& name);

private:
    template <typename T>
    bool SetField(std::atomic<T>& field, T value, const char* name);
    bool SetField(tv::GuardedText& field, const QString& value, const char* name);

    tv::GuardedText m_FontFamily{QStringLiteral("Arial")};
    std::atomic<double> m_FontSize{60.0};
    std::atomic<int> m_FontWeight{700};
    std::atomic<bool> m_IsItalic{false};
    std::atomic<bool> m_IsUnderline{false};
};
