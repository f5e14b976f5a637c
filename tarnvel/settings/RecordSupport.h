#pragma once
// Small helpers shared by the settings records: text comparison that keeps null and
// empty apart, one stored value that can be read and written whole from any thread,
// and the per-key rules that every value passes on its way in.

#include <QString>

#include <atomic>
#include <climits>
#include <memory>
#include <mutex>
#include <optional>
#include <type_traits>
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

// One number or flag setting: an atomic, so a reader sees the old or the new value.
template <typename T>
class Field {
public:
    explicit Field(T value) : m_value(value) {}
    T get() const { return m_value.load(); }
    // Stores the value when it differs; true when it was stored.
    bool set(T value) { return m_value.exchange(value) != value; }

private:
    std::atomic<T> m_value;
};

template <>
class Field<QString> : public GuardedText {
public:
    using GuardedText::GuardedText;
};

// true, false or null, kept in one atomic integer (-1 null).
template <>
class Field<std::optional<bool>> {
public:
    explicit Field(std::optional<bool> value) : m_value(encode(value)) {}
    std::optional<bool> get() const {
        const int v = m_value.load();
        return v < 0 ? std::nullopt : std::optional<bool>(v != 0);
    }
    bool set(std::optional<bool> value) { return m_value.exchange(encode(value)) != encode(value); }

private:
    static int encode(std::optional<bool> v) { return v ? (*v ? 1 : 0) : -1; }
    std::atomic<int> m_value;
};

// How a setter takes its value: numbers and flags by value, the rest by reference.
template <typename T>
using Arg = std::conditional_t<std::is_arithmetic_v<T> || std::is_same_v<T, std::optional<bool>>, T, const T&>;

// A setting's rule for values coming in (from a file, an archive, the settings window,
// a remote command or a menu). A value outside it is clamped or replaced by the default
// as the rule says, with one Warning naming the key.
struct Rule {
    enum Kind { None, Clamp, OrDefault, FunctionKey, Language, WindowSide, Color };
    Kind kind = None;
    int lo = 0;
    int hi = 0;
};

namespace rule {
inline constexpr Rule none{};
// Values below lo or above hi become lo or hi.
constexpr Rule clamp(int lo, int hi) { return {Rule::Clamp, lo, hi}; }
constexpr Rule atLeast(int lo) { return {Rule::Clamp, lo, INT_MAX}; }
// Values outside lo..hi become the default (indices into fixed lists, ports, durations).
constexpr Rule orDefault(int lo, int hi) { return {Rule::OrDefault, lo, hi}; }
// "F1" to "F12"; anything else becomes the default.
inline constexpr Rule functionKey{Rule::FunctionKey};
// A language this build has tables for, or null/empty (derived from the UI culture).
inline constexpr Rule language{Rule::Language};
// A window width or height larger than every screen becomes the default.
inline constexpr Rule windowSide{Rule::WindowSide};
// A colour text (isColorText); anything else becomes the default.
inline constexpr Rule color{Rule::Color};
}  // namespace rule

int checked(const Rule& rule, const char* key, int value, int fallback);
double checked(const Rule& rule, const char* key, double value, double fallback);
QString checked(const Rule& rule, const char* key, const QString& value, const QString& fallback);
template <typename T>
T checked(const Rule&, const char*, T value, const T&) {
    return value;
}

// 0 to 15 for an ASCII hex digit of either case, else -1.
int hexDigitValue(QChar ch);
// A colour as the settings hold it: "#" and 3, 4, 6 or 8 hex digits of either case (RGB,
// ARGB, RRGGBB, AARRGGBB), the texts the colour dialog reads and the clock draws.
bool isColorText(const QString& text);

// The largest window side any screen offers (the screen service sets it at start;
// until then a bound no screen reaches).
void setLargestScreenSide(int pixels);
int largestScreenSide();

}  // namespace tv
