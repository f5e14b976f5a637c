/*
 * Edits the timing of one or more documents in a small dialog and hands the answer back as one
 * text. The constructor builds the controls, connects them and only then fills in the caller's
 * values, so the toggled handlers already run during the filling. OK joins the controls into
 * m_resultText and closes; ShowStandaloneAsync reads that text when the dialog finishes, so it
 * must be set before accept or reject. A yellow note follows the per-slide box and the window's
 * visibility through updateNotice.
 */
#include "setwnd/TimingFilesOptionWnd.h"

#include "base/Localizer.h"
#include "base/Log.h"
#include "controls/DialogFrame.h"
#include "controls/TimePickerControl.h"
#include "settings/AppConfigManager.h"
#include "settings/Config.h"
#include "setwnd/SetWndLayoutParts.h"
#include "setwnd/SetWndServices.h"
#include "setwnd/Templates.h"

#include <QButtonGroup>
#include <QCheckBox>
#include <QHBoxLayout>
#include <QHash>
#include <QIcon>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPointer>
#include <QPromise>
#include <QPushButton>
#include <QRadioButton>
#include <QVBoxLayout>

using namespace tv::setwnd;

namespace {
// The spelling of the two flags in the result text.
QString flag(bool on) { return on ? QStringLiteral("True") : QStringLiteral("False"); }
}  // namespace

