#pragma once
// The settings window: six tabs of controls bound to the running settings, so an edit
// takes effect at once; OK commits, Cancel and the close button go back to the backup.
// It is created once, on the UI thread, and lives for the rest of the run: closing it
// only hides it.
//
// The code is split by subject: SetWnd.cpp (creation, frame, OK and Cancel),
// SetWndLayout*.cpp (the view and its bindings), SetWndOptions.cpp (option lists,
// language, colour schemes) and one file per group of handlers (per-document list,
// sounds, colours and fonts, archive, reset, permissions and add-ins).

#include "setwnd/SetWndModes.h"
#include "base/DirectSlots.h"

#include <QPoint>
#include <QPointer>
#include <QStringList>
#include <QWidget>

#include <atomic>
#include <functional>
#include <memory>
#include <optional>

class Config;
class NumberUD;
class QCheckBox;
class QComboBox;
class QLabel;
class QMouseEvent;
class QPushButton;
class QRadioButton;
class QSlider;
class QTabWidget;
class QTableView;
class TimePickerControl;
class TimingFilesCfg;

namespace tv {
class ColorButton;
class DialogFrame;
class SettingsBinder;
class TimingFilesModel;
class YellowTip;
}  // namespace tv

class SetWnd : public QWidget {
    Q_OBJECT
public:
    // The one settings window, created on first use. Asked on another thread before it
    // exists, it logs an error and gives none.
    static SetWnd* Instance();
    // The settings window if it has been created, else none (never creates it).
    static SetWnd* Current();
    // The one opener of the tray and the clock menu (UI thread): opened from hidden it first
    // stores a copy of the running settings as the backup that Cancel goes back to (a second
    // opening while it is shown keeps the first copy); then it places the window at `at`
    // when given, shows and activates it, and with `controlsTab` selects the Controls tab.
    static SetWnd* Open(const std::optional<QPoint>& at = std::nullopt, bool controlsTab = false);

    // The settings the window edits: always the running settings. Setting it moves the
    // live-change subscription to the new object.
    Config* MWConfig() const { return m_config; }
    void setMWConfig(Config* config);

    // Any change of MWConfig, on the thread that made it: the clock shows the edit at once
    // while no show is timed.
    void OnConfigInternalPropertyChanged(const QString& name);
    // Any change of any settings object: redraws the clock on the UI thread while the
    // window is shown.
    void OnGlobalConfigChanged();

    // --- frame and bottom row (lifecycle) ---
    // The frame's close button: the running settings go back to the backup, the window hides.
    void CloseButton_Click();
    void TitleBar_PointerPressed(QMouseEvent* e);
    void OnCancelClick();
    void OnOkClick();

    // --- option lists, language and colour schemes ---
    static QStringList OverTimePrefixOptions();
    static QStringList WndShapeOptions();
    static QStringList BlinkStyles();
    static QStringList pageShowOptions();
    static QStringList pageShowWhere();
    static QStringList controlsKey();
    static QStringList LanguagesOptions();
    static QStringList PPTAppOptions();
    // Mirrors of two settings for the radio-button pairs.
    CleanMode cleanManualMode() const;
    void setcleanManualMode(CleanMode mode);
    TimingDir timingDirMode() const;
    void settimingDirMode(TimingDir dir);
    void RadioButton_Checked(QRadioButton* sender);
    // The language row's OK: loads LanguageSel and refreshes what bindings do not.
    void ChangeLanguage();
    void OnLocalizerPropertyChanged(const QString& name);
    void OnColorSchemeStaticPropertyChanged(const QString& name);
    // Selects the scheme whose five colours the running settings have (else the custom entry).
    void updateColorSchemeName();
    // Shows the running values in the lists whose selection no binding sets.
    void updateComboList();
    void ColorSchemeSelChanged();
    void ShowIntroWnd();
    void PageIDEnableChange();

