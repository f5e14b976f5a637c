#pragma once
// The root settings record: every global setting, the nested records and the
// per-document timing list, with change notification and the per-document lookups.

#include "settings/FontData.h"
#include "settings/PromptSettings.h"
#include "settings/RecordSupport.h"
#include "settings/TimingFilesCfg.h"
#include "settings/WindowRect.h"

#include <QObject>
#include <QString>

#include <atomic>
#include <memory>
#include <mutex>
#include <optional>

class Config;

// Class-wide settings events: every PropertyChanged of every Config instance (backup
// copies and instances being read from JSON included) is raised here as well, on the
// thread that made the change.
class ConfigEvents : public QObject {
    Q_OBJECT
public:
    static ConfigEvents* instance();

signals:
    void GlobalConfigChanged(Config* sender, const QString& name);
};

// Every setter compares (texts ordinally, null only equal to null; records and the list
// by identity), does nothing when equal, else stores and raises PropertyChanged(name).
// Scalars are atomics and texts/records are swapped under a lock, so a reader on another
// thread sees the old or the new value. A change inside a nested record or a list entry
// is raised under the nested property's own name ("Width", "Enabled", "Timing_Duration").
class Config : public QObject {
    Q_OBJECT
public:
    Config();
    ~Config() override;

    // Guards every change of the contents of Timing_Files (recursive).
    mutable std::recursive_mutex Timing_FilesLock;

    int Timing_Duration() const;
    void setTiming_Duration(int value);
    bool Timing_Down() const;
    void setTiming_Down(bool value);
    bool bTiming_OnePage() const;
    void setbTiming_OnePage(bool value);
    // Per-document timing list; never null (a null list is replaced by a new empty one).
    std::shared_ptr<TimingFilesList> Timing_Files() const;
    void setTiming_Files(const std::shared_ptr<TimingFilesList>& value);
    bool HideWndWhenNoDocOpen() const;
    void setHideWndWhenNoDocOpen(bool value);
    bool ShowMachineTime() const;
    void setShowMachineTime(bool value);
    bool HideWhenZero() const;
    void setHideWhenZero(bool value);
    bool HideBeforePrompt() const;
    void setHideBeforePrompt(bool value);
    bool NotShowPageTipInZeroTime() const;
    void setNotShowPageTipInZeroTime(bool value);
    bool PauseSilently() const;
    void setPauseSilently(bool value);
    // A negative value is stored as 0.
    int NotQuitTimingSec() const;
    void setNotQuitTimingSec(int value);
    // Nested records are never null: a null given to these setters stores a new default record.
    std::shared_ptr<PromptSettings> Prompt1() const;
    void setPrompt1(const std::shared_ptr<PromptSettings>& value);
    std::shared_ptr<PromptSettings> Prompt2() const;
    void setPrompt2(const std::shared_ptr<PromptSettings>& value);
    // Setting one of the two end actions to true first clears the other.
    bool ExitPresentationWhenTimingUp() const;
    void setExitPresentationWhenTimingUp(bool value);
    bool BlackScreenWhenTimingUp() const;
    void setBlackScreenWhenTimingUp(bool value);
    bool BlinkPromptWhenTimingUp() const;
    void setBlinkPromptWhenTimingUp(bool value);
    bool BlinkWndTimingUp() const;
    void setBlinkWndTimingUp(bool value);
    bool BlinkTextTimingUp() const;
    void setBlinkTextTimingUp(bool value);
    bool PlayEndMusicWhenTimingUp() const;
    void setPlayEndMusicWhenTimingUp(bool value);
    QString EndMusicMusicFile() const;
    void setEndMusicMusicFile(const QString& value);
    bool ShowExClockWnd() const;
    void setShowExClockWnd(bool value);
    QString WndForeColor() const;
    void setWndForeColor(const QString& value);
    QString WndBackColor() const;
    void setWndBackColor(const QString& value);
    QString AlertForeColor() const;
    void setAlertForeColor(const QString& value);
    QString AlertBackColor() const;
    void setAlertBackColor(const QString& value);
    QString BlinkBackColor() const;
    void setBlinkBackColor(const QString& value);
    // Minimum width and height 30, applied to the rectangle when set and when read.
    // A null rectangle throws std::invalid_argument before anything changes.
    std::shared_ptr<WindowRect> WndRect() const;
    void setWndRect(const std::shared_ptr<WindowRect>& value);
    // Minimum width and height 30, applied when set (not when read). Null throws.
    std::shared_ptr<WindowRect> WndExRect() const;
    void setWndExRect(const std::shared_ptr<WindowRect>& value);
    int BlinkShowMS() const;
    void setBlinkShowMS(int value);
    int BlinkHideMS() const;
    void setBlinkHideMS(int value);
    bool FixedFont() const;
    void setFixedFont(bool value);
    bool FixedWnd() const;
    void setFixedWnd(bool value);
    // Opacities are clamped to 0..100 and never both 0 (the other one becomes 10 first).
    int bgOpacity() const;
    void setbgOpacity(int value);
    int BlinkStyle() const;
    void setBlinkStyle(int value);
    int fgOpacity() const;
    void setfgOpacity(int value);
    QString OverTimePrefix() const;
    void setOverTimePrefix(const QString& value);
    bool BackgroundTransparent() const;
    void setBackgroundTransparent(bool value);
    std::shared_ptr<FontData> WndShowFont() const;
    void setWndShowFont(const std::shared_ptr<FontData>& value);
    int WndShape() const;
    void setWndShape(int value);
    int PageShowStyle() const;
    void setPageShowStyle(int value);
    std::shared_ptr<FontData> PageInfoFont() const;
    void setPageInfoFont(const std::shared_ptr<FontData>& value);
    int PageInfoWidth() const;
    void setPageInfoWidth(int value);
    int PageInfoHeight() const;
    void setPageInfoHeight(int value);
    int PageShowWhere() const;
    void setPageShowWhere(int value);
    bool EnablePageInfo() const;
    void setEnablePageInfo(bool value);
    int PlayEndMusicSeconds() const;
    void setPlayEndMusicSeconds(int value);
    bool EnabelManualCtrol() const;
    void setEnabelManualCtrol(bool value);
    bool cleanManualCtrol() const;
    void setcleanManualCtrol(bool value);
    bool EnableManualStartStop() const;
    void setEnableManualStartStop(bool value);
    QString StartStopKey() const;
    void setStartStopKey(const QString& value);
    bool EnablePauseToggle() const;
    void setEnablePauseToggle(bool value);
    QString ToggleKey() const;
    void setToggleKey(const QString& value);
    bool EnableReset() const;
    void setEnableReset(bool value);
    QString ResetKey() const;
    void setResetKey(const QString& value);
    bool EnableIntoMenu() const;
    void setEnableIntoMenu(bool value);
    QString NetIP() const;
    void setNetIP(const QString& value);
    int NetPort() const;
    void setNetPort(int value);
    bool UseVitualNet() const;
    void setUseVitualNet(bool value);
    bool AutoRunWebServer() const;
    void setAutoRunWebServer(bool value);
    // Run-time state; written as false to every saved file.
    bool AddinState() const;
    void setAddinState(bool value);
    // An empty stored text is replaced (silently) by the code derived from the UI culture.
    QString LanguageSel() const;
    void setLanguageSel(const QString& value);
    // An empty stored text is replaced (silently) by "System-defined default".
    QString PPTAppSel() const;
    void setPPTAppSel(const QString& value);
    bool ShowIntroWnd() const;
    void setShowIntroWnd(bool value);
    // Not copied by CopyTo.
    std::optional<bool> HelpImprove() const;
    void setHelpImprove(std::optional<bool> value);

