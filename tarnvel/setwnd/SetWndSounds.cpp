// The prompt and end sounds: three lists of the built-in sounds plus one custom entry,
// Browse for a file of one's own, and Test through the engine's music player.

#include "setwnd/SetWnd.h"

#include "base/CommonFuns.h"
#include "base/Localizer.h"
#include "base/Log.h"
#include "base/Ui.h"
#include "controls/MessageBox.h"
#include "settings/Config.h"
#include "settings/PromptSettings.h"
#include "setwnd/CultureOrder.h"
#include "timing/music/MusicPlayer.h"

#include <QComboBox>
#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QFutureWatcher>
#include <QPointer>
#include <QPushButton>

#include <array>
#include <functional>

namespace {

QString builtInPrefix() { return Localizer::Instance()["Built-inSound_SetWnd"]; }
QString customPrefix() { return Localizer::Instance()["CustomSound_SetWnd"]; }

// One of the three sound rows: its widgets and its two settings.
struct SoundRowRef {
    QComboBox* list;
    QPushButton* browse;
    QPushButton* test;
    std::function<QString()> value;
    std::function<void(const QString&)> setValue;
    std::function<int()> seconds;
};

std::array<SoundRowRef, 3> soundRows(SetWnd* w) {
    Config* c = w->MWConfig();
    return {{
        {w->Prompt1_MusicF, w->Prompt1_MusicB, w->Prompt1_MusicT, [c] { return c->Prompt1()->MusicFile(); },
         [c](const QString& v) { c->Prompt1()->setMusicFile(v); }, [c] { return c->Prompt1()->PlayMusicSecond(); }},
        {w->Prompt2_MusicF, w->Prompt2_MusicB, w->Prompt2_MusicT, [c] { return c->Prompt2()->MusicFile(); },
         [c](const QString& v) { c->Prompt2()->setMusicFile(v); }, [c] { return c->Prompt2()->PlayMusicSecond(); }},
        {w->End_MusicF, w->End_MusicB, w->End_MusicT, [c] { return c->EndMusicMusicFile(); },
         [c](const QString& v) { c->setEndMusicMusicFile(v); }, [c] { return c->PlayEndMusicSeconds(); }},
    }};
}

// The row a sender belongs to, by the sender's name; none for another sender.
const SoundRowRef* rowOf(const std::array<SoundRowRef, 3>& rows, const QObject* sender) {
    if (!sender) return nullptr;
    const QString name = sender->objectName();
    for (const SoundRowRef& r : rows)
        for (const QObject* o : {static_cast<const QObject*>(r.list), static_cast<const QObject*>(r.browse),
                                 static_cast<const QObject*>(r.test)})
            if (o && o->objectName() == name) return &r;
    return nullptr;
}

// The built-in sounds' file names in reading order.
QStringList builtInSoundNames() {
    QStringList names = QDir(QStringLiteral(":/Assets/Sounds")).entryList(QDir::Files);
    tv::setwnd::sortByCulture(names);
    return names;
}

// The custom entry for a setting value: the prefix alone for a built-in name (or no value).
QString customEntry(const QString& value, const QStringList& builtIn) {
    return builtIn.contains(value) ? customPrefix() : customPrefix() + value;
}

// The entry that shows a setting value: the last one containing it (the custom entry for an
// empty value), else the first.
int selectionIndex(const QComboBox* list, const QString& value) {
    if (list->count() == 0) return -1;
    for (int i = list->count() - 1; i >= 0; --i)
        if (list->itemText(i).contains(value)) return list->itemText(i).isEmpty() ? 0 : i;
    return 0;
}

// Chosen entry to setting: an entry with neither prefix changes nothing.
void writeSelection(const SoundRowRef& row, const QString& entry) {
    const QString c = customPrefix(), b = builtInPrefix();
    if (entry.startsWith(c)) row.setValue(entry.mid(c.size()));
    else if (entry.startsWith(b)) row.setValue(entry.mid(b.size()));
}

// True while the window itself selects entries to show the settings: such a selection is
// shown, not chosen, so it writes nothing back.
bool g_showingSettings = false;

void showSelection(const SoundRowRef& row) {
    const bool was = g_showingSettings;
    g_showingSettings = true;
    row.list->setCurrentIndex(selectionIndex(row.list, row.value()));
    g_showingSettings = was;
}

// One sound test at a time; a click during a test (a fade-out takes 600 ms) waits for its
// turn without holding the UI thread.
struct SoundTestGate {
    bool busy = false;
    QList<QPointer<QPushButton>> waiting;
};
SoundTestGate& gate() {
    static SoundTestGate g;
    return g;
}

template <typename T>
void logFailure(QFuture<T> future, const QString& caller) {
    future.onFailed([caller](const std::exception& ex) { Log::Error(QStringLiteral("[%1]").arg(caller), ex); });
}

}  // namespace

void SetWnd::LoadSoundFiles() {
    const auto rows = soundRows(this);
    {
        // filling selects entries on its way: shown, not chosen
        const bool was = g_showingSettings;
        g_showingSettings = true;
        for (const SoundRowRef& r : rows) r.list->clear();
        try {
            const QStringList names = builtInSoundNames();
            const QString b = builtInPrefix();
            for (const QString& name : names)
                for (const SoundRowRef& r : rows) r.list->addItem(b + name);
            for (const SoundRowRef& r : rows) r.list->addItem(customEntry(r.value(), names));
        } catch (const std::exception& ex) {
            Log::Error(QStringLiteral("加载音效文件失败: ") + QString::fromUtf8(ex.what()));
            for (const SoundRowRef& r : rows) r.list->addItem(customPrefix() + r.value());
        }
        g_showingSettings = was;
    }
    for (const SoundRowRef& r : rows) showSelection(r);
}

