// The settings window's option lists, the two radio-button mirrors, the interface-language
// switch and the colour-scheme list.

#include "setwnd/SetWnd.h"

#include "base/Localizer.h"
#include "base/Log.h"
#include "base/Ui.h"
#include "controls/WindowRegistry.h"
#include "settings/ColorScheme.h"
#include "settings/Config.h"
#include "setwnd/Binding.h"
#include "setwnd/Converters.h"
#include "setwnd/Templates.h"
#include "timing/PPTAppDetector.h"

#include <QComboBox>
#include <QPointer>
#include <QPushButton>
#include <QRadioButton>
#include <QSignalBlocker>

namespace {

// The text under the key is cut at each '|', so an entry's place in the text is its row in the
// list: "a|b|c" gives rows 0, 1 and 2. Empty parts are kept, so an empty text gives one blank
// entry, not an empty list.
QStringList tableList(const char* key) { return Localizer::Instance()[key].split(QLatin1Char('|')); }

// Holds the one generator behind a reference, so that setRemotePageGenerator can swap it and
// ChangeLanguage calls the current one. Until it is swapped, a call only writes a log line.
std::function<void()>& remotePageGenerator() {
    static std::function<void()> generate = [] {
        Log::Information(QStringLiteral("GenerateRemoteHtmlWithLanSel: the remote page is not generated in this build"));
    };
    return generate;
}

}  // namespace

// Hands back the generator that was set before, so a caller can replace it for a while and then
// restore it. An empty function is allowed: ChangeLanguage tests for one before calling.
std::function<void()> SetWnd::setRemotePageGenerator(std::function<void()> generate) {
    std::function<void()> previous = std::move(remotePageGenerator());
    remotePageGenerator() = std::move(generate);
    return previous;
}

// Fixed entries, not taken from the language table; the second is an empty string, which gives no
// prefix.
QStringList SetWnd::OverTimePrefixOptions() { return {QStringLiteral("-"), QString()}; }
QStringList SetWnd::WndShapeOptions() { return tableList("WndShapeOptions_SetWnd"); }
QStringList SetWnd::BlinkStyles() { return tableList("BlinkStyles_SetWnd"); }
QStringList SetWnd::pageShowOptions() { return tableList("pageShowOptions_SetWnd"); }
QStringList SetWnd::pageShowWhere() { return tableList("pageShowWhere_SetWnd"); }

QStringList SetWnd::controlsKey() {
    QStringList keys;
    for (int i = 1; i <= 12; ++i) keys << QStringLiteral("F%1").arg(i);
    return keys;
}

QStringList SetWnd::LanguagesOptions() { return LanguageConverter::Options(); }
QStringList SetWnd::PPTAppOptions() { return PPTAppDetector::GetAvailablePPTApps(); }

// The radio pair has no state of its own. It mirrors one bool of the config, where true means
// FullManual, and the setter below maps it back the same way.
CleanMode SetWnd::cleanManualMode() const {
    return m_config->cleanManualCtrol() ? CleanMode::FullManual : CleanMode::SemiManual;
}
void SetWnd::setcleanManualMode(CleanMode mode) { m_config->setcleanManualCtrol(mode == CleanMode::FullManual); }
TimingDir SetWnd::timingDirMode() const { return m_config->Timing_Down() ? TimingDir::Down : TimingDir::up; }
void SetWnd::settimingDirMode(TimingDir dir) { m_config->setTiming_Down(dir == TimingDir::Down); }

// The sender's tag only tells which pair was touched, by its enum type. The value is read from one
// fixed button of that pair, so the outcome is the same whichever of the two sent the signal: with
// rbFullManual unchecked, false is stored. A missing button also counts as false, and a tag of
// another type changes nothing.
void SetWnd::RadioButton_Checked(QRadioButton* sender) {
    if (!sender) return;
    const QVariant tag = sender->property("tag");
    if (tag.metaType() == QMetaType::fromType<CleanMode>())
        m_config->setcleanManualCtrol(rbFullManual && rbFullManual->isChecked());
    else if (tag.metaType() == QMetaType::fromType<TimingDir>())
        m_config->setTiming_Down(rbTimingDirDown && rbTimingDirDown->isChecked());
}

// The language is loaded first because the caption, the lists and the remote page that follow are
// built from its texts.
void SetWnd::ChangeLanguage() {
    try {
        Localizer::Instance().LoadLanguage(m_config->LanguageSel());
        // the caption's binding does not convert again by itself
        if (auto* check = qobject_cast<tv::ColorButton*>(PluginCheckBTN))
            check->setCaption(AddinInfoConverter::Convert(m_config->AddinState()).toString());
        updateComboList();
        if (remotePageGenerator()) remotePageGenerator()();
    } catch (const std::exception& ex) {
        // Reached by a std::exception from any step above, not just from loading. The steps after
        // the failing one are skipped. A second failure is only logged, so neither of them leaves
        // this method.
        Log::Error(QStringLiteral("ChangeLanguage failed; English is loaded instead"), ex);
        try {
            Localizer::Instance().LoadLanguage(QStringLiteral("en-US"));
        } catch (const std::exception& inner) {
            Log::Error(QStringLiteral("Loading English failed"), inner);
        }
    }
}

