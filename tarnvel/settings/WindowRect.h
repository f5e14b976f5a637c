#pragma once
// The rectangle of one clock window (Config::WndRect / WndExRect).

#include <QObject>
#include <QString>

#include <atomic>

class WindowRect : public QObject {
    Q_OBJECT
public:
    WindowRect() = default;

    int X() const;
    void setX(int value);
    int Y() const;
    void setY(int value);
    int Width() const;
    void setWidth(int value);
    int Height() const;
    void setHeight(int value);

    // Copies X, Y, Width, Height into target through its setters; a null target throws
    // std::invalid_argument("target").
    void CopyTo(WindowRect* target) const;
    void Dispose() {}

signals:
    void PropertyChanged(const QString& name);

private:
    void set(std::atomic<int>& field, int value, const char* name);

    std::atomic<int> m_X{0};
    std::atomic<int> m_Y{0};
    std::atomic<int> m_Width{300};
    std::atomic<int> m_Height{100};
};
