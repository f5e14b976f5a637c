/*
 * Checks incoming setting values, and implements the settings record that stores them, reports
 * changes and answers per-document timing questions. The checked functions turn a value that
 * breaks its rule into a limit or a fallback and log it. Config forwards the signals of the
 * records and list entries it binds as its own, so a listener needs one connection, and repeats
 * each change on ConfigEvents. Record setters swap pointers under m_recordLock and notify after
 * releasing it. The lookups and the list copy work on a snapshot taken under Timing_FilesLock.
 */
#include "settings/Config.h"

#include "base/Log.h"

#include <QLocale>

#include <algorithm>
#include <stdexcept>

// ---- the rules of values coming in ----

namespace tv {
namespace {

std::atomic<int> g_largestScreenSide{16384};

void warnReplaced(const char* key, const QString& given, const QString& stored) {
    Log::Warning(QStringLiteral("Setting %1 out of range: %2, stored as %3").arg(QString::fromUtf8(key), given, stored));
}

QString quoted(const QString& text) { return text.isNull() ? QStringLiteral("null") : QLatin1Char('"') + text + QLatin1Char('"'); }

bool isFunctionKey(const QString& text) {
    if (!text.startsWith(QLatin1Char('F'))) return false;
    bool ok = false;
    const int n = text.mid(1).toInt(&ok);
    // toInt also takes spellings such as "05", so the text is compared with the rebuilt name:
    // "F05" gives 5, which rebuilds to "F5", and is refused.
    return ok && n >= 1 && n <= 12 && text == QStringLiteral("F%1").arg(n);
}

}  // namespace

void setLargestScreenSide(int pixels) {
    if (pixels > 0) g_largestScreenSide = pixels;
}
int largestScreenSide() { return g_largestScreenSide; }

int hexDigitValue(QChar ch) {
    const char16_t u = ch.unicode();
    if (u >= u'0' && u <= u'9') return u - u'0';
    if (u >= u'a' && u <= u'f') return u - u'a' + 10;
    if (u >= u'A' && u <= u'F') return u - u'A' + 10;
    return -1;
}

bool isColorText(const QString& text) {
    const qsizetype digits = text.size() - 1;
    // An empty text is refused here, so begin() + 1 below stays inside the text. "#FF6B35" has 7
    // characters, which makes digits 6.
    if (!text.startsWith(QLatin1Char('#')) || (digits != 3 && digits != 4 && digits != 6 && digits != 8)) return false;
    return std::all_of(text.begin() + 1, text.end(), [](QChar ch) { return hexDigitValue(ch) >= 0; });
}

namespace {

// With limits 0 to 100, 150 becomes 100 under Clamp but the fallback under OrDefault; 100 itself
// passes both. WindowSide tests only the upper side, against the current largestScreenSide. Kinds
// without a case here pass the number unchanged.
template <typename Number>
Number checkedNumber(const Rule& rule, const char* key, Number value, Number fallback) {
    Number result = value;
    switch (rule.kind) {
    case Rule::Clamp: result = std::clamp(value, Number(rule.lo), Number(rule.hi)); break;
    case Rule::OrDefault: result = (value < rule.lo || value > rule.hi) ? fallback : value; break;
    case Rule::WindowSide: result = value > largestScreenSide() ? fallback : value; break;
    default: break;
    }
    if (result != value) warnReplaced(key, QString::number(value), QString::number(result));
    return result;
}

}  // namespace

int checked(const Rule& rule, const char* key, int value, int fallback) { return checkedNumber(rule, key, value, fallback); }

double checked(const Rule& rule, const char* key, double value, double fallback) {
    return checkedNumber(rule, key, value, fallback);
}

QString checked(const Rule& rule, const char* key, const QString& value, const QString& fallback) {
    bool ok = true;
    switch (rule.kind) {
    case Rule::FunctionKey: ok = isFunctionKey(value); break;
    case Rule::Color: ok = isColorText(value); break;
    case Rule::Language:
        // True for the codes languageForCulture can return. "zh-Hans-CN" maps to "zh-CN", so it
        // differs from its own result and is replaced by the fallback. Empty is let through
        // because LanguageSel fills it in when read.
        ok = value.isEmpty() || value == Config::languageForCulture(value);
        break;
    default: break;
    }
    if (ok) return value;
    warnReplaced(key, quoted(value), quoted(fallback));
    return fallback;
}

}  // namespace tv

// ---- Config ----

ConfigEvents* ConfigEvents::instance() {
    // Never destroyed: Config instances may raise changes until the very end of the process.
    static ConfigEvents* const events = new ConfigEvents;
    return events;
}

