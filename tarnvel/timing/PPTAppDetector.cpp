/*
 * Finds which presentation programs are installed and where the chosen one lives, and builds the
 * clock's page text from a template. Each check takes its own copy of the system through
 * current(), branches on its kind, then asks the registry by key list or the workspace by bundle
 * identifier. The probes are replaceable function objects, so an installed test system takes the
 * place of all of them at once. A probe that throws counts as not found, which lets the remaining
 * checks go on.
 */
#include "PPTAppDetector.h"

#include "MissionCenter.h"
#include "base/Localizer.h"
#include "platform/NativeApps.h"
#include "settings/AppConfigManager.h"
#include "settings/Config.h"

#include <QFileInfo>

#include <mutex>

// GetAppPath compares a choice with these texts exactly, so a changed text would no longer match a
// choice stored earlier.
const QString PPTAppDetector::kSystemDefault = QStringLiteral("System-defined default");
const QString PPTAppDetector::kPowerPoint = QStringLiteral("Microsoft PowerPoint");
const QString PPTAppDetector::kWps = QStringLiteral("Kingsoft WPS");
const QString PPTAppDetector::kWpsGlobal = QStringLiteral("Kingsoft WPS Global");

namespace {

std::mutex g_systemLock;
std::optional<PPTAppDetector::System> g_testSystem;

// Hands out a copy under the lock, so no lock is held while a caller runs the probes, and a system
// swapped in meanwhile cannot change a check half-way.
PPTAppDetector::System current() {
    std::lock_guard lock(g_systemLock);
    return g_testSystem ? *g_testSystem : PPTAppDetector::NativeSystem();
}

// The default value of the first key of the list that opens, hive by hive.
std::optional<QString> openKey(const PPTAppDetector::System& sys, const QString& key) {
    if (!sys.readRegistryDefault) return std::nullopt;
    // A key that opens in the machine hive settles the answer even if its default value is empty;
    // the user hive is read only when this one gives nullopt.
    if (auto v = sys.readRegistryDefault(true, key)) return v;
    return sys.readRegistryDefault(false, key);
}

}  // namespace

const QStringList& PPTAppDetector::PowerPointKeys() {
    // Built on the first call and kept for the life of the program, which is why GetAppPath may
    // hold a plain pointer to the list.
    static const QStringList keys{
        QStringLiteral("SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\App Paths\\powerpnt.exe")};
    return keys;
}

const QStringList& PPTAppDetector::WpsKeys() {
    static const QStringList keys{
        QStringLiteral("SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\Kingsoft Office"),
        QStringLiteral("SOFTWARE\\WOW6432Node\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\Kingsoft Office")};
    return keys;
}

PPTAppDetector::System PPTAppDetector::NativeSystem() {
    System s;
#if defined(Q_OS_WIN)
    s.kind = System::Windows;
#elif defined(Q_OS_MACOS)
    s.kind = System::MacOS;
#endif
    s.readRegistryDefault = [](bool machine, const QString& key) {
        return tv::platform::readRegistryDefault(
            machine ? tv::platform::RegistryHive::LocalMachine : tv::platform::RegistryHive::CurrentUser, key);
    };
    s.isBundleKnown = [](const QString& id) { return tv::platform::isBundleKnown(id); };
    s.isFile = [](const QString& path) { return QFileInfo(path).isFile(); };
    return s;
}

void PPTAppDetector::setSystemForTesting(std::optional<System> system) {
    std::lock_guard lock(g_systemLock);
    g_testSystem = std::move(system);
}

QStringList PPTAppDetector::GetAvailablePPTApps() {
    QStringList apps{kSystemDefault};
    if (IsPowerPointInstalled()) apps << kPowerPoint;
    if (IsWPSInstalled()) apps << kWps;
    if (IsWPSGlobalInstalled()) apps << kWpsGlobal;
    return apps;
}

bool PPTAppDetector::IsPowerPointInstalled() {
    switch (current().kind) {
    case System::Windows: return CheckWindowsRegistry(PowerPointKeys());
    case System::MacOS: return IsMacAppInstalled(QStringLiteral("com.microsoft.Powerpoint"));
    default: return false;
    }
}

bool PPTAppDetector::IsWPSInstalled() {
    switch (current().kind) {
    case System::Windows: return CheckWindowsRegistry(WpsKeys());
    case System::MacOS: return IsMacAppInstalled(QStringLiteral("com.kingsoft.wpsoffice.mac"));
    default: return false;
    }
}

bool PPTAppDetector::IsWPSGlobalInstalled() {
    if (current().kind != System::MacOS) return false;
    return IsMacAppInstalled(QStringLiteral("com.kingsoft.wpsoffice.mac.global"));
}

bool PPTAppDetector::IsMacAppInstalled(const QString& bundleId) {
    const System sys = current();
    if (sys.kind != System::MacOS || !sys.isBundleKnown) return false;
    try {
        return sys.isBundleKnown(bundleId);
    } catch (...) {
        return false;
    }
}

bool PPTAppDetector::CheckWindowsRegistry(const QStringList& keys) {
    const System sys = current();
    if (sys.kind != System::Windows) return false;
    for (const QString& key : keys) {
        try {
            // Tests the optional, not the string: a key that opens with an empty default value
            // still marks an install, while GetAppPath needs a value that names a file.
            if (openKey(sys, key)) return true;
        } catch (...) {
            // An unreadable key is no answer; the next key may still be.
        }
    }
    return false;
}

QString PPTAppDetector::GetAppPath(const QString& choice) {
    const System sys = current();
    if (sys.kind != System::Windows || choice.isEmpty() || choice == kSystemDefault) return QString();
    const QStringList* keys = nullptr;
    // Only these two choices have registry keys; any other text, kWpsGlobal included, ends with an
    // empty path.
    if (choice == kPowerPoint)
        keys = &PowerPointKeys();
    else if (choice == kWps)
        keys = &WpsKeys();
    else
        return QString();
    for (const QString& key : *keys) {
        try {
            const auto value = openKey(sys, key);
            if (value && !value->isEmpty() && sys.isFile && sys.isFile(*value)) return *value;
        } catch (...) {
        }
    }
    return QString();
}


QString MissionCenter::getPageInfoStrAccordingTemp(int current, int total) const {
    if (current <= 0 || total <= 0) return QString();
    const QStringList templates = Localizer::Instance()["pageShowOptions_SetWnd"].split(QLatin1Char('|'));
    const int style = AppConfigManager::RunConfig().PageShowStyle();
    if (style < 0 || style >= templates.size()) return QString();
    QString text = templates.at(style);
    // The current page must go in first, since the later numbers may contain the digit 1. With
    // template "1/X", page 3 of 12 gives "3/X" and then "3/12"; filling X first would give "1/12"
    // and then "3/32". The capital X stands for the total, the small x for the pages left, here 9.
    text.replace(QLatin1Char('1'), QString::number(current));
    text.replace(QLatin1Char('X'), QString::number(total));
    text.replace(QLatin1Char('x'), QString::number(total - current));
    return text;
}