// Only a change of the indexed texts matters here; other property names are ignored. The lists are
// refilled before the notifications go out, so a listener finds the new entries in place.
void SetWnd::OnLocalizerPropertyChanged(const QString& name) {
    if (name != QLatin1String("Item") && name != QLatin1String("Item[]")) return;
    refillOptionLists();
    OnPropertyChanged(QStringLiteral("WndShapeOptions"));
    OnPropertyChanged(QStringLiteral("pageShowOptions"));
    OnPropertyChanged(QStringLiteral("pageShowWhere"));
    OnPropertyChanged(QStringLiteral("BlinkStyles"));
}

void SetWnd::refillOptionLists() {
    // filled with signals blocked: a refill selects nothing and writes nothing; each list
    // then shows its setting again
    tv::SettingsBinder::fill(WndShapeOptionsComboBox, WndShapeOptions());
    tv::SettingsBinder::fill(BlinkStyleComboBox, BlinkStyles());
    tv::SettingsBinder::fill(pageShowOptionsComboBox, pageShowOptions());
    tv::SettingsBinder::fill(pageShowWhereComboBox, pageShowWhere());
}

// Rebuilds the box from the new schemes and leaves the choice of the row to updateColorSchemeName.
void SetWnd::OnColorSchemeStaticPropertyChanged(const QString& name) {
    if (name != QLatin1String("DefaultSchemes")) return;
    OnPropertyChanged(QStringLiteral("ColorSchemes"));
    {
        QStringList names;
        for (const ColorScheme& s : *ColorScheme::DefaultSchemes()) names << s.Name();
        // Filling an empty combo box makes Qt select its first row. Unblocked, that signal could
        // reach ColorSchemeSelChanged and overwrite the user's colours; the -1 below takes the
        // selection back.
        QSignalBlocker block(ColorSchemeSel);
        ColorSchemeSel->clear();
        ColorSchemeSel->addItems(names);
        ColorSchemeSel->setCurrentIndex(-1);
    }
    updateColorSchemeName();
}

// Selects the scheme that matches the configured colours. The work goes through ui::post, and the
// QPointer turns null if the window is destroyed before it runs.
void SetWnd::updateColorSchemeName() {
    QPointer<SetWnd> self(this);
    ui::post([self] {
        if (!self || !self->ColorSchemeSel) return;
        Config* c = self->m_config;
        // An empty box is filled here first, since an index cannot be selected in a box without
        // rows.
        if (self->ColorSchemeSel->count() == 0) {
            QStringList names;
            for (const ColorScheme& s : *ColorScheme::DefaultSchemes()) names << s.Name();
            QSignalBlocker block(self->ColorSchemeSel);
            self->ColorSchemeSel->addItems(names);
        }
        // The row is worked out from the five colours, not from a stored scheme name. The order of
        // the arguments matters: background comes before foreground in both pairs.
        const int index = ColorScheme::GetSelIndex(c->WndBackColor(), c->WndForeColor(), c->AlertBackColor(),
                                                   c->AlertForeColor(), c->BlinkBackColor());
        // shown, not chosen: selecting here must not copy a scheme over the colours
        QSignalBlocker block(self->ColorSchemeSel);
        self->ColorSchemeSel->setCurrentIndex(index);
    });
}

void SetWnd::updateComboList() {
    updateColorSchemeName();
    QPointer<SetWnd> self(this);
    ui::post([self] {
        if (!self) return;
        // These boxes read their setting again through their binding; a box that has no link is
        // passed over.
        for (QComboBox* list : {self->pageShowWhereComboBox, self->WndShapeOptionsComboBox, self->BlinkStyleComboBox})
            if (tv::BindingLink* link = tv::BindingLink::of(list)) link->refresh();
        self->syncSoundSelections();
    });
}

// Copies the chosen scheme's five colours into the config. The row is used directly as a position
// in DefaultSchemes, so the box must be filled in that same order. With four schemes, rows 0 to 3
// are accepted, while -1 (nothing selected) and 4 return without a change.
void SetWnd::ColorSchemeSelChanged() {
    const int index = ColorSchemeSel->currentIndex();
    const auto schemes = ColorScheme::DefaultSchemes();
    if (index < 0 || index >= schemes->size()) return;
    // The custom entry is recognised by name, as the last of GetColorSchemeNames, so both lists
    // must spell it alike.
    const ColorScheme& scheme = schemes->at(index);
    // the custom entry keeps the colours as they are
    if (scheme.Name() == ColorScheme::GetColorSchemeNames().constLast()) return;
    m_config->setWndForeColor(scheme.WndForeColor());
    m_config->setWndBackColor(scheme.WndBackColor());
    m_config->setAlertForeColor(scheme.AlertForeColor());
    m_config->setAlertBackColor(scheme.AlertBackColor());
    m_config->setBlinkBackColor(scheme.BlinkBackColor());
}

void SetWnd::ShowIntroWnd() { tv::windows::openWindow(QStringLiteral("GuideWindow")); }

void SetWnd::PageIDEnableChange() {}
