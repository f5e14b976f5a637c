// The per-document timing list of the Duration tab: Add, Modify, Delete and Open, and the
// grid's selection. They edit the running settings in place; OK commits them.

#include "setwnd/SetWnd.h"

#include "base/Localizer.h"
#include "base/Log.h"
#include "base/Ui.h"
#include "settings/Config.h"
#include "settings/JsonTypes.h"
#include "settings/TQJsonContext.h"
#include "settings/TimingFilesCfg.h"
#include "setwnd/SetWndServices.h"
#include "setwnd/Templates.h"

#include <QFileInfo>
#include <QItemSelectionModel>
#include <QLocale>
#include <QPushButton>
#include <QTableView>

#include <algorithm>
#include <mutex>

namespace {

// The picker offers the documents the program times: the presentation types, then PDF.
QStringList documentFilters() {
    // pdf is left out of the first pattern because it has a filter of its own below. With the
    // suffixes ppt, pptx and pdf the first filter reads "Presentation Files (*.ppt *.pptx)".
    QStringList patterns;
    for (const QString& s : Config::documentSuffixes())
        if (s != QLatin1String("pdf")) patterns << QStringLiteral("*.") + s;
    return {QStringLiteral("Presentation Files (%1)").arg(patterns.join(QLatin1Char(' '))),
            QStringLiteral("PDF Files (*.pdf)")};
}

// Surrounding blanks and letter case don't matter, so " true" is true. Other text, such as "1" or
// "", gives none instead of false, which lets parseTimingResult tell a malformed flag from a real
// False.
std::optional<bool> parseBool(const QString& text) {
    const QString t = text.trimmed();
    if (t.compare(QLatin1String("True"), Qt::CaseInsensitive) == 0) return true;
    if (t.compare(QLatin1String("False"), Qt::CaseInsensitive) == 0) return false;
    return std::nullopt;
}

// A null owner is allowed: the box then belongs to the active window. Which button closed it is
// dropped, so this suits plain notices and not questions.
void showMessage(QWidget* owner, const QString& key, MessageBoxButtonSet buttons) {
    auto& s = tv::setWndServices();
    if (s.messageBox) s.messageBox(owner, Localizer::Instance()[key], buttons);
}

}  // namespace

// Reads the dialog's answer: names, seconds, count-down flag and per-slide flag, joined by "|".
// "a.pptx\nb.pdf\n|300|True|False" gives the names a.pptx and b.pdf, 300 seconds, counting down,
// not per slide. None and "" (the dialog was dismissed) yield none and leave error untouched.
std::optional<SetWnd::TimingResult> SetWnd::parseTimingResult(const std::optional<QString>& text, QString* error) {
    if (!text || text->isEmpty()) return std::nullopt;
    // Empty fields are dropped before the count, so "|300|True|False", with all names deleted, has
    // three pieces and counts as no result, without an error.
    const QStringList pieces = text->split(QLatin1Char('|'), Qt::SkipEmptyParts);
    if (pieces.size() != 4) return std::nullopt;
    TimingResult r;
    bool ok = false;
    // Read by the default locale's rules, group separators included: under an English locale
    // "1,200" is 1200.
    r.seconds = QLocale().toInt(pieces[1].trimmed(), &ok);
    const auto down = parseBool(pieces[2]);
    const auto onePage = parseBool(pieces[3]);
    // error is set here alone: four fields came back but one can't be read. A caller that passes
    // error can thus tell this from a cancelled dialog.
    if (!ok || !down || !onePage) {
        if (error) *error = QStringLiteral("malformed timing result: ") + *text;
        return std::nullopt;
    }
    r.countDown = *down;
    r.perSlide = *onePage;
    r.names = pieces[0].split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    return r;
}

bool SetWnd::isOpenableDocument(const QString& path) {
    // the path comes from the settings file, imports and hand edits: only a document of a
    // kind the picker offers, where it says it is
    const QFileInfo info(path);
    // A relative path is refused because it would be resolved against the working folder, not
    // against where the document was picked.
    if (path.isEmpty() || !info.isAbsolute() || !info.exists() || !info.isFile()) return false;
    return Config::hasDocumentEnding(info.fileName());
}

// The whole name must match, apart from case, so "kingsoft wps" never picks the Global entry. An
// unknown choice gives an empty id, on which OnTiming_Files_Open falls back to the default
// application.
QString SetWnd::PPTAppBundleId(const QString& choice) {
    static const std::pair<const char*, const char*> ids[] = {
        {"Microsoft PowerPoint", "com.Microsoft.Powerpoint"},
        {"Kingsoft WPS", "com.kingsoft.wpsoffice.mac"},
        {"Kingsoft WPS Global", "com.kingsoft.wpsoffice.mac.global"}};
    for (const auto& [name, id] : ids)
        if (choice.compare(QLatin1String(name), Qt::CaseInsensitive) == 0) return QString::fromLatin1(id);
    return QString();
}

