// The settings window's view: the tab control, the bottom row and the six tabs, with the
// bindings of every control. Handlers live in the files of their subjects.

#include "setwnd/SetWnd.h"

#include "base/Localizer.h"
#include "controls/DialogFrame.h"
#include "controls/NumberUD.h"
#include "controls/TimePickerControl.h"
#include "settings/Config.h"
#include "setwnd/Binding.h"
#include "setwnd/Converters.h"
#include "setwnd/SetWndLayoutParts.h"
#include "setwnd/Templates.h"

#include <QButtonGroup>
#include <QCheckBox>
#include <QComboBox>
#include <QFrame>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QPushButton>
#include <QRadioButton>
#include <QScreen>
#include <QSlider>
#include <QTabWidget>
#include <QTableView>
#include <QVBoxLayout>

#include <algorithm>

using namespace tv::setwnd;
using Key = Config::Key;

namespace {

// Where the per-slide notice of `size` goes (its top left corner on the screen) so that it
// covers no control and no entry of the timing list, `below` being the point just below
// its box's row: in the list's empty part under its last entry, as far right as the list
// goes; else beside the window (right or left of it at the box's row, then below or above
// it), the first place wholly on the window's screen; else, with no room anywhere, at the
// bottom of the list.
QPoint perSlideNoticePlace(const QSize& size, const QTableView* list, const QPoint& below) {
    const int gap = 6;
    const QWidget* viewport = list->viewport();
    // The viewport excludes the column header, so a notice placed inside this rectangle can't
    // cover the headings.
    const QRect view(viewport->mapToGlobal(QPoint(0, 0)), viewport->size());
    const int rows = list->model() ? list->model()->rowCount() : 0;
    // Row positions are relative to the viewport and already include scrolling. With three rows of
    // 30 pixels, unscrolled, the last starts at 60 and the entries end at 90; an empty list or a
    // missing model gives 0, so the whole area counts as free.
    const int entriesEnd = rows > 0 ? list->rowViewportPosition(rows - 1) + list->rowHeight(rows - 1) : 0;
    // right() is the last pixel inside the rectangle, hence the + 1. A view from 100 with a width
    // of 400 has right() = 499, so a notice 200 wide starts at 500 - 6 - 200 = 294. One wider than
    // the list starts at the left gap instead of running out to the left.
    const int x = std::max(view.left() + gap, view.right() + 1 - gap - size.width());
    const QRect inList(QPoint(x, view.top() + entriesEnd + gap), size);
    // The rectangle is extended by the gap so that space remains under the notice too. With
    // entries ending at 90 and a notice 60 high, the view must be at least 90 + 6 + 60 + 6 = 162
    // pixels high.
    if (view.contains(inList.adjusted(0, 0, 0, gap))) return inList.topLeft();

    const QWidget* window = list->window();
    const QRect frame = window->frameGeometry();
    // Without a screen the rectangle is empty and contains no place, so the loop finds nothing and
    // the last resort applies.
    const QRect screen = window->screen() ? window->screen()->availableGeometry() : QRect();
    // The order is the preference: right, left, below, above. frameGeometry includes the title bar
    // and borders, so the notice stays clear of those as well.
    for (const QPoint place : {QPoint(frame.right() + 1 + gap, below.y()), QPoint(frame.left() - gap - size.width(), below.y()),
                               QPoint(x, frame.bottom() + 1 + gap), QPoint(x, frame.top() - gap - size.height())})
        if (screen.contains(QRect(place, size))) return place;
    // Here the notice may cover the last entries, but it remains within reach of the list it
    // belongs to.
    return QPoint(x, view.bottom() + 1 - gap - size.height());
}

}  // namespace