    // --- per-document timing list ---
    void OnTiming_Files_Add();
    void OnTiming_Files_Modi();
    void OnTiming_Files_Del();
    void OnTiming_Files_Open();
    void Timing_FilesGrid_DoubleTapped();
    void OnTiming_Files_SelectionChanged();
    // The timing dialog's result text: names (one a line), seconds, count down, per slide.
    struct TimingResult {
        QStringList names;
        int seconds = 0;
        bool countDown = true;
        bool perSlide = false;
    };
    // None for a missing or empty text and for one that does not split into four pieces at
    // "|"; a malformed number or flag also sets `error`.
    static std::optional<TimingResult> parseTimingResult(const std::optional<QString>& text, QString* error = nullptr);
    // An existing regular file, by absolute path, of a kind the document picker offers.
    static bool isOpenableDocument(const QString& path);
    // The application bundle of a presentation-program choice (macOS), empty for the default.
    static QString PPTAppBundleId(const QString& choice);
    // The list entries of the selected rows, in row order.
    QList<std::shared_ptr<TimingFilesCfg>> selectedTimingFiles() const;
    // Reads the list again and selects the row.
    void selectTimingFilesRow(int row);

    // --- sounds ---
    // Fills the three sound lists: the built-in sounds in reading order, then the custom entry.
    void LoadSoundFiles();
    // A language change: the lists are filled again with the new prefixes.
    void OnStaticLocalizerPropertyChanged(const QString& name);
    void SoundFileSelChanged(QComboBox* sender);
    void ChoseMusicFile(QPushButton* sender);
    void TestMusic(QPushButton* sender);
    void TabSelectionChanged(int index);
    // Shows the running sound settings in the three sound lists.
    void syncSoundSelections();

    // --- colours, fonts and the blink preview ---
    void OnWndForeColorClick();
    void OnWndBackColorClick();
    void OnWndAlertColorClick();
    void OnWndAlertBGColorClick();
    void OnWndBGBlinkColorClick();
    void SyncForeColor();
    void SyncBackColor();
    void OnPromptFontColor1Click();
    void OnPromptFontColor2Click();
    void OnSelectFont();
    void OnPageInfoFontClick();
    // Starts the blink-style preview on the clock, or stops the one that runs.
    void OnStylePreview();
    // Stops a running preview; the clock is left drawn without blink decoration.
    static void closeBlinkPreview();
    static bool blinkPreviewRunning();

    // ---- Settings archive, reset and restart (SetWndArchive.cpp) ----
    // Export: commits the settings, then packs them with the user's sounds into a ZIP file.
    void ExPort();
    // Import: adopts an archive's settings and copies its sounds into a folder the user picks.
    void ImPort();
    // Reset: after the user's OK, the default settings, the reset marker and a restart.
    void ResetConfig();
    // Starts the restart helper (it waits for this process to end, then starts the
    // program again) and ends the process at once. Throws when the helper cannot start.
    static void RestartApp();

    // ---- Permission and add-in buttons (SetWndAddins.cpp) ----
    // The buttons' pop-up notes are the widgets in their "flyout" property.
    void BClick_EnableMicrosoftPPTPri(QWidget* sender);
    void BClick_EnableMacKeyNotePri(QWidget* sender);
    void BClick_ResetPri(QWidget* sender);
    void BClick_ResetAllPri(QWidget* sender);
    void ResetAllPri_PointerEntered(QWidget* sender);
    void ResetAllPri_PointerExited(QWidget* sender);
    void BClick_SetupPPTAddin();
    void BClick_SetupWPPAddin();
    void OnPluginCheckBTNClick();

    // Hook for the remote page's regeneration after a language change (the web-root code
    // sets it; the default only logs). Returns the one it replaces.
    static std::function<void()> setRemotePageGenerator(std::function<void()> generate);
    ~SetWnd() override;

    // The outer tab control (SetTab): Duration, Behavior, Appearance, Controls, Slide Number, Other.
    QTabWidget* tabs() const { return SetTab; }

    // The window's binder (tests walk its links).
    tv::SettingsBinder& binder() const { return *m_binder; }
    tv::TimingFilesModel* timingFilesModel() const { return m_timingFilesModel; }
    tv::YellowTip* perSlideNotice() const { return m_perSlideNotice; }