// Setters bind only the records they are given, so the ones a new Config starts with are bound
// here.
Config::Config() { AttachAllSubEvents(); }

Config::~Config() = default;

// ---- change notification ----

void Config::OnPropertyChanged(const QString& name) {
    emit PropertyChanged(name);
    emit ConfigEvents::instance()->GlobalConfigChanged(this, name);
}

void Config::SubObject_PropertyChanged(const QString& name) { OnPropertyChanged(name); }

void Config::BindSubObject(QObject* record) {
    if (!record) return;
    // Disconnecting first keeps one connection per record; binding twice would otherwise raise
    // each change twice. The text-based form needs only a QObject with a PropertyChanged(QString)
    // signal, whatever the record type.
    QObject::disconnect(record, SIGNAL(PropertyChanged(QString)), this, SLOT(SubObject_PropertyChanged(QString)));
    QObject::connect(record, SIGNAL(PropertyChanged(QString)), this, SLOT(SubObject_PropertyChanged(QString)),
                     Qt::DirectConnection);
}

void Config::UnbindSubObject(QObject* record) {
    if (!record) return;
    QObject::disconnect(record, SIGNAL(PropertyChanged(QString)), this, SLOT(SubObject_PropertyChanged(QString)));
}

void Config::bindList(const std::shared_ptr<TimingFilesList>& list) {
    if (!list) return;
    QObject::connect(
        list.get(), &TimingFilesList::CollectionChanged, this,
        [this](CollectionChange, const QList<TimingFilesCfgPtr>& newItems, const QList<TimingFilesCfgPtr>&, int, int) {
            onCollectionChanged(newItems);
        },
        Qt::DirectConnection);
    for (const auto& entry : list->snapshot()) BindSubObject(entry.get());
}

void Config::unbindList(const std::shared_ptr<TimingFilesList>& list) {
    if (!list) return;
    // The lambda has no name to disconnect by, so every connection from this signal to this Config
    // is dropped.
    QObject::disconnect(list.get(), &TimingFilesList::CollectionChanged, this, nullptr);
}

void Config::onCollectionChanged(const QList<TimingFilesCfgPtr>& newItems) {
    for (const auto& entry : newItems) BindSubObject(entry.get());
    OnPropertyChanged(QString::fromLatin1(storedName(Key::Timing_Files)));
}

void Config::AttachAllSubEvents() {
    BindSubObject(WndRect().get());
    BindSubObject(WndExRect().get());
    BindSubObject(Prompt1().get());
    BindSubObject(Prompt2().get());
    BindSubObject(WndShowFont().get());
    BindSubObject(PageInfoFont().get());
    bindList(Timing_Files());
}

// ---- record helpers ----

template <typename R>
void Config::setRecord(std::shared_ptr<R>& slot, std::shared_ptr<R> value, const char* name) {
    std::shared_ptr<R> old;
    {
        std::lock_guard lock(m_recordLock);
        old = slot;
        if (old != value) slot = value;
    }
    UnbindSubObject(old.get());
    // Raised after the lock is released: m_recordLock is not recursive, and a listener that reads
    // a record through tvGet would deadlock. Setting the same record again raises nothing and
    // leaves it with one connection.
    if (old != value) OnPropertyChanged(QString::fromLatin1(name));
    BindSubObject(value.get());
}

// tvAssign in the header calls setRecord, whose body is here; these instantiations give other
// source files something to link to.
template void Config::setRecord(std::shared_ptr<PromptSettings>&, std::shared_ptr<PromptSettings>, const char*);
template void Config::setRecord(std::shared_ptr<FontData>&, std::shared_ptr<FontData>, const char*);
template void Config::setRecord(std::shared_ptr<WindowRect>&, std::shared_ptr<WindowRect>, const char*);
template void Config::setRecord(std::shared_ptr<TimingFilesList>&, std::shared_ptr<TimingFilesList>, const char*);

void Config::setRect(std::shared_ptr<WindowRect>& slot, const std::shared_ptr<WindowRect>& value, const char* name) {
    if (!value) throw std::invalid_argument(name);
    if (value->Width() < 30) value->setWidth(30);
    if (value->Height() < 30) value->setHeight(30);
    setRecord(slot, value, name);
}

// ---- settings with hand-written accessors ----

std::shared_ptr<TimingFilesList> Config::Timing_Files() const { return tvGet(m_Timing_Files); }

void Config::setTiming_Files(const std::shared_ptr<TimingFilesList>& value) {
    // A null list is never stored: the readers of the list expect one to be there.
    std::shared_ptr<TimingFilesList> list = value ? value : std::make_shared<TimingFilesList>();
    std::shared_ptr<TimingFilesList> old;
    {
        std::lock_guard lock(m_recordLock);
        // A null argument was given a fresh list above, so it does not stop here: it replaces the
        // list and raises a change even if the current list is empty.
        if (m_Timing_Files == list) return;
        old = m_Timing_Files;
        m_Timing_Files = list;
    }
    unbindList(old);
    bindList(list);
    OnPropertyChanged(QString::fromLatin1(storedName(Key::Timing_Files)));
}