// Builds the whole view into the frame's content widget. The frame, the binder and the
// configuration must exist already, since the tab builders use them without a check.
void SetWnd::buildView() {
    auto* content = m_frame->content();
    content->setAutoFillBackground(true);
    QPalette white = content->palette();
    white.setColor(QPalette::Window, Qt::white);
    content->setPalette(white);
    auto* root = new QVBoxLayout(content);
    root->setContentsMargins(4, 4, 4, 0);
    root->setSpacing(0);

    SetTab = new QTabWidget(content);
    SetTab->setObjectName(QStringLiteral("SetTab"));
    tv::keepTabHeadersInOneRow(SetTab);
    QFont headerFont = SetTab->tabBar()->font();
    headerFont.setPixelSize(14);
    SetTab->tabBar()->setFont(headerFont);
    // This call also creates isOnePageTiming, from which the loop at the end of this method
    // starts, so it has to come before that loop.
    addKeyedTab(SetTab, buildDurationTab(), QStringLiteral("DurationSettings_SetWnd"));
    addKeyedTab(SetTab, buildBehaviorTab(), QStringLiteral("BehaviorSettings_SetWnd"));
    addKeyedTab(SetTab, buildAppearanceTab(), QStringLiteral("AppearanceSettings_SetWnd"));
    addKeyedTab(SetTab, buildControlsTab(), QStringLiteral("ControlSettings_SetWnd"));
    addKeyedTab(SetTab, buildSlideNumberTab(), QStringLiteral("PageNumberDisplay_SetWnd"));
    addKeyedTab(SetTab, buildOtherTab(), QStringLiteral("Other_SetWnd"));
    // The stretch gives all spare height to the tabs; the bottom row keeps its fixed 40 pixels.
    root->addWidget(SetTab, 1);
    // The loop that follows climbs the parents of the per-slide box, so it must run after the tabs
    // have been put together. Before that the chain would end early and switching tabs would not
    // update the notice.
    root->addWidget(buildBottomRow());
    // the per-slide notice follows the switching of the tabs that hold its box
    for (QWidget* w = isOnePageTiming->parentWidget(); w; w = w->parentWidget())
        if (auto* holder = qobject_cast<QTabWidget*>(w))
            connect(holder, &QTabWidget::currentChanged, this, &SetWnd::updatePerSlideNotice);
}

QWidget* SetWnd::buildBottomRow() {
    auto* row = new QWidget;
    row->setFixedHeight(40);
    auto* h = new QHBoxLayout(row);
    h->setContentsMargins(0, 0, 0, 0);
    h->setSpacing(5);
    // The stretch comes first and takes the free width, which pushes the buttons to the right
    // edge.
    h->addStretch(1);
    // Each entry pairs a text key with its click handler, and the table's order is the order on
    // screen from left to right. A new button needs only a new entry.
    const std::pair<const char*, void (SetWnd::*)()> buttons[] = {
        {"Reset_SetWnd", &SetWnd::ResetConfig},   {"ExportConfig_SetWnd", &SetWnd::ExPort},
        {"ImportConfig_SetWnd", &SetWnd::ImPort}, {"Cancel_SetWnd", &SetWnd::OnCancelClick},
        {"OK_SetWnd", &SetWnd::OnOkClick}};
    for (const auto& [key, handler] : buttons) {
        QPushButton* b = keyedButton(QString::fromLatin1(key), row);
        b->setFixedHeight(30);
        // A minimum and not a fixed width, so a longer translation can widen the button.
        b->setMinimumWidth(70);
        connect(b, &QPushButton::clicked, this, handler);
        h->addWidget(b);
        h->addSpacing(5);
    }
    return row;
}

