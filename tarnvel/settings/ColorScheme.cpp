/*
 * Pairs the localized scheme names with a fixed colour table and publishes the result as one
 * immutable, shared list. Whichever of DefaultSchemes and InitializeDefaultSchemes runs first also
 * subscribes to the localizer, so a language change rebuilds the list and then raises
 * StaticPropertyChanged. GetSelIndex goes the other way, from five colours to a position in the
 * current list. The list pointer is the shared state; it is read and replaced under g_mutex.
 */
#include "ColorScheme.h"

#include "base/Localizer.h"

#include <QCoreApplication>
#include <QMutex>
#include <QMutexLocker>
#include <algorithm>

namespace {

// The rows of kColours are filled by position, so these members must keep the order of the colours
// in each row.
struct Colours {
    const char* wndBack;
    const char* wndFore;
    const char* alertBack;
    const char* alertFore;
    const char* blinkBack;
};

// Row i holds the colours of scheme i; the last row is the custom entry.
constexpr Colours kColours[ColorScheme::BuiltInCount] = {
    {"#A8D8FF", "#0A1628", "#FF6B35", "#1A0A00", "#39FF14"},
    {"#00FFB2", "#0D1117", "#FF3CAC", "#1A0D1A", "#FFE600"},
    {"#1A2332", "#EFF3F8", "#CC0000", "#FFF5F5", "#FF6B00"},
    {"#C8DEFF", "#0B1E3D", "#FFD700", "#1A1200", "#00E5FF"},
    {"#3D2B1F", "#F5EDD8", "#8B0000", "#FFF8F0", "#1565C0"},
    {"#1A365D", "#FAFCFF", "#C0392B", "#FFF5F5", "#FF9500"},
    {"#D4E1F0", "#1E2D40", "#E8A020", "#1A1200", "#FF4D6D"},
    {"#1A3A5C", "#F0F6FF", "#CC4400", "#FFF0E8", "#00C853"},
    {"#2C3A20", "#EBF2E0", "#8B0000", "#FFF5F0", "#D4A017"},
    {"#FFFFFF", "#006A8E", "#FFDD00", "#1A1500", "#FF4500"},
    {"#1A4731", "#F0FBF5", "#C0392B", "#FFF5F5", "#FF8F00"},
    {"#2E4A6B", "#EBF5FB", "#B03A2E", "#FFF8F7", "#F4A300"},
    {"#FFECB3", "#8B0000", "#FFFFFF", "#C0392B", "#FFD700"},
    {"#FFFFFF", "#0C4A8A", "#FFD700", "#1A1200", "#FF6B35"},
    {"#C8A96E", "#1C1208", "#FFFFFF", "#8B0000", "#D4AF37"},
    {"#1A3A2A", "#F2EFE4", "#8B0000", "#FFF5E8", "#E63B2E"},
    {"#1A2744", "#EBF3FF", "#E65100", "#FFF3E0", "#00BFA5"},
    {"#4A3728", "#F5E6C8", "#8B0000", "#FFF8F0", "#1A6B8A"},
    {"#E8E8E8", "#1A1A1A", "#FFD700", "#0D0D0D", "#00E5FF"},
    {"#2C3E50", "#F8F6F1", "#8B0000", "#FFF5F5", "#E67E22"},
    {"#FFFFFF", "#009EDB", "#FF8C00", "#1A0A00", "#FFD700"},
    {"#E0E8F0", "#2C3A4A", "#D4AF37", "#1A1200", "#FF6B6B"},
    {"#000000", "#FFFFFF", "#FFFFFF", "#FF0000", "#FF0000"},
};

// Guards the pointer, not the list behind it: a published list is const, so readers copy the
// pointer under the lock and walk the list without it.
QMutex g_mutex;
std::shared_ptr<const ColorScheme::List> g_schemes;

ColorScheme makeScheme(const QString& name, const Colours& c) {
    return ColorScheme(name, QString::fromLatin1(c.wndBack), QString::fromLatin1(c.wndFore),
                       QString::fromLatin1(c.alertBack), QString::fromLatin1(c.alertFore),
                       QString::fromLatin1(c.blinkBack));
}

// Subscribes the class to the localizer once, when the class is first used.
void ensureSubscribed() { ColorSchemeEvents::instance(); }

}  // namespace