void Config::setExitPresentationWhenTimingUp(bool v) {
    // The inner call passes false, so it skips its own check and the two setters cannot call each
    // other endlessly. Clearing comes first so that the two are not both true in between.
    if (v && BlackScreenWhenTimingUp()) setBlackScreenWhenTimingUp(false);
    tvSet_ExitPresentationWhenTimingUp(v);
}
void Config::setBlackScreenWhenTimingUp(bool v) {
    if (v && ExitPresentationWhenTimingUp()) setExitPresentationWhenTimingUp(false);
    tvSet_BlackScreenWhenTimingUp(v);
}

std::shared_ptr<WindowRect> Config::WndRect() const {
    const std::shared_ptr<WindowRect> rect = tvGet(m_WndRect);
    // The rectangle is shared, so its holders can shrink it after setWndRect; the minimum is
    // applied again here. That write can raise a change, so a plain read may notify.
    if (rect->Width() < 30) rect->setWidth(30);
    if (rect->Height() < 30) rect->setHeight(30);
    return rect;
}
void Config::setWndRect(const std::shared_ptr<WindowRect>& v) { setRect(m_WndRect, v, storedName(Key::WndRect)); }
void Config::setWndExRect(const std::shared_ptr<WindowRect>& v) { setRect(m_WndExRect, v, storedName(Key::WndExRect)); }

void Config::setbgOpacity(int v) {
    // Tests <= 0 because a negative value ends up as 0. With fg at 0, setbgOpacity(-5) first sets
    // fg to 10, which is above 0 and so does not call back here, then stores bg as 0.
    if (v <= 0 && fgOpacity() == 0) setfgOpacity(10);
    tvSet_bgOpacity(v);
}
void Config::setfgOpacity(int v) {
    if (v <= 0 && bgOpacity() == 0) setbgOpacity(10);
    tvSet_fgOpacity(v);
}

// Each returned code maps to itself, which the Language rule relies on. Matching is exact: "zh-HK"
// and an empty name both give "en-US".
QString Config::languageForCulture(const QString& cultureName) {
    if (cultureName == QLatin1String("zh-CN") || cultureName == QLatin1String("zh-Hans-CN")) return QStringLiteral("zh-CN");
    if (cultureName == QLatin1String("zh-TW")) return QStringLiteral("zh-TW");
    return QStringLiteral("en-US");
}

QString Config::currentUiCultureName() {
    QString raw;
    for (const char* var : {"LC_ALL", "LC_MESSAGES", "LANG"}) {
        raw = qEnvironmentVariable(var);
        // The first non-empty variable decides: with LC_ALL=C and LANG=zh_CN.UTF-8 the result is
        // empty, not "zh-CN".
        if (!raw.isEmpty()) break;
    }
    if (raw.isEmpty()) return QString();
    // "zh_CN.UTF-8@variant" -> "zh-CN"
    raw = raw.section(QLatin1Char('.'), 0, 0).section(QLatin1Char('@'), 0, 0);
    if (raw == QLatin1String("C") || raw == QLatin1String("POSIX")) return QString();
    raw.replace(QLatin1Char('_'), QLatin1Char('-'));
    return raw;
}

QString Config::LanguageSel() const {
    QString value = m_LanguageSel.get();
    // A null text is returned as it is. For an empty one, a culture from "de_DE.UTF-8" gives
    // "de-DE" and then "en-US", which later reads return without looking at the environment again.
    if (!value.isNull() && value.isEmpty()) {
        value = languageForCulture(currentUiCultureName());
        // Stored without a notification.
        const_cast<tv::Field<QString>&>(m_LanguageSel).set(value);
    }
    return value;
}

QString Config::PPTAppSel() const {
    QString value = m_PPTAppSel.get();
    if (!value.isNull() && value.isEmpty()) {
        value = QStringLiteral("System-defined default");
        const_cast<tv::Field<QString>&>(m_PPTAppSel).set(value);
    }
    return value;
}

// ---- per-document lookups ----