// Builds the first tab: default duration, direction, the per-slide box with its notice, and the
// list of timed files with its buttons. It also fills the window's members for these controls, so
// code using those members must run after it.
QWidget* SetWnd::buildDurationTab() {
    tv::SettingsBinder& bind = *m_binder;
    Config* c = m_config;
    auto* page = new QWidget;
    auto* v = new QVBoxLayout(page);
    v->setContentsMargins(10, 5, 0, 0);
    v->setSpacing(5);

    auto* first = new QHBoxLayout;
    first->setSpacing(6);
    first->addWidget(keyedLabel(QStringLiteral("DefaultDuration_SetWnd")));
    TimePicker = new TimePickerControl;
    TimePicker->setObjectName(QStringLiteral("TimePicker"));
    TimePicker->setFixedHeight(32);
    bind.seconds(TimePicker, Key::Timing_Duration);
    first->addWidget(TimePicker);

    auto* dirs = new QVBoxLayout;
    dirs->setSpacing(0);
    auto* dirGroup = new QButtonGroup(page);
    rbTimingDirDown = keyedRadio(QStringLiteral("Countdown_SetWnd"));
    rbTimingDirDown->setObjectName(QStringLiteral("rbTimingDirDown"));
    auto* rbUp = keyedRadio(QStringLiteral("Stopwatch_SetWnd"));
    // The direction goes through the window's own getter and setter instead of straight to a
    // setting. The listed name, Timing_Down, is the setting whose change makes the radio buttons
    // read the direction again.
    const tv::BindingSource dirSource{QStringLiteral("timingDirMode"), {tv::nameOf(Key::Timing_Down)},
                                      [this] { return QVariant::fromValue(timingDirMode()); },
                                      [this](const QVariant& v) { settimingDirMode(v.value<TimingDir>()); }};
    for (auto [button, value] : {std::pair{rbTimingDirDown, TimingDir::Down}, std::pair{rbUp, TimingDir::up}}) {
        dirGroup->addButton(button);
        button->setProperty("tag", QVariant::fromValue(value));
        bind.radio(button, dirSource, QVariant::fromValue(value));
        // toggled fires for the button going off as well as for the one going on, so a single
        // switch runs RadioButton_Checked twice, once with each button.
        connect(button, &QRadioButton::toggled, this, [this, button] { RadioButton_Checked(button); });
        dirs->addWidget(button);
    }
    first->addLayout(dirs);
    first->addSpacing(20);
    isOnePageTiming = keyedCheck(QStringLiteral("SinglePageTiming_SetWnd"));
    isOnePageTiming->setObjectName(QStringLiteral("isOnePageTiming"));
    bind.checked(isOnePageTiming, Key::bTiming_OnePage);
    first->addWidget(isOnePageTiming);
    first->addStretch(1);
    // The row's widgets receive the page as their parent only here, when the row joins the page's
    // layout.
    v->addLayout(first);

    // The check box owns the notice, so the notice is destroyed together with it.
    m_perSlideNotice = new tv::YellowTip(isOnePageTiming);
    tv::bindText(m_perSlideNotice, QStringLiteral("PptFeatureNotice_SetWndStr"),
                 [tip = m_perSlideNotice](const QString& t) { tip->setText(t); });
    connect(isOnePageTiming, &QCheckBox::toggled, this, &SetWnd::updatePerSlideNotice);
    // The connection above reacts to the box itself, while this binding reacts to the setting, so
    // a change made elsewhere also reaches the notice.
    bind.oneWay(m_perSlideNotice, {tv::nameOf(Key::bTiming_OnePage)}, [this] { updatePerSlideNotice(); });

    auto* grid = new QHBoxLayout;
    auto* border = new QFrame;
    border->setObjectName(QStringLiteral("Timing_FilesBorder"));
    border->setStyleSheet(QStringLiteral("#Timing_FilesBorder { border: 1px solid #808080; }"));
    border->setFixedHeight(270);
    auto* borderLayout = new QVBoxLayout(border);
    borderLayout->setContentsMargins(1, 1, 1, 1);
    Timing_FilesGrid = new QTableView(border);
    Timing_FilesGrid->setObjectName(QStringLiteral("Timing_FilesGrid"));
    // The view owns the model, so it lives as long as the table that shows it.
    m_timingFilesModel = new tv::TimingFilesModel(c, Timing_FilesGrid);
    Timing_FilesGrid->setModel(m_timingFilesModel);
    Timing_FilesGrid->setFrameShape(QFrame::NoFrame);
    Timing_FilesGrid->verticalHeader()->hide();
    // Cells are not edited in place; entries change through the buttons beside the list or a
    // double click.
    Timing_FilesGrid->setEditTriggers(QAbstractItemView::NoEditTriggers);
    Timing_FilesGrid->setSelectionBehavior(QAbstractItemView::SelectRows);
    // Several rows can be selected with Ctrl or Shift, so handlers can't assume a single selected
    // entry.
    Timing_FilesGrid->setSelectionMode(QAbstractItemView::ExtendedSelection);
    Timing_FilesGrid->setShowGrid(false);
    Timing_FilesGrid->setFocusPolicy(Qt::NoFocus);  // no focus frame around a cell
    Timing_FilesGrid->horizontalHeader()->setDefaultAlignment(Qt::AlignCenter);
    Timing_FilesGrid->horizontalHeader()->setStyleSheet(QStringLiteral("QHeaderView::section { padding: 2px; }"));
    Timing_FilesGrid->setColumnWidth(tv::TimingFilesModel::FileColumn, 280);
    Timing_FilesGrid->setColumnWidth(tv::TimingFilesModel::DurationColumn, 100);
    Timing_FilesGrid->setColumnWidth(tv::TimingFilesModel::PropertiesColumn, 80);
    connect(Timing_FilesGrid, &QTableView::doubleClicked, this, [this] { Timing_FilesGrid_DoubleTapped(); });
    // Must follow setModel, which creates a new selection model. A connection made earlier would
    // not be attached to the one in use.
    connect(Timing_FilesGrid->selectionModel(), &QItemSelectionModel::selectionChanged, this,
            [this] { OnTiming_Files_SelectionChanged(); });
    // A model reset clears the selection without emitting selectionChanged, so the handler is
    // called for it separately. Without this, whatever depends on the selection would keep its old
    // state.
    connect(m_timingFilesModel, &QAbstractItemModel::modelReset, this, [this] { OnTiming_Files_SelectionChanged(); });
    borderLayout->addWidget(Timing_FilesGrid);
    grid->addWidget(border, 1);
    grid->setContentsMargins(0, 0, 0, 10);

    auto* buttons = new QVBoxLayout;
    buttons->setSpacing(6);
    buttons->addSpacing(30);
    const std::pair<const char*, void (SetWnd::*)()> listButtons[] = {
        {"Add_SetWnd", &SetWnd::OnTiming_Files_Add}, {"Modify_SetWnd", &SetWnd::OnTiming_Files_Modi},
        {"Delete_SetWnd", &SetWnd::OnTiming_Files_Del}, {"Open_SetWnd", &SetWnd::OnTiming_Files_Open}};
    for (const auto& [key, handler] : listButtons) {
        QPushButton* b = keyedButton(QString::fromLatin1(key));
        b->setFixedWidth(70);
        connect(b, &QPushButton::clicked, this, handler);
        buttons->addWidget(b);
        // The Open button is recognised by its handler and not by its position, so the table can
        // be reordered without storing the wrong button.
        if (handler == &SetWnd::OnTiming_Files_Open) {
            OnTiming_Files_Open_BTN = b;
            b->setObjectName(QStringLiteral("OnTiming_Files_Open_BTN"));
        }
    }
    buttons->addStretch(1);
    grid->addLayout(buttons);
    grid->addSpacing(8);
    v->addLayout(grid, 1);

    // The notice leaves every control and every entry of the list free to read and click
    // while per-slide timing is ticked; it moves when the entries change under it.
    m_perSlideNotice->setPlacement([page, first, list = Timing_FilesGrid](const QSize& size) {
        // Worked out again at each placing, so it follows a moved or resized window. The row's
        // geometry is relative to the page: a row from y = 5 with a height of 40 has bottom() =
        // 44, and the + 1 gives 45, the first free line below it.
        return perSlideNoticePlace(size, list, page->mapToGlobal(QPoint(first->geometry().left(), first->geometry().bottom() + 1)));
    });
    // The visibility test matters: without it, a change in the list would bring up a notice that
    // is meant to be hidden.
    const auto placeAgain = [this] {
        if (m_perSlideNotice->isVisible()) m_perSlideNotice->popUp();
    };
    // These three signals cover the changes in the number of entries, which decide how much empty
    // space is left under the last one.
    connect(m_timingFilesModel, &QAbstractItemModel::modelReset, this, placeAgain);
    connect(m_timingFilesModel, &QAbstractItemModel::rowsInserted, this, placeAgain);
    connect(m_timingFilesModel, &QAbstractItemModel::rowsRemoved, this, placeAgain);
    return page;
}