TimingFilesOptionWnd::TimingFilesOptionWnd(const QString& names, int seconds, bool countDown, bool perSlide,
                                           QWidget* parent)
    : QDialog(parent) {
    setObjectName(QStringLiteral("TimingFilesOptionWnd"));
    setWindowFlags(Qt::Tool | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint);
    setWindowIcon(QIcon(QStringLiteral(":/Assets/setting.png")));
    tv::bindText(this, "windowTitle", QStringLiteral("Title_TimingFilesOptionWnd"));
    m_frame = new tv::DialogFrame(this, QChar(tv::GlyphInfo), [this] { CloseButton_Click(); },
                                  [this](QMouseEvent* e) { TitleBar_PointerPressed(e); });
    // The size is fixed, so a new row must fit: the names take 200, the options 100 and the
    // buttons 55 (40 plus margins of 10 and 5), together 355 of 410, and the frame's own parts
    // share the rest.
    setFixedSize(500, 410);

    auto* content = m_frame->content();
    auto* root = new QVBoxLayout(content);
    root->setContentsMargins(0, 0, 0, 0);
    root->setSpacing(0);

    // row 0: the names
    auto* namesRow = new QWidget(content);
    namesRow->setFixedHeight(200);
    auto* names_ = new QVBoxLayout(namesRow);
    names_->setContentsMargins(10, 5, 5, 5);
    names_->setSpacing(0);
    names_->addWidget(keyedLabel(QStringLiteral("PptPdfFiles_TimingFilesOptionWnd")));
    FileBox = new QPlainTextEdit(namesRow);
    FileBox->setObjectName(QStringLiteral("FileBox"));
    FileBox->setFixedHeight(180);
    FileBox->setLineWrapMode(QPlainTextEdit::WidgetWidth);
    names_->addWidget(FileBox);
    root->addWidget(namesRow);

    // row 1: duration and direction, then no timing and per slide
    auto* optionsRow = new QWidget(content);
    optionsRow->setFixedHeight(100);
    auto* options = new QVBoxLayout(optionsRow);
    options->setContentsMargins(0, 0, 0, 0);
    options->setSpacing(0);
    auto* first = new QHBoxLayout;
    first->setContentsMargins(10, 0, 0, 0);
    QLabel* durationLabel = keyedLabel(QStringLiteral("Duration_TimingFilesOptionWnd"));
    QFont f = durationLabel->font();
    f.setPixelSize(14);
    durationLabel->setFont(f);
    first->addWidget(durationLabel, 0, Qt::AlignVCenter);
    first->addSpacing(5);
    aTimePicker = new TimePickerControl(optionsRow);
    aTimePicker->setObjectName(QStringLiteral("aTimePicker"));
    first->addWidget(aTimePicker, 0, Qt::AlignVCenter);
    auto* dirs = new QVBoxLayout;
    dirs->setContentsMargins(15, 0, 0, 0);
    dirs->setSpacing(0);
    // The group makes the two directions exclude each other: checking one unchecks the other.
    auto* dirGroup = new QButtonGroup(this);
    isCountDown = keyedRadio(QStringLiteral("CountDown_TimingFilesOptionWnd"));
    isCountDown->setObjectName(QStringLiteral("isCountDown"));
    isCountUp = keyedRadio(QStringLiteral("CountUp_TimingFilesOptionWnd"));
    isCountUp->setObjectName(QStringLiteral("isCountUp"));
    for (QRadioButton* b : {isCountDown, isCountUp}) {
        dirGroup->addButton(b);
        dirs->addWidget(b);
    }
    isCountDown->setChecked(true);
    first->addLayout(dirs);
    first->addStretch(1);
    options->addLayout(first, 1);
    auto* second = new QHBoxLayout;
    second->setContentsMargins(10, 5, 5, 5);
    second->setSpacing(10);
    isNoTiming = keyedCheck(QStringLiteral("NoTiming_TimingFilesOptionWnd"));
    isNoTiming->setObjectName(QStringLiteral("isNoTiming"));
    isOnePageTiming = keyedCheck(QStringLiteral("OnePageTiming_TimingFilesOptionWnd"));
    isOnePageTiming->setObjectName(QStringLiteral("isOnePageTiming"));
    second->addWidget(isNoTiming);
    second->addWidget(isOnePageTiming);
    second->addStretch(1);
    options->addLayout(second, 1);
    root->addWidget(optionsRow);

    // row 2: Cancel, then OK
    auto* buttons = new QHBoxLayout;
    buttons->setContentsMargins(15, 10, 10, 5);
    buttons->setSpacing(30);
    buttons->addStretch(1);
    cancelButton = keyedButton(QStringLiteral("Cancel_TimingFilesOptionWnd"));
    cancelButton->setObjectName(QStringLiteral("CancelButton"));
    okButton = keyedButton(QStringLiteral("OK_TimingFilesOptionWnd"));
    okButton->setObjectName(QStringLiteral("OkButton"));
    for (QPushButton* b : {cancelButton, okButton}) {
        b->setFixedSize(100, 40);
        // Otherwise QDialog could let Enter in a field press one of these buttons.
        b->setAutoDefault(false);
        buttons->addWidget(b);
    }
    buttons->addStretch(1);
    root->addLayout(buttons);
    root->addStretch(1);

    // Anchored to the per-slide box, which also owns it; with no placement set, it opens just
    // below that box.
    m_notice = new tv::YellowTip(isOnePageTiming);
    tv::bindText(m_notice, QStringLiteral("PptFeatureNotice_SetWndStr"), [tip = m_notice](const QString& t) { tip->setText(t); });

    connect(okButton, &QPushButton::clicked, this, &TimingFilesOptionWnd::OnClick_OK);
    connect(cancelButton, &QPushButton::clicked, this, &TimingFilesOptionWnd::OnClick_Cancel);
    connect(isNoTiming, &QCheckBox::toggled, this, &TimingFilesOptionWnd::isNoTiming_CheckedChanged);
    // clicked comes from the user only, while toggled also comes from setChecked. The slide number
    // check therefore hangs on clicked, and the notice on toggled, so that it follows changes made
    // by code too.
    connect(isOnePageTiming, &QCheckBox::clicked, this, [this] { OnOPTCheckclicked(); });
    connect(isOnePageTiming, &QCheckBox::toggled, this, &TimingFilesOptionWnd::updateNotice);

    // fill in the caller's values; setting the per-slide box here is not a click, so a
    // flag passed in stays on even while slide numbers are off
    // names shown with their bidirectional formatting characters escaped, so that a name
    // cannot turn itself around in the box; the names go back as they came
    m_names = names;
    FileBox->setPlainText(Log::EscapedBidi(names));
    aTimePicker->setTotalSeconds(seconds);
    isCountDown->setChecked(countDown);
    // This line does the work for counting up: an exclusive group refuses to uncheck its checked
    // button, so the line above changes nothing then, and checking isCountUp is what releases
    // isCountDown.
    isCountUp->setChecked(!countDown);
    isOnePageTiming->setChecked(perSlide);
    // Asks the picker rather than the argument, so the box agrees with what the picker really
    // holds. As long as the box starts unchecked, setChecked(false) emits nothing; if it did,
    // isNoTiming_CheckedChanged would replace the caller's duration with the one from the
    // settings.
    if (aTimePicker->TotalSeconds() != 0) {
        isNoTiming->setChecked(false);
    } else {
        isNoTiming->setChecked(true);
        aTimePicker->setEnabled(false);
    }
}

TimingFilesOptionWnd::~TimingFilesOptionWnd() = default;

// An untouched box returns the caller's text exactly, without taking it apart. After an edit the
// lines are matched one by one: with two names, changing the first returns the typed first line
// and the second name in its original form.
QString TimingFilesOptionWnd::namesFromBox() const {
    const QString shown = FileBox->toPlainText();
    if (shown == Log::EscapedBidi(m_names)) return m_names;
    // edited: each line still showing a name as it was shown stands for that name, so the
    // entries the user did not touch keep their names; other lines are what was typed
    QHash<QString, QString> original;
    // Keyed by the escaped form, since that is what the box shows and what a line can be looked up
    // by.
    for (const QString& line : m_names.split(QLatin1Char('\n'))) original.insert(Log::EscapedBidi(line), line);
    QStringList lines = shown.split(QLatin1Char('\n'));
    // The second argument is the fallback: a line that matches no shown name is kept as typed.
    for (QString& line : lines) line = original.value(line, line);
    return lines.join(QLatin1Char('\n'));
}