    // Per-document lookups: the first entry of Timing_Files whose FileTitle matches the
    // document title wins, else the global value.
    int getTiming_Duration(const QString& title) const;
    bool getTiming_Dir(const QString& title) const;
    bool getTiming_OnPage(const QString& title) const;
    bool getTiming_OnePage(const QString& title) const { return getTiming_OnPage(title); }
    // The entry those lookups use for the title, or none. When both the entry's FileTitle
    // and the title have an extension the full names must match, otherwise the names
    // without extension; entries without a title never match. Works on a copy of the list:
    // a caller that also changes the list holds Timing_FilesLock around both.
    TimingFilesCfgPtr findTimingFile(const QString& title) const;

    // Copies this instance's settings into target (HelpImprove excepted); the target keeps
    // its own record and list objects. A null target throws std::invalid_argument("target").
    void CopyTo(Config* target) const;

    // Raises PropertyChanged (and GlobalConfigChanged) with that name.
    void OnPropertyChanged(const QString& name);
    void Dispose() {}

    // The culture-derived language code for a UI culture name ("zh-CN", "zh-TW" or "en-US").
    static QString languageForCulture(const QString& cultureName);
    // The process's UI culture name, e.g. "zh-CN" (from LC_ALL, LC_MESSAGES or LANG; "" when unset or "C").
    static QString currentUiCultureName();

signals:
    void PropertyChanged(const QString& name);

private slots:
    void SubObject_PropertyChanged(const QString& name);

private:
    void BindSubObject(QObject* record);
    void UnbindSubObject(QObject* record);
    void AttachAllSubEvents();
    void bindList(const std::shared_ptr<TimingFilesList>& list);
    void unbindList(const std::shared_ptr<TimingFilesList>& list);
    void onCollectionChanged(const QList<TimingFilesCfgPtr>& newItems);
    template <typename Pick>
    auto lookup(const QString& title, Pick pick) const;
    template <typename R>
    void setRecord(std::shared_ptr<R>& slot, std::shared_ptr<R> value, const char* name);
    void setRect(std::shared_ptr<WindowRect>& slot, const std::shared_ptr<WindowRect>& value, const char* name);
    void setBool(std::atomic<bool>& field, bool value, const char* name);
    void setInt(std::atomic<int>& field, int value, const char* name);
    void setText(tv::GuardedText& field, const QString& value, const char* name);