QList<TimingFilesCfgPtr> SetWnd::selectedTimingFiles() const {
    QList<TimingFilesCfgPtr> out;
    if (!Timing_FilesGrid || !Timing_FilesGrid->selectionModel()) return out;
    QModelIndexList rows = Timing_FilesGrid->selectionModel()->selectedRows();
    // The selection model doesn't promise rows in list order. Sorting makes first() the topmost
    // selected row, which both the Open button's state and Open itself rely on.
    std::sort(rows.begin(), rows.end(), [](const QModelIndex& a, const QModelIndex& b) { return a.row() < b.row(); });
    for (const QModelIndex& i : rows)
        if (TimingFilesCfgPtr e = m_timingFilesModel->entryAt(i.row())) out << e;
    return out;
}

void SetWnd::selectTimingFilesRow(int row) {
    if (!Timing_FilesGrid) return;
    // the list changed on this thread just now: read it before selecting
    m_timingFilesModel->refresh();
    // Add passes count() - 1, which is -1 for an empty list; that ends here.
    if (row < 0 || row >= m_timingFilesModel->rowCount()) return;
    Timing_FilesGrid->selectRow(row);
}

void SetWnd::OnTiming_Files_SelectionChanged() {
    const auto selected = selectedTimingFiles();
    // With nothing selected the button keeps its last state; Open answers an empty selection with
    // a message.
    if (selected.isEmpty() || !OnTiming_Files_Open_BTN) return;
    OnTiming_Files_Open_BTN->setEnabled(!selected.first()->DocPath().isEmpty());
}

void SetWnd::Timing_FilesGrid_DoubleTapped() {
    if (!selectedTimingFiles().isEmpty()) OnTiming_Files_Modi();
}

void SetWnd::OnTiming_Files_Add() {
    auto& s = tv::setWndServices();
    Config& c = *m_config;
    try {
        const QStringList picked = s.pickFiles ? s.pickFiles(this, QStringLiteral("Chose a PPT/PDF File"), documentFilters())
                                               : QStringList();
        if (picked.isEmpty()) return;
        const auto list = c.Timing_Files()->snapshot();
        QString names;
        for (const QString& path : picked) {
            // The checks below see the file name without its folder. They run over the whole pick
            // before the dialog opens, so one refused name means that nothing is added.
            const QString name = QFileInfo(path).fileName();
            // the dialog hands the names back joined by "|" and line breaks: such a name
            // would come back split or not at all
            if (name.contains(QLatin1Char('|')) || name.contains(QLatin1Char('\n')) || name.contains(QLatin1Char('\r'))) {
                showMessage(this, QStringLiteral("FileNameNotAllowed_SetWndStr"), 1);
                return;
            }
            // refused only where the lookup would take the listed entry for this document
            const bool listed = std::any_of(list.begin(), list.end(), [&name](const TimingFilesCfgPtr& e) {
                return Config::sameDocument(e->FileTitle(), name);
            });
            if (listed) {
                showMessage(this, QStringLiteral("FileAlreadyInList_SetWndStr"), 1);
                return;
            }
            names += name + QLatin1Char('\n');
        }

        // Both ways of dismissing the ownerless dialog, "" and none, parse to no result with an
        // empty error, so neither is logged.
        const auto text = s.timingDialog ? s.timingDialog(nullptr, names, c.Timing_Duration(), true, false)
                                         : std::optional<QString>();
        QString error;
        if (const auto r = parseTimingResult(text, &error)) {
            for (const QString& name : r->names) {
                auto entry = std::make_shared<TimingFilesCfg>();
                entry->setFileTitle(name);
                entry->setTiming_Duration(r->seconds);
                entry->setbTiming_Down(r->countDown);
                entry->setbTiming_OnePage(r->perSlide);
                // the path of the picked file of that name; a name typed in the dialog has none
                const auto match = std::find_if(picked.begin(), picked.end(),
                                                [&name](const QString& p) { return QFileInfo(p).fileName() == name; });
                if (match != picked.end()) entry->setDocPath(*match);
                // The entry is filled in before it joins the list, so no other thread finds it
                // half set. The lock covers the append alone and is free again before the grid is
                // refreshed.
                std::lock_guard lock(c.Timing_FilesLock);
                c.Timing_Files()->append(entry);
            }
        } else if (!error.isEmpty()) {
            Log::Information(QStringLiteral("[SetWnd.OnTiming_Files_Add]未知错误: ") + error);
        }
        // Reached after a cancelled dialog too: the last row is then selected although nothing was
        // added.
        selectTimingFilesRow(c.Timing_Files()->count() - 1);
    } catch (const std::exception& ex) {
        Log::Information(QStringLiteral("[SetWnd.OnTiming_Files_Add]未知错误: ") + QString::fromUtf8(ex.what()));
    }
}