namespace {

struct TitleParts {
    QString fileName;  // after the last folder separator
    QString stem;      // the file name without its document ending
    bool hasDocumentEnding = false;
};

TitleParts splitTitle(const QString& title) {
#ifdef Q_OS_WIN
    const int sep = std::max(title.lastIndexOf(QLatin1Char('/')), title.lastIndexOf(QLatin1Char('\\')));
#else
    // A backslash can be part of a file name here, so only the slash separates. No separator gives
    // -1, and mid(0) takes the whole title.
    const int sep = title.lastIndexOf(QLatin1Char('/'));
#endif
    TitleParts parts;
    parts.fileName = title.mid(sep + 1);
    parts.stem = parts.fileName;
    // a show's window often names the file without its ending, and a name may hold dots
    // of its own ("review.v2", "Dr. Smith talk"): only a document ending is one
    if (Config::hasDocumentEnding(parts.fileName)) {
        parts.hasDocumentEnding = true;
        parts.stem = parts.fileName.left(parts.fileName.lastIndexOf(QLatin1Char('.')));
    }
    return parts;
}

}  // namespace

const QStringList& Config::documentSuffixes() {
    static const QStringList suffixes{QStringLiteral("ppt"),  QStringLiteral("pptx"), QStringLiteral("dps"),
                                      QStringLiteral("pps"),  QStringLiteral("ppsx"), QStringLiteral("ppsm"),
                                      QStringLiteral("pptm"), QStringLiteral("key"),  QStringLiteral("odp"),
                                      QStringLiteral("pot"),  QStringLiteral("potx"), QStringLiteral("potm"),
                                      QStringLiteral("pdf")};
    return suffixes;
}

bool Config::hasDocumentEnding(const QString& fileName) {
    const int dot = fileName.lastIndexOf(QLatin1Char('.'));
    return dot >= 0 && documentSuffixes().contains(fileName.mid(dot + 1).toLower());
}

bool Config::sameDocument(const QString& fileTitle, const QString& title) {
    if (fileTitle.isEmpty() || title.isEmpty()) return false;
    if (fileTitle == title) return true;
    const TitleParts own = splitTitle(fileTitle);
    const TitleParts wanted = splitTitle(title);
    if (own.hasDocumentEnding && wanted.hasDocumentEnding) return own.fileName == wanted.fileName;
    // "Talk" matches both "Talk.pptx" and "Talk.key", which do not match each other, so with both
    // listed the order of the list decides which entry findTimingFile returns.
    return own.stem == wanted.stem;
}

TimingFilesCfgPtr Config::findTimingFile(const QString& title) const {
    if (title.isEmpty()) return nullptr;
    QList<TimingFilesCfgPtr> entries;
    {
        // Only the snapshot needs the lock; the comparing runs on shared pointers, so an entry
        // removed meanwhile stays alive.
        std::lock_guard lock(Timing_FilesLock);
        entries = Timing_Files()->snapshot();
    }
    for (const auto& entry : entries)
        if (sameDocument(entry->FileTitle(), title)) return entry;
    return nullptr;
}

template <typename Pick>
auto Config::lookup(const QString& title, Pick pick) const {
    // The temporary shared pointer lasts until this statement ends, so pick may use the raw
    // pointer but not keep it. Null means no entry matched, and pick then reads the global value.
    return pick(findTimingFile(title).get(), this);
}

int Config::getTiming_Duration(const QString& title) const {
    return lookup(title, [](const TimingFilesCfg* e, const Config* c) { return e ? e->Timing_Duration() : c->Timing_Duration(); });
}

bool Config::getTiming_Dir(const QString& title) const {
    return lookup(title, [](const TimingFilesCfg* e, const Config* c) { return e ? e->bTiming_Down() : c->Timing_Down(); });
}

bool Config::getTiming_OnPage(const QString& title) const {
    return lookup(title, [](const TimingFilesCfg* e, const Config* c) { return e ? e->bTiming_OnePage() : c->bTiming_OnePage(); });
}

// ---- copy ----

void Config::copyListTo(Config& target) const {
    QList<TimingFilesCfgPtr> entries;
    {
        // This lock is released before the target's is taken, so two copies in opposite directions
        // cannot block each other here. The snapshot also survives the clear below when target is
        // this object.
        std::lock_guard lock(Timing_FilesLock);
        entries = Timing_Files()->snapshot();
    }
    std::lock_guard lock(target.Timing_FilesLock);
    const auto list = target.Timing_Files();
    list->clear();
    for (const auto& entry : entries) {
        // Each entry is copied into a new object, so later edits in one Config do not reach the
        // other.
        auto copy = std::make_shared<TimingFilesCfg>();
        entry->CopyTo(copy.get());
        list->append(copy);
    }
}

void Config::CopyTo(Config* target) const {
    if (!target) throw std::invalid_argument("target");
    // Expands to the copy steps of the settings table, after the null check, so a refused call
    // copies nothing.
    TV_CONFIG_SETTINGS(TV_SETTING_COPY)
}
