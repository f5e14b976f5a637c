#include "settings/Config.h"

#include <QLocale>

#include <algorithm>
#include <stdexcept>

ConfigEvents* ConfigEvents::instance() {
    // Never destroyed: Config instances may raise changes until the very end of the process.
    static ConfigEvents* const events = new ConfigEvents;
    return events;
}

Config::Config() {
    m_Timing_Files = std::make_shared<TimingFilesList>();
    m_Prompt1 = std::make_shared<PromptSettings>(300);
    m_Prompt2 = std::make_shared<PromptSettings>();
    m_WndRect = std::make_shared<WindowRect>();
    m_WndRect->setX(300);
    m_WndRect->setY(10);
    m_WndRect->setWidth(183);
    m_WndRect->setHeight(82);
    m_WndExRect = std::make_shared<WindowRect>();
    m_WndExRect->setX(300);
    m_WndExRect->setY(10);
    m_WndExRect->setWidth(183);
    m_WndExRect->setHeight(82);
    m_WndShowFont = std::make_shared<FontData>();
    m_PageInfoFont = std::make_shared<FontData>(14);
    AttachAllSubEvents();
}

Config::~Config() = default;

// ---- change notification ----

void Config::OnPropertyChanged(const QString& name) {
    emit PropertyChanged(name);
    emit ConfigEvents::instance()->GlobalConfigChanged(this, name);
}

void Config::SubObject_PropertyChanged(const QString& name) { OnPropertyChanged(name); }

void Config::BindSubObject(QObject* record) {
    if (!record) return;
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
    QObject::disconnect(list.get(), &TimingFilesList::CollectionChanged, this, nullptr);
}