void SetWnd::OnTiming_Files_Modi() {
    const auto selected = selectedTimingFiles();
    if (selected.isEmpty()) return;
    Config& c = *m_config;
    QString names;
    int seconds = -1;
    bool down = true, onePage = false;
    // in list order: the values of the last selected entry win
    for (const TimingFilesCfgPtr& e : c.Timing_Files()->snapshot()) {
        // Equals decides, not the pointer, so a list entry that equals a selected one counts as
        // selected.
        const bool isSelected =
            std::any_of(selected.begin(), selected.end(), [&e](const TimingFilesCfgPtr& s) { return s->Equals(*e); });
        if (!isSelected) continue;
        names += e->FileTitle() + QLatin1Char('\n');
        // With entries of 300 and 600 seconds selected, in that order, the dialog opens with 600,
        // and confirming it unchanged gives both 600.
        seconds = e->Timing_Duration();
        down = e->bTiming_Down();
        onePage = e->bTiming_OnePage();
    }
    auto& s = tv::setWndServices();
    const auto text = s.timingDialog ? s.timingDialog(this, names, seconds, down, onePage) : std::optional<QString>();
    const auto r = parseTimingResult(text);
    if (!r) return;
    // Taken afresh because the list may have changed while the dialog was open.
    const auto list = c.Timing_Files()->snapshot();
    for (const QString& name : r->names) {
        // Titles must match exactly here, unlike the sameDocument check in Add; the first match is
        // changed in place.
        const auto it = std::find_if(list.begin(), list.end(), [&name](const TimingFilesCfgPtr& e) { return e->FileTitle() == name; });
        if (it == list.end()) continue;  // a name edited in the dialog matches nothing
        (*it)->setTiming_Duration(r->seconds);
        (*it)->setbTiming_Down(r->countDown);
        (*it)->setbTiming_OnePage(r->perSlide);
    }
}

void SetWnd::OnTiming_Files_Del() {
    const auto selected = selectedTimingFiles();
    if (selected.isEmpty()) return;
    Config& c = *m_config;
    std::lock_guard lock(c.Timing_FilesLock);
    const auto list = c.Timing_Files();
    // Walking a snapshot lets remove() change the list without disturbing the loop; the lock spans
    // the whole deletion.
    for (const TimingFilesCfgPtr& e : list->snapshot()) {
        if (std::any_of(selected.begin(), selected.end(), [&e](const TimingFilesCfgPtr& s) { return s->Equals(*e); }))
            list->remove(*e);
    }
}

void SetWnd::OnTiming_Files_Open() {
    const auto selected = selectedTimingFiles();
    if (selected.isEmpty()) {
        // The box opens after this handler has returned. If the window is gone by then, self is
        // null and the message is shown without it as owner.
        QPointer<SetWnd> self(this);
        ui::post([self] { showMessage(self, QStringLiteral("PleaseSelectFirst_SetWndStr"), 2); });
        return;
    }
    // With several rows selected, the topmost document is the one opened. An entry without a path,
    // such as a name typed in the dialog, ends quietly below.
    const QString path = selected.first()->DocPath();
    if (path.isEmpty()) return;
    if (!isOpenableDocument(path)) {
        showMessage(this, QStringLiteral("PathOrSourceNotFound_SetWndStr"), 2);
        return;
    }
    auto& s = tv::setWndServices();
    // Stays false when a launcher is not set or reports failure; both lead to the frame for the
    // remote clients.
    bool started = false;
#ifdef Q_OS_MACOS
    // On macOS a known choice runs "open -b" with its bundle id and the path. The else before
    // #endif joins the default opener to this if; on other systems that call stands alone.
    if (const QString bundle = PPTAppBundleId(m_config->PPTAppSel()); !bundle.isEmpty())
        started = s.startProgram && s.startProgram(QStringLiteral("open"), {QStringLiteral("-b"), bundle, path});
    else
#endif
        started = s.openWithDefaultApp && s.openWithDefaultApp(path);
    if (!started) {
        // the system could not open it (busy, or nothing to open it with): the office
        // add-ins open it themselves
        if (s.sendFrame) s.sendFrame(TQJsonContext::Default().Serialize(CmdObj(QStringLiteral("OpenAFile"), path)));
    }
}