// Builds a second level of tabs down the side: global, start of the program, start of timing, two
// prompts and the end. The simple pages are made here, the other three by their own builders.
QWidget* SetWnd::buildBehaviorTab() {
    tv::SettingsBinder& bind = *m_binder;
    Config* c = m_config;
    auto* tabs = new LeftTabs;
    tabs->setObjectName(QStringLiteral("BehaviorTabs"));
    // Connected before any page exists. Adding the first page already changes the current index,
    // so TabSelectionChanged can run while the window is only partly built and must cope with
    // controls that are not there yet.
    connect(tabs, &QTabWidget::currentChanged, this, &SetWnd::TabSelectionChanged);

    // Makes one bound check box in a page and returns it, so that the caller can name or hide it.
    // The source is taken by value and moved into the binder.
    auto checkRow = [&](QVBoxLayout* v, const char* key, tv::BindingSource source) {
        QCheckBox* box = keyedCheck(QString::fromLatin1(key));
        bind.checked(box, std::move(source));
        v->addWidget(box);
        return box;
    };

    auto [general, g] = stackPage();
    checkRow(g, "SyncTimerOnExtendedScreen_SetWnd", tv::configSource(c, Key::ShowExClockWnd));
    addKeyedTab(tabs, general, QStringLiteral("GlobalSettings_SetWnd"));

    auto [launch, l] = stackPage();
    checkRow(l, "HideWindowWhenNoDocOpen_SetWnd", tv::configSource(c, Key::HideWndWhenNoDocOpen));
    checkRow(l, "ShowMachineTimeWhenNoDocOpen_SetWnd", tv::configSource(c, Key::ShowMachineTime));
    addKeyedTab(tabs, launch, QStringLiteral("ProgramStart_SetWnd"));

    auto [start, s] = stackPage();
    checkRow(s, "HideWindowWhenTimeIsZero_SetWnd", tv::configSource(c, Key::HideWhenZero));
    checkRow(s, "HideWindowBeforePrompt_SetWnd", tv::configSource(c, Key::HideBeforePrompt));
    checkRow(s, "NoPageNumberWhenTimeIsZero_SetWnd", tv::configSource(c, Key::NotShowPageTipInZeroTime));
    QCheckBox* silent = checkRow(s, "PauseSilently_SetWnd", tv::configSource(c, Key::PauseSilently));
    silent->setObjectName(QStringLiteral("PauseSilently"));
    // The box stays bound while hidden, so it still follows its setting, but the user can't change
    // the setting here.
    silent->hide();
    auto* graceRow = new QHBoxLayout;
    graceRow->setSpacing(5);
    NumberUD* grace = numberField(70, 0, 1);
    bind.value(grace, Key::NotQuitTimingSec);
    graceRow->addWidget(grace, 0, Qt::AlignVCenter);
    // the sentence takes the page's width beside the box, wrapping only where that ends
    QLabel* graceText = keyedLabel(QStringLiteral("DoNotInterruptTimingOnAccidentalExit_SetWnd"));
    graceText->setObjectName(QStringLiteral("NotQuitTimingSecText"));
    graceText->setWordWrap(true);
    graceRow->addWidget(graceText, 1, Qt::AlignVCenter);
    s->addLayout(graceRow);
    addKeyedTab(tabs, start, QStringLiteral("TimingStart_SetWnd"));

    addKeyedTab(tabs, buildPromptPage(1), QStringLiteral("Prompt1_SetWnd"));
    addKeyedTab(tabs, buildPromptPage(2), QStringLiteral("Prompt2_SetWnd"));
    addKeyedTab(tabs, buildEndPage(), QStringLiteral("TimingEnd_SetWnd"));
    // Every page gets an expanding spacer as its last item, which keeps its rows together at the
    // top. This runs after all pages are added, and each page must have a layout, because the
    // pointer is used unchecked.
    for (int i = 0; i < tabs->count(); ++i) tabs->widget(i)->layout()->addItem(new QSpacerItem(0, 0, QSizePolicy::Minimum, QSizePolicy::Expanding));
    return tabs;
}