void SetWnd::OnStaticLocalizerPropertyChanged(const QString& name) {
    if (name != QLatin1String("Item") && name != QLatin1String("Item[]")) return;
    LoadSoundFiles();
}

void SetWnd::syncSoundSelections() {
    const QStringList names = builtInSoundNames();
    for (const SoundRowRef& r : soundRows(this)) {
        if (r.list->count() == 0) continue;
        // a value changed elsewhere (import, reset, the remote page) has no entry yet: the
        // custom entry is brought up to date, so the list never shows another sound
        const QString custom = customEntry(r.value(), names);
        if (r.list->itemText(r.list->count() - 1) != custom) r.list->setItemText(r.list->count() - 1, custom);
        showSelection(r);
    }
}

void SetWnd::SoundFileSelChanged(QComboBox* sender) {
    const auto rows = soundRows(this);
    const SoundRowRef* row = rowOf(rows, sender);
    if (!row || sender->currentIndex() < 0) return;
    const QString entry = sender->currentText();
    if (!g_showingSettings) writeSelection(*row, entry);
    if (entry.startsWith(builtInPrefix())) row->browse->setEnabled(false);
    else if (entry.startsWith(customPrefix())) row->browse->setEnabled(true);
}

void SetWnd::ChoseMusicFile(QPushButton* sender) {
    const auto rows = soundRows(this);
    const SoundRowRef* row = rowOf(rows, sender);
    try {
        QWidget* top = window();
        if (!top) return;
        QFileDialog picker(top, QStringLiteral("Chose a Music File"));
        picker.setObjectName(QStringLiteral("ChoseMusicFileDialog"));
        picker.setFileMode(QFileDialog::ExistingFile);
        picker.setNameFilter(QStringLiteral("Music file (*.mp3 *.wav)"));
        if (picker.exec() != QDialog::Accepted || picker.selectedFiles().isEmpty()) return;
        const QString path = picker.selectedFiles().constFirst();
        if (!row) return;
        row->setValue(path);
        QComboBox* list = row->list;
        {
            const bool was = g_showingSettings;
            g_showingSettings = true;
            if (list->count() > 0) list->removeItem(list->count() - 1);
            list->addItem(customPrefix() + path);
            g_showingSettings = was;
        }
        QPointer<QComboBox> target(list);
        ui::post([target] {
            if (target) target->setCurrentIndex(target->count() - 1);
        });
    } catch (const std::exception& ex) {
        Log::Information(QStringLiteral("[SetWnd.ChoseMusicFile]未知错误: ") + QString::fromUtf8(ex.what()));
    }
}

void SetWnd::TestMusic(QPushButton* sender) {
    SoundTestGate& g = gate();
    if (g.busy) {
        g.waiting.append(sender);
        return;
    }
    g.busy = true;
    QPointer<SetWnd> self(this);
    auto release = [self] {
        SoundTestGate& g = gate();
        g.busy = false;
        while (!g.waiting.isEmpty()) {
            QPointer<QPushButton> next = g.waiting.takeFirst();
            if (!next) continue;
            ui::post([self, next] {
                if (self && next) self->TestMusic(next);
            });
            return;
        }
    };
    // The gate is held until the player has done what was asked: a fade-out ends playing,
    // a fade-in has begun it, so the next click sees the sound that this one left.
    auto releaseAfter = [this, release](const QFuture<void>& future) {
        auto* watcher = new QFutureWatcher<void>(this);
        connect(watcher, &QFutureWatcher<void>::finished, this, [watcher, release] {
            watcher->deleteLater();
            release();
        });
        logFailure(future, QStringLiteral("TestMusic"));
        watcher->setFuture(future);
    };

    try {
        if (MusicPlayer::IsPlaying()) return releaseAfter(MusicPlayer::StopAsync(600));
        const auto rows = soundRows(this);
        const SoundRowRef* row = rowOf(rows, sender);
        if (!row || row->test != sender) return release();
        const QString value = row->value();
        const int seconds = row->seconds();
        if (value.isEmpty()) return release();

        QString path;
        if (QFileInfo::exists(value)) path = value;
        else if (builtInSoundNames().contains(value)) path = commonFuns::GetPhysicalPathFromResource(value);
        const QFileInfo file(path);
        if (path.isEmpty() || !file.isFile() || !file.isReadable()) {
            // told now, not found out during the show
            MessageBox::ShowModalAsync(Localizer::Instance()["PathOrSourceNotFound_SetWndStr"], 2);
            return release();
        }
        return releaseAfter(MusicPlayer::PlayAsync(path, 500, seconds));
    } catch (const std::exception& ex) {
        Log::Error(QStringLiteral("[TestMusic]"), ex);
    }
    release();
}

void SetWnd::TabSelectionChanged(int) {
    try {
        if (MusicPlayer::IsPlaying()) logFailure(MusicPlayer::StopAsync(600), QStringLiteral("TabSelectionChanged"));
    } catch (const std::exception& ex) {
        Log::Error(QStringLiteral("[TabSelectionChanged]"), ex);
    }
}