void Config::onCollectionChanged(const QList<TimingFilesCfgPtr>& newItems) {
    for (const auto& entry : newItems) BindSubObject(entry.get());
    OnPropertyChanged(QStringLiteral("Timing_Files"));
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

// ---- setter helpers ----

void Config::setBool(std::atomic<bool>& field, bool value, const char* name) {
    if (field.exchange(value) != value) OnPropertyChanged(QString::fromLatin1(name));
}

void Config::setInt(std::atomic<int>& field, int value, const char* name) {
    if (field.exchange(value) != value) OnPropertyChanged(QString::fromLatin1(name));
}

void Config::setText(tv::GuardedText& field, const QString& value, const char* name) {
    if (field.set(value)) OnPropertyChanged(QString::fromLatin1(name));
}

template <typename R>
void Config::setRecord(std::shared_ptr<R>& slot, std::shared_ptr<R> value, const char* name) {
    std::shared_ptr<R> old;
    {
        std::lock_guard lock(m_recordLock);
        old = slot;
        if (old != value) slot = value;
    }
    UnbindSubObject(old.get());
    if (old != value) OnPropertyChanged(QString::fromLatin1(name));
    BindSubObject(value.get());
}

void Config::setRect(std::shared_ptr<WindowRect>& slot, const std::shared_ptr<WindowRect>& value, const char* name) {
    if (!value) throw std::invalid_argument(name);
    if (value->Width() < 30) value->setWidth(30);
    if (value->Height() < 30) value->setHeight(30);
    setRecord(slot, value, name);
}

// ---- settings with rules ----

std::shared_ptr<TimingFilesList> Config::Timing_Files() const {
    std::lock_guard lock(m_recordLock);
    return m_Timing_Files;
}

void Config::setTiming_Files(const std::shared_ptr<TimingFilesList>& value) {
    // A null list is never stored: the readers of the list expect one to be there.
    std::shared_ptr<TimingFilesList> list = value ? value : std::make_shared<TimingFilesList>();
    std::shared_ptr<TimingFilesList> old;
    {
        std::lock_guard lock(m_recordLock);
        if (m_Timing_Files == list) return;
        old = m_Timing_Files;
        m_Timing_Files = list;
    }
    unbindList(old);
    bindList(list);
    OnPropertyChanged(QStringLiteral("Timing_Files"));
}

int Config::NotQuitTimingSec() const { return m_NotQuitTimingSec; }
void Config::setNotQuitTimingSec(int v) { setInt(m_NotQuitTimingSec, std::max(v, 0), "NotQuitTimingSec"); }

std::shared_ptr<PromptSettings> Config::Prompt1() const {
    std::lock_guard lock(m_recordLock);
    return m_Prompt1;
}
void Config::setPrompt1(const std::shared_ptr<PromptSettings>& v) {
    setRecord(m_Prompt1, v ? v : std::make_shared<PromptSettings>(300), "Prompt1");
}
std::shared_ptr<PromptSettings> Config::Prompt2() const {
    std::lock_guard lock(m_recordLock);
    return m_Prompt2;
}
void Config::setPrompt2(const std::shared_ptr<PromptSettings>& v) {
    setRecord(m_Prompt2, v ? v : std::make_shared<PromptSettings>(), "Prompt2");
}
std::shared_ptr<FontData> Config::WndShowFont() const {
    std::lock_guard lock(m_recordLock);
    return m_WndShowFont;
}
void Config::setWndShowFont(const std::shared_ptr<FontData>& v) {
    setRecord(m_WndShowFont, v ? v : std::make_shared<FontData>(), "WndShowFont");
}
std::shared_ptr<FontData> Config::PageInfoFont() const {
    std::lock_guard lock(m_recordLock);
    return m_PageInfoFont;
}
void Config::setPageInfoFont(const std::shared_ptr<FontData>& v) {
    setRecord(m_PageInfoFont, v ? v : std::make_shared<FontData>(14), "PageInfoFont");
}

bool Config::ExitPresentationWhenTimingUp() const { return m_ExitPresentationWhenTimingUp; }
void Config::setExitPresentationWhenTimingUp(bool v) {
    if (v && m_BlackScreenWhenTimingUp) setBlackScreenWhenTimingUp(false);
    setBool(m_ExitPresentationWhenTimingUp, v, "ExitPresentationWhenTimingUp");
}
bool Config::BlackScreenWhenTimingUp() const { return m_BlackScreenWhenTimingUp; }
void Config::setBlackScreenWhenTimingUp(bool v) {
    if (v && m_ExitPresentationWhenTimingUp) setExitPresentationWhenTimingUp(false);
    setBool(m_BlackScreenWhenTimingUp, v, "BlackScreenWhenTimingUp");
}

std::shared_ptr<WindowRect> Config::WndRect() const {
    std::shared_ptr<WindowRect> rect;
    {
        std::lock_guard lock(m_recordLock);
        rect = m_WndRect;
    }
    if (rect->Width() < 30) rect->setWidth(30);
    if (rect->Height() < 30) rect->setHeight(30);
    return rect;
}
void Config::setWndRect(const std::shared_ptr<WindowRect>& v) { setRect(m_WndRect, v, "WndRect"); }
std::shared_ptr<WindowRect> Config::WndExRect() const {
    std::lock_guard lock(m_recordLock);
    return m_WndExRect;
}
void Config::setWndExRect(const std::shared_ptr<WindowRect>& v) { setRect(m_WndExRect, v, "WndExRect"); }

int Config::bgOpacity() const { return m_bgOpacity; }
void Config::setbgOpacity(int v) {
    if (v <= 0 && m_fgOpacity == 0) setfgOpacity(10);
    setInt(m_bgOpacity, std::clamp(v, 0, 100), "bgOpacity");
}
int Config::fgOpacity() const { return m_fgOpacity; }
void Config::setfgOpacity(int v) {
    if (v <= 0 && m_bgOpacity == 0) setbgOpacity(10);
    setInt(m_fgOpacity, std::clamp(v, 0, 100), "fgOpacity");
}

QString Config::languageForCulture(const QString& cultureName) {
    if (cultureName == QLatin1String("zh-CN") || cultureName == QLatin1String("zh-Hans-CN")) return QStringLiteral("zh-CN");
    if (cultureName == QLatin1String("zh-TW")) return QStringLiteral("zh-TW");
    return QStringLiteral("en-US");
}

QString Config::currentUiCultureName() {
    QString raw;
    for (const char* var : {"LC_ALL", "LC_MESSAGES", "LANG"}) {
        raw = qEnvironmentVariable(var);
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
    if (!value.isNull() && value.isEmpty()) {
        value = languageForCulture(currentUiCultureName());
        // Stored without a notification.
        const_cast<tv::GuardedText&>(m_LanguageSel).set(value);
    }
    return value;
}
void Config::setLanguageSel(const QString& v) { setText(m_LanguageSel, v, "LanguageSel"); }

QString Config::PPTAppSel() const {
    QString value = m_PPTAppSel.get();
    if (!value.isNull() && value.isEmpty()) {
        value = QStringLiteral("System-defined default");
        const_cast<tv::GuardedText&>(m_PPTAppSel).set(value);
    }
    return value;
}
void Config::setPPTAppSel(const QString& v) { setText(m_PPTAppSel, v, "PPTAppSel"); }

std::optional<bool> Config::HelpImprove() const {
    const int v = m_HelpImprove;
    if (v < 0) return std::nullopt;
    return v != 0;
}
void Config::setHelpImprove(std::optional<bool> v) {
    const int encoded = v ? (*v ? 1 : 0) : -1;
    setInt(m_HelpImprove, encoded, "HelpImprove");
}

// ---- per-document lookups ----

namespace {

struct TitleParts {
    QString nameWithoutExtension;
    bool hasExtension = false;
};

TitleParts splitTitle(const QString& title) {
#ifdef Q_OS_WIN
    const int sep = std::max(title.lastIndexOf(QLatin1Char('/')), title.lastIndexOf(QLatin1Char('\\')));
#else
    const int sep = title.lastIndexOf(QLatin1Char('/'));
#endif
    const QString file = title.mid(sep + 1);
    const int dot = file.lastIndexOf(QLatin1Char('.'));
    TitleParts parts;
    parts.hasExtension = dot >= 0 && dot < file.size() - 1;
    parts.nameWithoutExtension = dot >= 0 ? file.left(dot) : file;
    return parts;
}

}  // namespace

TimingFilesCfgPtr Config::findTimingFile(const QString& title) const {
    if (title.isEmpty()) return nullptr;
    QList<TimingFilesCfgPtr> entries;
    {
        std::lock_guard lock(Timing_FilesLock);
        entries = Timing_Files()->snapshot();
    }
    const TitleParts wanted = splitTitle(title);
    for (const auto& entry : entries) {
        const QString fileTitle = entry->FileTitle();
        if (fileTitle.isEmpty()) continue;
        const TitleParts own = splitTitle(fileTitle);
        const bool match = (wanted.hasExtension && own.hasExtension)
                               ? fileTitle == title
                               : own.nameWithoutExtension == wanted.nameWithoutExtension;
        if (match) return entry;
    }
    return nullptr;
}

template <typename Pick>
auto Config::lookup(const QString& title, Pick pick) const {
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

void Config::CopyTo(Config* target) const {
    if (!target) throw std::invalid_argument("target");
    target->setTiming_Duration(Timing_Duration());
    target->setTiming_Down(Timing_Down());
    target->setbTiming_OnePage(bTiming_OnePage());

    QList<TimingFilesCfgPtr> entries;
    {
        std::lock_guard lock(Timing_FilesLock);
        entries = Timing_Files()->snapshot();
    }
    {
        std::lock_guard lock(target->Timing_FilesLock);
        const auto list = target->Timing_Files();
        list->clear();
        for (const auto& entry : entries) {
            auto copy = std::make_shared<TimingFilesCfg>();
            entry->CopyTo(copy.get());
            list->append(copy);
        }
    }

    target->setHideWndWhenNoDocOpen(HideWndWhenNoDocOpen());
    target->setShowMachineTime(ShowMachineTime());
    target->setHideWhenZero(HideWhenZero());
    target->setHideBeforePrompt(HideBeforePrompt());
    target->setNotShowPageTipInZeroTime(NotShowPageTipInZeroTime());
    target->setNotQuitTimingSec(NotQuitTimingSec());
    target->setPauseSilently(PauseSilently());

    Prompt1()->CopyTo(target->Prompt1().get());
    Prompt2()->CopyTo(target->Prompt2().get());

    target->setExitPresentationWhenTimingUp(ExitPresentationWhenTimingUp());
    target->setBlackScreenWhenTimingUp(BlackScreenWhenTimingUp());
    target->setBlinkPromptWhenTimingUp(BlinkPromptWhenTimingUp());
    target->setBlinkWndTimingUp(BlinkWndTimingUp());
    target->setBlinkTextTimingUp(BlinkTextTimingUp());
    target->setPlayEndMusicWhenTimingUp(PlayEndMusicWhenTimingUp());
    target->setEndMusicMusicFile(EndMusicMusicFile());
    target->setShowExClockWnd(ShowExClockWnd());
    target->setWndForeColor(WndForeColor());
    target->setWndBackColor(WndBackColor());
    target->setAlertForeColor(AlertForeColor());
    target->setAlertBackColor(AlertBackColor());
    target->setBlinkBackColor(BlinkBackColor());

    WndRect()->CopyTo(target->WndRect().get());
    WndExRect()->CopyTo(target->WndExRect().get());

    target->setBlinkShowMS(BlinkShowMS());
    target->setBlinkHideMS(BlinkHideMS());
    target->setFixedFont(FixedFont());
    target->setFixedWnd(FixedWnd());
    target->setbgOpacity(bgOpacity());
    target->setBlinkStyle(BlinkStyle());
    target->setfgOpacity(fgOpacity());
    target->setOverTimePrefix(OverTimePrefix());
    target->setBackgroundTransparent(BackgroundTransparent());

    WndShowFont()->CopyTo(target->WndShowFont().get());
    PageInfoFont()->CopyTo(target->PageInfoFont().get());

    if (WndShape() >= 0) target->setWndShape(WndShape());
    if (PageShowStyle() >= 0) target->setPageShowStyle(PageShowStyle());
    target->setPageInfoWidth(PageInfoWidth());
    target->setPageInfoHeight(PageInfoHeight());
    if (PageShowWhere() >= 0) target->setPageShowWhere(PageShowWhere());

    target->setEnablePageInfo(EnablePageInfo());
    target->setPlayEndMusicSeconds(PlayEndMusicSeconds());
    target->setEnabelManualCtrol(EnabelManualCtrol());
    target->setcleanManualCtrol(cleanManualCtrol());
    target->setEnableManualStartStop(EnableManualStartStop());
    target->setStartStopKey(StartStopKey());
    target->setEnablePauseToggle(EnablePauseToggle());
    target->setToggleKey(ToggleKey());
    target->setEnableReset(EnableReset());
    target->setResetKey(ResetKey());
    target->setEnableIntoMenu(EnableIntoMenu());
    target->setNetIP(NetIP());
    target->setNetPort(NetPort());
    target->setUseVitualNet(UseVitualNet());
    target->setAutoRunWebServer(AutoRunWebServer());
    target->setAddinState(AddinState());

    target->setLanguageSel(LanguageSel());
    target->setPPTAppSel(PPTAppSel());
    target->setShowIntroWnd(ShowIntroWnd());
}

// ---- plain settings ----

int Config::Timing_Duration() const { return m_Timing_Duration; }
void Config::setTiming_Duration(int v) { setInt(m_Timing_Duration, v, "Timing_Duration"); }
bool Config::Timing_Down() const { return m_Timing_Down; }
void Config::setTiming_Down(bool v) { setBool(m_Timing_Down, v, "Timing_Down"); }
bool Config::bTiming_OnePage() const { return m_bTiming_OnePage; }
void Config::setbTiming_OnePage(bool v) { setBool(m_bTiming_OnePage, v, "bTiming_OnePage"); }
bool Config::HideWndWhenNoDocOpen() const { return m_HideWndWhenNoDocOpen; }
void Config::setHideWndWhenNoDocOpen(bool v) { setBool(m_HideWndWhenNoDocOpen, v, "HideWndWhenNoDocOpen"); }
bool Config::ShowMachineTime() const { return m_ShowMachineTime; }
void Config::setShowMachineTime(bool v) { setBool(m_ShowMachineTime, v, "ShowMachineTime"); }
bool Config::HideWhenZero() const { return m_HideWhenZero; }
void Config::setHideWhenZero(bool v) { setBool(m_HideWhenZero, v, "HideWhenZero"); }
bool Config::HideBeforePrompt() const { return m_HideBeforePrompt; }
void Config::setHideBeforePrompt(bool v) { setBool(m_HideBeforePrompt, v, "HideBeforePrompt"); }
bool Config::NotShowPageTipInZeroTime() const { return m_NotShowPageTipInZeroTime; }
void Config::setNotShowPageTipInZeroTime(bool v) { setBool(m_NotShowPageTipInZeroTime, v, "NotShowPageTipInZeroTime"); }
bool Config::PauseSilently() const { return m_PauseSilently; }
void Config::setPauseSilently(bool v) { setBool(m_PauseSilently, v, "PauseSilently"); }
bool Config::BlinkPromptWhenTimingUp() const { return m_BlinkPromptWhenTimingUp; }
void Config::setBlinkPromptWhenTimingUp(bool v) { setBool(m_BlinkPromptWhenTimingUp, v, "BlinkPromptWhenTimingUp"); }
bool Config::BlinkWndTimingUp() const { return m_BlinkWndTimingUp; }
void Config::setBlinkWndTimingUp(bool v) { setBool(m_BlinkWndTimingUp, v, "BlinkWndTimingUp"); }
bool Config::BlinkTextTimingUp() const { return m_BlinkTextTimingUp; }
void Config::setBlinkTextTimingUp(bool v) { setBool(m_BlinkTextTimingUp, v, "BlinkTextTimingUp"); }
bool Config::PlayEndMusicWhenTimingUp() const { return m_PlayEndMusicWhenTimingUp; }
void Config::setPlayEndMusicWhenTimingUp(bool v) { setBool(m_PlayEndMusicWhenTimingUp, v, "PlayEndMusicWhenTimingUp"); }
QString Config::EndMusicMusicFile() const { return m_EndMusicMusicFile.get(); }
void Config::setEndMusicMusicFile(const QString& v) { setText(m_EndMusicMusicFile, v, "EndMusicMusicFile"); }
bool Config::ShowExClockWnd() const { return m_ShowExClockWnd; }
void Config::setShowExClockWnd(bool v) { setBool(m_ShowExClockWnd, v, "ShowExClockWnd"); }
QString Config::WndForeColor() const { return m_WndForeColor.get(); }
void Config::setWndForeColor(const QString& v) { setText(m_WndForeColor, v, "WndForeColor"); }
QString Config::WndBackColor() const { return m_WndBackColor.get(); }
void Config::setWndBackColor(const QString& v) { setText(m_WndBackColor, v, "WndBackColor"); }
QString Config::AlertForeColor() const { return m_AlertForeColor.get(); }
void Config::setAlertForeColor(const QString& v) { setText(m_AlertForeColor, v, "AlertForeColor"); }
QString Config::AlertBackColor() const { return m_AlertBackColor.get(); }
void Config::setAlertBackColor(const QString& v) { setText(m_AlertBackColor, v, "AlertBackColor"); }
QString Config::BlinkBackColor() const { return m_BlinkBackColor.get(); }
void Config::setBlinkBackColor(const QString& v) { setText(m_BlinkBackColor, v, "BlinkBackColor"); }
int Config::BlinkShowMS() const { return m_BlinkShowMS; }
void Config::setBlinkShowMS(int v) { setInt(m_BlinkShowMS, v, "BlinkShowMS"); }
int Config::BlinkHideMS() const { return m_BlinkHideMS; }
void Config::setBlinkHideMS(int v) { setInt(m_BlinkHideMS, v, "BlinkHideMS"); }
bool Config::FixedFont() const { return m_FixedFont; }
void Config::setFixedFont(bool v) { setBool(m_FixedFont, v, "FixedFont"); }
bool Config::FixedWnd() const { return m_FixedWnd; }
void Config::setFixedWnd(bool v) { setBool(m_FixedWnd, v, "FixedWnd"); }
int Config::BlinkStyle() const { return m_BlinkStyle; }
void Config::setBlinkStyle(int v) { setInt(m_BlinkStyle, v, "BlinkStyle"); }
QString Config::OverTimePrefix() const { return m_OverTimePrefix.get(); }
void Config::setOverTimePrefix(const QString& v) { setText(m_OverTimePrefix, v, "OverTimePrefix"); }
bool Config::BackgroundTransparent() const { return m_BackgroundTransparent; }
void Config::setBackgroundTransparent(bool v) { setBool(m_BackgroundTransparent, v, "BackgroundTransparent"); }
int Config::WndShape() const { return m_WndShape; }
void Config::setWndShape(int v) { setInt(m_WndShape, v, "WndShape"); }
int Config::PageShowStyle() const { return m_PageShowStyle; }
void Config::setPageShowStyle(int v) { setInt(m_PageShowStyle, v, "PageShowStyle"); }
int Config::PageInfoWidth() const { return m_PageInfoWidth; }
void Config::setPageInfoWidth(int v) { setInt(m_PageInfoWidth, v, "PageInfoWidth"); }
int Config::PageInfoHeight() const { return m_PageInfoHeight; }
void Config::setPageInfoHeight(int v) { setInt(m_PageInfoHeight, v, "PageInfoHeight"); }
int Config::PageShowWhere() const { return m_PageShowWhere; }
void Config::setPageShowWhere(int v) { setInt(m_PageShowWhere, v, "PageShowWhere"); }
bool Config::EnablePageInfo() const { return m_EnablePageInfo; }
void Config::setEnablePageInfo(bool v) { setBool(m_EnablePageInfo, v, "EnablePageInfo"); }
int Config::PlayEndMusicSeconds() const { return m_PlayEndMusicSeconds; }
void Config::setPlayEndMusicSeconds(int v) { setInt(m_PlayEndMusicSeconds, v, "PlayEndMusicSeconds"); }
bool Config::EnabelManualCtrol() const { return m_EnabelManualCtrol; }
void Config::setEnabelManualCtrol(bool v) { setBool(m_EnabelManualCtrol, v, "EnabelManualCtrol"); }
bool Config::cleanManualCtrol() const { return m_cleanManualCtrol; }
void Config::setcleanManualCtrol(bool v) { setBool(m_cleanManualCtrol, v, "cleanManualCtrol"); }
bool Config::EnableManualStartStop() const { return m_EnableManualStartStop; }
void Config::setEnableManualStartStop(bool v) { setBool(m_EnableManualStartStop, v, "EnableManualStartStop"); }
QString Config::StartStopKey() const { return m_StartStopKey.get(); }
void Config::setStartStopKey(const QString& v) { setText(m_StartStopKey, v, "StartStopKey"); }
bool Config::EnablePauseToggle() const { return m_EnablePauseToggle; }
void Config::setEnablePauseToggle(bool v) { setBool(m_EnablePauseToggle, v, "EnablePauseToggle"); }
QString Config::ToggleKey() const { return m_ToggleKey.get(); }
void Config::setToggleKey(const QString& v) { setText(m_ToggleKey, v, "ToggleKey"); }
bool Config::EnableReset() const { return m_EnableReset; }
void Config::setEnableReset(bool v) { setBool(m_EnableReset, v, "EnableReset"); }
QString Config::ResetKey() const { return m_ResetKey.get(); }
void Config::setResetKey(const QString& v) { setText(m_ResetKey, v, "ResetKey"); }
bool Config::EnableIntoMenu() const { return m_EnableIntoMenu; }
void Config::setEnableIntoMenu(bool v) { setBool(m_EnableIntoMenu, v, "EnableIntoMenu"); }
QString Config::NetIP() const { return m_NetIP.get(); }
void Config::setNetIP(const QString& v) { setText(m_NetIP, v, "NetIP"); }
int Config::NetPort() const { return m_NetPort; }
void Config::setNetPort(int v) { setInt(m_NetPort, v, "NetPort"); }
bool Config::UseVitualNet() const { return m_UseVitualNet; }
void Config::setUseVitualNet(bool v) { setBool(m_UseVitualNet, v, "UseVitualNet"); }
bool Config::AutoRunWebServer() const { return m_AutoRunWebServer; }
void Config::setAutoRunWebServer(bool v) { setBool(m_AutoRunWebServer, v, "AutoRunWebServer"); }
bool Config::AddinState() const { return m_AddinState; }
void Config::setAddinState(bool v) { setBool(m_AddinState, v, "AddinState"); }
bool Config::ShowIntroWnd() const { return m_ShowIntroWnd; }
void Config::setShowIntroWnd(bool v) { setBool(m_ShowIntroWnd, v, "ShowIntroWnd"); }