    // Records and the list: swapped under m_recordLock.
    mutable std::mutex m_recordLock;
    std::shared_ptr<TimingFilesList> m_Timing_Files;
    std::shared_ptr<PromptSettings> m_Prompt1;
    std::shared_ptr<PromptSettings> m_Prompt2;
    std::shared_ptr<WindowRect> m_WndRect;
    std::shared_ptr<WindowRect> m_WndExRect;
    std::shared_ptr<FontData> m_WndShowFont;
    std::shared_ptr<FontData> m_PageInfoFont;

    std::atomic<int> m_Timing_Duration{480};
    std::atomic<bool> m_Timing_Down{true};
    std::atomic<bool> m_bTiming_OnePage{false};
    std::atomic<bool> m_HideWndWhenNoDocOpen{false};
    std::atomic<bool> m_ShowMachineTime{false};
    std::atomic<bool> m_HideWhenZero{true};
    std::atomic<bool> m_HideBeforePrompt{false};
    std::atomic<bool> m_NotShowPageTipInZeroTime{true};
    std::atomic<bool> m_PauseSilently{false};
    std::atomic<int> m_NotQuitTimingSec{0};
    std::atomic<bool> m_ExitPresentationWhenTimingUp{false};
    std::atomic<bool> m_BlackScreenWhenTimingUp{false};
    std::atomic<bool> m_BlinkPromptWhenTimingUp{false};
    std::atomic<bool> m_BlinkWndTimingUp{false};
    std::atomic<bool> m_BlinkTextTimingUp{true};
    std::atomic<bool> m_PlayEndMusicWhenTimingUp{false};
    tv::GuardedText m_EndMusicMusicFile{QStringLiteral("")};
    std::atomic<bool> m_ShowExClockWnd{true};
    tv::GuardedText m_WndForeColor{QStringLiteral("#FAFCFF")};
    tv::GuardedText m_WndBackColor{QStringLiteral("#1A365D")};
    tv::GuardedText m_AlertForeColor{QStringLiteral("#FFF5F5")};
    tv::GuardedText m_AlertBackColor{QStringLiteral("#C0392B")};
    tv::GuardedText m_BlinkBackColor{QStringLiteral("#FF9500")};
    std::atomic<int> m_BlinkShowMS{500};
    std::atomic<int> m_BlinkHideMS{500};
    std::atomic<bool> m_FixedFont{false};
    std::atomic<bool> m_FixedWnd{true};
    std::atomic<int> m_bgOpacity{80};
    std::atomic<int> m_BlinkStyle{0};
    std::atomic<int> m_fgOpacity{100};
    tv::GuardedText m_OverTimePrefix{QStringLiteral("-")};
    std::atomic<bool> m_BackgroundTransparent{false};
    std::atomic<int> m_WndShape{2};
    std::atomic<int> m_PageShowStyle{0};
    std::atomic<int> m_PageInfoWidth{60};
    std::atomic<int> m_PageInfoHeight{20};
    std::atomic<int> m_PageShowWhere{0};
    std::atomic<bool> m_EnablePageInfo{false};
    std::atomic<int> m_PlayEndMusicSeconds{0};
    std::atomic<bool> m_EnabelManualCtrol{false};
    std::atomic<bool> m_cleanManualCtrol{false};
    std::atomic<bool> m_EnableManualStartStop{false};
    tv::GuardedText m_StartStopKey{QStringLiteral("F2")};
    std::atomic<bool> m_EnablePauseToggle{true};
    tv::GuardedText m_ToggleKey{QStringLiteral("F3")};
    std::atomic<bool> m_EnableReset{true};
    tv::GuardedText m_ResetKey{QStringLiteral("F4")};
    std::atomic<bool> m_EnableIntoMenu{false};
    tv::GuardedText m_NetIP{QStringLiteral("127.0.0.1")};
    std::atomic<int> m_NetPort{58717};
    std::atomic<bool> m_UseVitualNet{false};
    std::atomic<bool> m_AutoRunWebServer{false};
    std::atomic<bool> m_AddinState{false};
    tv::GuardedText m_LanguageSel{QStringLiteral("")};
    tv::GuardedText m_PPTAppSel{QStringLiteral("System-defined default")};
    std::atomic<bool> m_ShowIntroWnd{true};
    std::atomic<int> m_HelpImprove{-1};  // -1 null, 0 false, 1 true
};
