#pragma once
// Small helpers shared by the settings records: text comparison that keeps null and
// empty apart, and a text value that can be read and written from any thread.

#include <QString>

#include <mutex>
#include <utility>

namespace tv {

// Ordinal, case-sensitive comparison in which a null text equals only a null text.
inline bool sameText(const QString& a, const QString& b) { return a.isNull() == b.isNull() && a == b; }

// One text setting, stored and read as one whole value under its own small lock.
class GuardedText {
public:
    explicit GuardedText(QString value = QString()) : m_value(std::move(value)) {}
    GuardedText(const GuardedText&) = delete;
    GuardedText& operator=(const GuardedText&) = delete;

    QString get() const {
        std::lock_guard lock(m_mutex);
        return m_value;
    }
    // Stores the value when it differs; true when it was stored.
    bool set(const QString& value) {
        std::lock_guard lock(m_mutex);
        if (sameText(m_value, value)) return false;
        m_value = value;
        return true;
    }

private:
    mutable std::mutex m_mutex;
    QString m_value;
};

}  // namespace tv