// Builds the page for one of the two prompts. 1 selects the first record and any other number the
// second, while the object names carry the number as given, so callers should pass only 1 or 2.
QWidget* SetWnd::buildPromptPage(int which) {
    tv::SettingsBinder& bind = *m_binder;
    Config* c = m_config;
    const auto record = which == 1 ? &Config::Prompt1 : &Config::Prompt2;
    const Key recordKey = which == 1 ? Key::Prompt1 : Key::Prompt2;
    auto source = [&](PromptSettings::Key key) { return tv::nestedSource(c, recordKey, key); };
    // The record is fetched anew at each use and never kept, so the bindings follow when the
    // configuration holds another record object.
    auto prompt = [c, record] { return (c->*record)(); };
    // Two names are watched: the field inside the record, and the record itself. With the field
    // alone, replacing the whole record would leave the controls showing the old one.
    const QStringList enabledNames{tv::nameOf(PromptSettings::Key::Enabled), tv::nameOf(recordKey)};
    const QStringList blinkNames{tv::nameOf(PromptSettings::Key::BlinkWnd), tv::nameOf(recordKey)};
    const QStringList musicNames{tv::nameOf(PromptSettings::Key::PlayMusic), tv::nameOf(recordKey)};

    auto [page, v] = stackPage();
    QCheckBox* enabled = keyedCheck(which == 1 ? QStringLiteral("EnablePrompt1_SetWnd") : QStringLiteral("EnablePrompt2_SetWnd"));
    bind.checked(enabled, source(PromptSettings::Key::Enabled));
    v->addWidget(enabled);

    auto* panel = new QWidget;
    panel->setObjectName(QStringLiteral("Prompt%1Panel").arg(which));
    // Qt disables the children of a disabled widget along with it. Everything but the enabling box
    // sits in this panel, so a prompt that is off greys out its whole page whatever the finer
    // rules below say.
    bind.enabled(panel, enabledNames, [prompt] { return prompt()->Enabled(); });
    auto* p = new QVBoxLayout(panel);
    p->setContentsMargins(0, 0, 0, 0);
    p->setSpacing(10);
    v->addWidget(panel);

    auto* advanceRow = new QHBoxLayout;
    advanceRow->addWidget(keyedLabel(QStringLiteral("StartTimeBeforeTextEnd_SetWnd")));
    auto* advance = new TimePickerControl;
    bind.seconds(advance, source(PromptSettings::Key::AdvanceSeconds));
    advanceRow->addWidget(advance);
    advanceRow->addStretch(1);
    p->addLayout(advanceRow);

    auto* blinkRow = new QHBoxLayout;
    QCheckBox* blink = keyedCheck(QStringLiteral("BlinkPromptDuration_SetWnd"));
    bind.checked(blink, source(PromptSettings::Key::BlinkWnd));
    blinkRow->addWidget(blink);
    auto* blinkTime = new TimePickerControl;
    blinkTime->setObjectName(QStringLiteral("BlinkTime%1").arg(which));
    // The prompt can't blink for longer than its lead time. With an advance of 60 seconds, a
    // stored blink time of 90 comes down to 60 through the bound set next.
    bind.seconds(blinkTime, source(PromptSettings::Key::BlinkWndSecond));
    // its upper bound follows the advance time; lowering the bound lowers the blink time,
    // which the picker then writes into the settings like an edit
    bind.oneWay(blinkTime, {tv::nameOf(PromptSettings::Key::AdvanceSeconds), tv::nameOf(recordKey)},
                [blinkTime, prompt] { blinkTime->setMaxTotalSeconds(prompt()->AdvanceSeconds()); });
    bind.enabled(blinkTime, blinkNames, [prompt] { return prompt()->BlinkWnd(); });
    blinkRow->addWidget(blinkTime);
    blinkRow->addStretch(1);
    p->addLayout(blinkRow);

    auto* blinkWhat = new QWidget;
    auto* bw = new QHBoxLayout(blinkWhat);
    // The left margin of 60 indents the two boxes, showing that they belong to the blink box
    // above.
    bw->setContentsMargins(60, 0, 0, 0);
    QCheckBox* blinkText = keyedCheck(QStringLiteral("BlinkText_SetWnd"));
    bind.checked(blinkText, source(PromptSettings::Key::BlinkText));
    QCheckBox* blinkBack = keyedCheck(QStringLiteral("BlinkBackground_SetWnd"));
    bind.checked(blinkBack, source(PromptSettings::Key::BlinkBackground));
    bw->addWidget(blinkText);
    bw->addWidget(blinkBack);
    bw->addStretch(1);
    // What blinks can be chosen only while blinking is on; this is the same condition as for the
    // blink time.
    bind.enabled(blinkWhat, blinkNames, [prompt] { return prompt()->BlinkWnd(); });
    p->addWidget(blinkWhat);

    // the font-colour row is part of the view but never shown
    auto* fontColorRow = new QWidget;
    fontColorRow->setObjectName(QStringLiteral("PromptFontColorRow%1").arg(which));
    auto* fc = new QHBoxLayout(fontColorRow);
    fc->setContentsMargins(0, 0, 0, 0);
    QCheckBox* changeColor = keyedCheck(QStringLiteral("ChangePromptFontColor_SetWnd"));
    bind.checked(changeColor, source(PromptSettings::Key::ChangePromptFontColor));
    fc->addWidget(changeColor);
    tv::ColorButton* fontColor = colorButton(QStringLiteral("ForegroundColor_SetWnd"));
    // The button shows the stored colour and not the one just picked: the click handler writes to
    // the record, and this binding reads it back.
    bind.oneWay(fontColor, {tv::nameOf(PromptSettings::Key::PromptFontColor), tv::nameOf(recordKey)},
                [fontColor, prompt] { fontColor->setColorText(prompt()->PromptFontColor()); });
    bind.enabled(fontColor, {tv::nameOf(PromptSettings::Key::ChangePromptFontColor), tv::nameOf(recordKey)},
                 [prompt] { return prompt()->ChangePromptFontColor(); });
    connect(fontColor, &QPushButton::clicked, this, which == 1 ? &SetWnd::OnPromptFontColor1Click : &SetWnd::OnPromptFontColor2Click);
    fc->addWidget(fontColor);
    fc->addStretch(1);
    fontColorRow->hide();
    p->addWidget(fontColorRow);

    auto* musicRow = new QHBoxLayout;
    QCheckBox* music = keyedCheck(QStringLiteral("PlayMusicDuration_SetWnd"));
    bind.checked(music, source(PromptSettings::Key::PlayMusic));
    musicRow->addWidget(music);
    auto* musicTime = new TimePickerControl;
    bind.seconds(musicTime, source(PromptSettings::Key::PlayMusicSecond));
    tv::bindText(musicTime, "toolTip", QStringLiteral("PlayUntilEndTooltip_SetWnd"));
    bind.enabled(musicTime, musicNames, [prompt] { return prompt()->PlayMusic(); });
    musicRow->addWidget(musicTime);
    musicRow->addStretch(1);
    p->addLayout(musicRow);

    SoundRow sound = soundRow(QStringLiteral("Prompt%1").arg(which));
    // Since the row also lies in the panel, it is usable only when both the prompt and its music
    // are on.
    bind.enabled(sound.row, musicNames, [prompt] { return prompt()->PlayMusic(); });
    // Wired first, then the list, browse and test controls are stored in the members of the chosen
    // prompt. The conditional expressions below name the member that is assigned to.
    wireSoundRow(this, sound);
    (which == 1 ? Prompt1_MusicF : Prompt2_MusicF) = sound.list;
    (which == 1 ? Prompt1_MusicB : Prompt2_MusicB) = sound.browse;
    (which == 1 ? Prompt1_MusicT : Prompt2_MusicT) = sound.test;
    p->addWidget(sound.row);
    return page;
}