    // --- named elements ---
    QTabWidget* SetTab = nullptr;
    TimePickerControl* TimePicker = nullptr;
    QRadioButton* rbTimingDirDown = nullptr;
    QCheckBox* isOnePageTiming = nullptr;
    QTableView* Timing_FilesGrid = nullptr;
    QPushButton* OnTiming_Files_Open_BTN = nullptr;
    QComboBox* Prompt1_MusicF = nullptr;
    QPushButton* Prompt1_MusicB = nullptr;
    QPushButton* Prompt1_MusicT = nullptr;
    QComboBox* Prompt2_MusicF = nullptr;
    QPushButton* Prompt2_MusicB = nullptr;
    QPushButton* Prompt2_MusicT = nullptr;
    QComboBox* End_MusicF = nullptr;
    QPushButton* End_MusicB = nullptr;
    QPushButton* End_MusicT = nullptr;
    QComboBox* ColorSchemeSel = nullptr;
    QComboBox* WndShapeOptionsComboBox = nullptr;
    QSlider* sliderBG = nullptr;
    QSlider* sliderFG = nullptr;
    QComboBox* BlinkStyleComboBox = nullptr;
    QCheckBox* ManualCtrolCheck = nullptr;
    QRadioButton* rbFullManual = nullptr;
    QCheckBox* cbStartStop = nullptr;
    QCheckBox* EnablePageInfo = nullptr;
    QWidget* PageAddinPanel_Win = nullptr;
    QPushButton* setupMicrosoftPPTAddinBTN = nullptr;
    QPushButton* setupWPSPPTAddinBTN = nullptr;
    QWidget* PageAddinPanel_Mac = nullptr;
    QPushButton* EnableMicrosoftPPTPri = nullptr;
    QPushButton* EnableMacKeyNotePri = nullptr;
    QPushButton* ResetPri = nullptr;
    QComboBox* pageShowOptionsComboBox = nullptr;
    QComboBox* pageShowWhereComboBox = nullptr;
    QPushButton* PluginCheckBTN = nullptr;
    QWidget* LanSelPanel = nullptr;
    QWidget* PPTAppSelPanel = nullptr;
    QPushButton* ResetAllPri = nullptr;

signals:
    void PropertyChanged(const QString& name);

protected:
    void closeEvent(QCloseEvent* e) override;
    void showEvent(QShowEvent* e) override;
    void hideEvent(QHideEvent* e) override;
    void moveEvent(QMoveEvent* e) override;

private:
    SetWnd();
    void OnPropertyChanged(const QString& name);

    // The view, tab by tab (SetWndLayout*.cpp).
    void buildView();
    QWidget* buildDurationTab();
    QWidget* buildBehaviorTab();
    QWidget* buildAppearanceTab();
    QWidget* buildControlsTab();
    QWidget* buildSlideNumberTab();
    QWidget* buildOtherTab();
    QWidget* buildPromptPage(int which);
    QWidget* buildEndPage();
    QWidget* buildBottomRow();
    // Fills the option lists again in the current language, keeping every selection.
    void refillOptionLists();
    // The per-slide notice is open exactly while its box is checked (and the window shown).
    void updatePerSlideNotice();

    Config* m_config = nullptr;
    // Raised on whatever thread changed the settings (remote commands: the server's).
    tv::DirectSlots m_otherThreads;
    QMetaObject::Connection m_configConnection;
    QMetaObject::Connection m_globalConnection;
    // Set while OnConfigInternalPropertyChanged runs; remote commands change settings on
    // the server's threads, so it is reached from several threads.
    std::atomic<bool> m_liveChangeGuard{false};
    std::unique_ptr<tv::SettingsBinder> m_binder;
    tv::DialogFrame* m_frame = nullptr;
    tv::TimingFilesModel* m_timingFilesModel = nullptr;
    tv::YellowTip* m_perSlideNotice = nullptr;
    QComboBox* m_overTimePrefixList = nullptr;
    QComboBox* m_languageList = nullptr;
    QComboBox* m_pptAppList = nullptr;
    QList<QComboBox*> m_keyLists;
    QList<QPointer<QWidget>> m_endActions;
};