ColorScheme::ColorScheme(QString name, QString wndBackColor, QString wndForeColor, QString alertBackColor,
                         QString alertForeColor, QString blinkBackColor)
    : m_name(std::move(name)),
      m_wndBackColor(std::move(wndBackColor)),
      m_wndForeColor(std::move(wndForeColor)),
      m_alertBackColor(std::move(alertBackColor)),
      m_alertForeColor(std::move(alertForeColor)),
      m_blinkBackColor(std::move(blinkBackColor)) {}

std::shared_ptr<const ColorScheme::List> ColorScheme::DefaultSchemes() {
    ensureSubscribed();
    {
        // The lock ends with this block because InitializeDefaultSchemes takes the same
        // non-recursive mutex. Two threads that both find no list may both build one; each
        // publishes a complete list and the later one stays.
        QMutexLocker lock(&g_mutex);
        if (g_schemes) return g_schemes;
    }
    InitializeDefaultSchemes();
    QMutexLocker lock(&g_mutex);
    return g_schemes;
}

QStringList ColorScheme::GetColorSchemeNames() {
    // An empty text splits into one empty piece, not none, so the list built from it still holds
    // the custom entry.
    return Localizer::Instance()[QStringLiteral("Name_ColorScheme")].split(QLatin1Char('|'));
}

void ColorScheme::InitializeDefaultSchemes() {
    ensureSubscribed();
    const QStringList names = GetColorSchemeNames();
    // A table with fewer names than schemes gets as many entries as it has names,
    // the custom entry (with the table's last name) always last.
    const int count = std::min<int>(static_cast<int>(names.size()), BuiltInCount);
    auto list = std::make_shared<List>();
    list->reserve(count);
    // With 5 names, i runs from 0 to 3 and the custom entry gets name 4 with colour row 22. With
    // 25 names count is 23, so name 22 labels the custom entry and the last two go unused.
    for (int i = 0; i < count - 1; ++i) list->append(makeScheme(names.at(i), kColours[i]));
    if (count > 0) list->append(makeScheme(names.at(count - 1), kColours[BuiltInCount - 1]));
    QMutexLocker lock(&g_mutex);
    g_schemes = std::move(list);
}

int ColorScheme::GetSelIndex(const QString& wndBackColor, const QString& wndForeColor, const QString& alertBackColor,
                             const QString& alertForeColor, const QString& blinkBackColor) {
    // Holding this pointer keeps the list alive if a rebuild replaces it during the loop.
    const auto schemes = DefaultSchemes();
    auto same = [](const QString& a, const QString& b) {
        // A null colour matches no scheme, so one null argument is enough to select the custom
        // entry.
        return !a.isNull() && a.compare(b, Qt::CaseInsensitive) == 0;
    };
    for (int i = 0; i < schemes->size(); ++i) {
        const ColorScheme& s = schemes->at(i);
        if (same(wndBackColor, s.WndBackColor()) && same(wndForeColor, s.WndForeColor()) &&
            same(alertBackColor, s.AlertBackColor()) && same(alertForeColor, s.AlertForeColor()) &&
            same(blinkBackColor, s.BlinkBackColor()))
            return i;
    }
    return static_cast<int>(schemes->size()) - 1;
}

ColorSchemeEvents* ColorSchemeEvents::instance() {
    static ColorSchemeEvents* events = [] {
        auto* e = new ColorSchemeEvents();  // lives for the whole process
        if (auto* app = QCoreApplication::instance()) e->moveToThread(app->thread());
        // Direct, so the rebuild is done on the emitting thread before the localizer's emit
        // returns, whatever thread this object lives in.
        QObject::connect(&Localizer::Instance(), &Localizer::PropertyChanged, e,
                         [e](const QString& name) { e->OnStaticLocalizerPropertyChanged(name); },
                         Qt::DirectConnection);
        return e;
    }();
    return events;
}

void ColorSchemeEvents::OnStaticLocalizerPropertyChanged(const QString& name) {
    if (name != QLatin1String("Item") && name != QLatin1String("Item[]")) return;
    // The rebuild comes before the signal, so a receiver that reads DefaultSchemes gets the new
    // names.
    ColorScheme::InitializeDefaultSchemes();
    emit StaticPropertyChanged(QStringLiteral("DefaultSchemes"));
}