// Builds the page for what happens when the time is up: three actions that exclude per-slide
// timing, the blink choices under the third, and the end music, which is independent of them.
QWidget* SetWnd::buildEndPage() {
    tv::SettingsBinder& bind = *m_binder;
    Config* c = m_config;
    auto [page, v] = stackPage();
    const QStringList onePage{tv::nameOf(Key::bTiming_OnePage)};
    // Makes one of the excluded actions and returns its box so that the caller can name it. The
    // box is also appended to m_endActions, which is not emptied here, so building the page twice
    // would list the boxes twice.
    auto endAction = [&](const char* key, tv::BindingSource source) {
        QCheckBox* box = keyedCheck(QString::fromLatin1(key));
        bind.checked(box, std::move(source));
        // the reason shows also while the box is disabled
        tv::bindText(box, "toolTip", QStringLiteral("MutuallyExclusiveWithSinglePageTiming_SetWnd"));
        // Only the enabled state follows per-slide timing. The binding leaves the tick alone, so a
        // disabled box may still be ticked.
        bind.enabled(box, onePage, [c] { return !c->bTiming_OnePage(); });
        m_endActions << box;
        v->addWidget(box);
        return box;
    };
    endAction("ExitPresentation_SetWnd", tv::configSource(c, Key::ExitPresentationWhenTimingUp))
        ->setObjectName(QStringLiteral("ExitPresentation"));
    endAction("BlackScreen_SetWnd", tv::configSource(c, Key::BlackScreenWhenTimingUp))
        ->setObjectName(QStringLiteral("BlackScreen"));
    endAction("StopTimingAndBlink_SetWnd", tv::configSource(c, Key::BlinkPromptWhenTimingUp))
        ->setObjectName(QStringLiteral("StopTimingAndBlink"));

    // This row depends on two settings. With "stop and blink" ticked but per-slide timing on, the
    // condition below is false and the row is grey, just like the box it belongs to.
    auto* blinkWhat = new QWidget;
    blinkWhat->setObjectName(QStringLiteral("EndBlinkRow"));
    auto* bw = new QHBoxLayout(blinkWhat);
    bw->setContentsMargins(60, 0, 0, 0);
    QCheckBox* blinkText = keyedCheck(QStringLiteral("BlinkTextTimingUp_SetWnd"));
    bind.checked(blinkText, Key::BlinkTextTimingUp);
    QCheckBox* blinkBack = keyedCheck(QStringLiteral("BlinkBackgroundTimingUp_SetWnd"));
    // The background box is stored in BlinkWndTimingUp, whose name differs from the caption; the
    // text box above has the matching name.
    bind.checked(blinkBack, Key::BlinkWndTimingUp);
    bw->addWidget(blinkText);
    bw->addWidget(blinkBack);
    bw->addStretch(1);
    // indented under "Stop timer and blink" and disabled with it
    bind.enabled(blinkWhat, {tv::nameOf(Key::BlinkPromptWhenTimingUp), tv::nameOf(Key::bTiming_OnePage)},
                 [c] { return c->BlinkPromptWhenTimingUp() && !c->bTiming_OnePage(); });
    v->addWidget(blinkWhat);

    // Per-slide timing is left out of the watched names on purpose of the condition: the end music
    // depends on its own box alone.
    const QStringList musicNames{tv::nameOf(Key::PlayEndMusicWhenTimingUp)};
    auto* musicRow = new QHBoxLayout;
    QCheckBox* music = keyedCheck(QStringLiteral("PlayEndMusicDuration_SetWnd"));
    bind.checked(music, Key::PlayEndMusicWhenTimingUp);
    musicRow->addWidget(music);
    auto* musicTime = new TimePickerControl;
    bind.seconds(musicTime, Key::PlayEndMusicSeconds);
    tv::bindText(musicTime, "toolTip", QStringLiteral("PlayUntilEndTooltip_SetWnd"));
    bind.enabled(musicTime, musicNames, [c] { return c->PlayEndMusicWhenTimingUp(); });
    musicRow->addWidget(musicTime);
    musicRow->addStretch(1);
    v->addLayout(musicRow);

    SoundRow sound = soundRow(QStringLiteral("End"));
    bind.enabled(sound.row, musicNames, [c] { return c->PlayEndMusicWhenTimingUp(); });
    wireSoundRow(this, sound);
    // The end sound has its own members, filled here as the prompt pages fill theirs, so they are
    // valid only after this page is built.
    End_MusicF = sound.list;
    End_MusicB = sound.browse;
    End_MusicT = sound.test;
    v->addWidget(sound.row);
    return page;
}
