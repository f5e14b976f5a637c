#pragma once
// The root settings record: every global setting, the nested records and the
// per-document timing list, with change notification and the per-document lookups.

#include "settings/FontData.h"
#include "settings/PromptSettings.h"
#include "settings/SettingsTable.h"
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
    TV_RECORD_SUPPORT(TV_CONFIG_SETTINGS)

public:
    Config();
    ~Config() override;

    // Guards every change of the contents of Timing_Files (recursive).
    mutable std::recursive_mutex Timing_FilesLock;

    // One getter and one setter per row of TV_CONFIG_SETTINGS (SettingsTable.h). Rules of
    // the hand-written ones:
    // - Timing_Files: never null (a null list is replaced by a new empty one).
    // - NotQuitTimingSec: a negative value is stored as 0.
    // - Prompt1, Prompt2, WndShowFont, PageInfoFont: a null stores a new default record.
    // - ExitPresentationWhenTimingUp / BlackScreenWhenTimingUp: setting one to true first
    //   clears the other.
    // - WndRect: minimum width and height 30, applied to the rectangle when set and when
    //   read; WndExRect: the same minimum, applied when set only. A null rectangle throws
    //   std::invalid_argument before anything changes.
    // - bgOpacity / fgOpacity: clamped to 0..100 and never both 0 (the other becomes 10 first).
    // - AddinState: run-time state; written as false to every saved file.
    // - LanguageSel: an empty stored text is replaced (silently) by the code derived from
    //   the UI culture. PPTAppSel: an empty stored text becomes "System-defined default".
    // - HelpImprove: not copied by CopyTo.
    TV_CONFIG_SETTINGS(TV_SETTING_ACCESSORS)

    // Per-document lookups: the first entry of Timing_Files whose FileTitle matches the
    // document title wins, else the global value.
    int getTiming_Duration(const QString& title) const;
    bool getTiming_Dir(const QString& title) const;
    bool getTiming_OnPage(const QString& title) const;
    bool getTiming_OnePage(const QString& title) const { return getTiming_OnPage(title); }
    // The entry those lookups use for the title, or none: the first entry whose FileTitle
    // names the same document (sameDocument). Works on a copy of the list: a caller that
    // also changes the list holds Timing_FilesLock around both.
    TimingFilesCfgPtr findTimingFile(const QString& title) const;
    // Whether an entry's FileTitle and a document title name the same document; the one
    // rule of the lookups and of the timing list's refusal of a document already listed.
    // Equal texts match. Otherwise the file names (after the last folder separator) are
    // compared, each without its ending where that is a document ending (documentSuffixes,
    // any case): when both have one the file names must be equal, else the names without
    // it ("Talk.pptx" and "Talk", "review.v2.odp" and "review.v2"; not "Talk.pptx" and
    // "Talk.key", nor "talk" and "talk extra"). A dot elsewhere is part of the name.
    // Ordinal and case-sensitive; an empty text matches nothing. Symmetric.
    static bool sameDocument(const QString& fileTitle, const QString& title);
    // The endings, in lower case without the dot, of the documents the program times, lists
    // and opens from the phone: the presentation formats (with PowerPoint's templates), then
    // "pdf". The one answer to "is this a presentation or PDF file". PowerPoint's add-in
    // files (.ppa, .ppam) are no presentations: neither timed nor opened from the phone.
    static const QStringList& documentSuffixes();
    // Whether the text after a file name's last dot is one of those endings, in any case.
    static bool hasDocumentEnding(const QString& fileName);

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
    void copyListTo(Config& target) const;
    template <typename Pick>
    auto lookup(const QString& title, Pick pick) const;
    void tvChanged(const char* name) { OnPropertyChanged(QString::fromLatin1(name)); }
    // Records and the list: read and swapped under m_recordLock.
    template <typename R>
    std::shared_ptr<R> tvGet(const std::shared_ptr<R>& slot) const {
        std::lock_guard lock(m_recordLock);
        return slot;
    }
    template <typename R, typename Default>
    void tvAssign(std::shared_ptr<R>& slot, const std::shared_ptr<R>& value, const tv::Rule&, Default def,
                  const char* name) {
        setRecord(slot, value ? value : def(), name);
    }
    template <typename R>
    void setRecord(std::shared_ptr<R>& slot, std::shared_ptr<R> value, const char* name);
    void setRect(std::shared_ptr<WindowRect>& slot, const std::shared_ptr<WindowRect>& value, const char* name);

    mutable std::mutex m_recordLock;
    TV_CONFIG_SETTINGS(TV_SETTING_SLOT)
};