// For example "a.pdf|300|True|False" is five minutes, counting down, not per slide. No timing has
// no field of its own and shows as 0 seconds. The names go in unescaped, but the three fields
// after them hold no bar, so the last three bars are always the separators.
QString TimingFilesOptionWnd::resultFromControls() const {
    return namesFromBox() + QLatin1Char('|') + QString::number(aTimePicker->TotalSeconds()) + QLatin1Char('|') +
           flag(isCountDown->isChecked()) + QLatin1Char('|') + flag(isOnePageTiming->isChecked());
}

void TimingFilesOptionWnd::OnClick_OK() {
    // a value still being typed counts as entered, checked as if the box had lost the focus
    if (QLineEdit* box = aTimePicker->focusedBox(); box && box->hasFocus())
        box == aTimePicker->HourBox() ? aTimePicker->ValidateHourInput() : aTimePicker->ValidateMinuteSecondInput(box);
    // Read after the validation above, which may still change the seconds, and before accept,
    // which emits finished.
    m_resultText = resultFromControls();
    accept();
}

void TimingFilesOptionWnd::OnClick_Cancel() {
    m_resultText = QString(QLatin1String(""));
    reject();
}

// Unlike Cancel, this leaves m_resultText as it was.
void TimingFilesOptionWnd::CloseButton_Click() { reject(); }

void TimingFilesOptionWnd::TitleBar_PointerPressed(QMouseEvent* e) { tv::beginMoveDrag(this, e, tv::DragVariant::Common); }

// Also runs when code changes the box. Unchecking brings the general duration from the running
// settings, not the one the dialog opened with: opened at 300 with 600 in the settings, checking
// and unchecking ends at 600.
void TimingFilesOptionWnd::isNoTiming_CheckedChanged(bool checked) {
    if (checked) {
        aTimePicker->setTotalSeconds(0);
        aTimePicker->setEnabled(false);
    } else {
        aTimePicker->setTotalSeconds(AppConfigManager::RunConfig().Timing_Duration());
        aTimePicker->setEnabled(true);
    }
}

// The box has already flipped when clicked arrives, so isChecked is the new state. Unchecking is
// accepted in any case; checking needs the slide numbers to be enabled.
void TimingFilesOptionWnd::OnOPTCheckclicked() {
    if (!isOnePageTiming->isChecked() || AppConfigManager::RunConfig().EnablePageInfo()) return;
    // Emits toggled but not clicked, so this method does not run again while updateNotice closes
    // the note that the click had just opened. Done before the message, so the box is already
    // right while the message shows.
    isOnePageTiming->setChecked(false);
    auto& services = tv::setWndServices();
    if (services.messageBox) services.messageBox(this, Localizer::Instance()["PptFeatureNotice_SetWndStr"], 1);
}

// Returns at once with the window open. The window has no parent and deletes itself on closing, so
// the caller holds nothing but the future.
QFuture<std::optional<QString>> TimingFilesOptionWnd::ShowStandaloneAsync(const QString& names, int seconds,
                                                                          bool countDown, bool perSlide) {
    // Shared because a QPromise cannot be copied and the slot needs it after this function
    // returns. If the window is destroyed without finishing, the promise goes with the slot and
    // cancels the future, so a waiter must expect a future without a result.
    auto promise = std::make_shared<QPromise<std::optional<QString>>>();
    promise->start();
    auto* w = new TimingFilesOptionWnd(names, seconds, countDown, perSlide);
    w->setAttribute(Qt::WA_DeleteOnClose, true);
    // complete once, with the result at the moment the window closed
    connect(w, &QDialog::finished, w, [w, promise] {
        if (promise->future().isFinished()) return;
        promise->addResult(w->ResultText());
        promise->finish();
    });
    w->show();
    w->raise();
    w->activateWindow();
    return promise->future();
}

// The constructor may check the per-slide box while the window is still hidden, when updateNotice
// opens nothing, so the note gets its chance here. If another window of the program is still
// active, the note waits until this one becomes active.
void TimingFilesOptionWnd::showEvent(QShowEvent* e) {
    QDialog::showEvent(e);
    updateNotice();
}

void TimingFilesOptionWnd::hideEvent(QHideEvent* e) {
    QDialog::hideEvent(e);
    updateNotice();
}

void TimingFilesOptionWnd::moveEvent(QMoveEvent* e) {
    QDialog::moveEvent(e);
    // The note is a separate window and does not move along; popUp places it again. One that is
    // held back needs nothing here, since it is placed when it reappears.
    if (m_notice && m_notice->isVisible()) m_notice->popUp();
}

// A click on the note closes it too, with the box still checked; it then stays closed until the
// box is toggled or the window is shown again.
void TimingFilesOptionWnd::updateNotice() {
    // the notice is open exactly while the per-slide box is checked
    if (isOnePageTiming->isChecked() && isVisible()) m_notice->popUp();
    else m_notice->hide();
}
