/*
 * Builds the problem report window, turns its input into form fields, and hands them to
 * ProblemReport in a posted call that outlives the window. The HelpImprove box and the running
 * settings follow each other, with a flag that keeps a settings change from being written back.
 * The tracking button works on one shared stop source: a source in that slot is a running period,
 * and taking it out ends the period. The period's thread waits without the window and comes back
 * to the UI thread to clear the slot, so code that runs later checks that the window still exists.
 */
#include "reporting/IssueReport.h"

#include "controls/DialogFrame.h"
#include "controls/MessageBox.h"
#include "tracking/IssueTrackingMode.h"
#include "settings/AppConfigManager.h"
#include "settings/Config.h"
#include "base/Clock.h"
#include "base/CommonFuns.h"
#include "base/ExceptionText.h"
#include "base/FireAndForget.h"
#include "base/Localizer.h"
#include "base/Log.h"
#include "base/Ui.h"

#include <QCheckBox>
#include <QDir>
#include <QFileInfo>
#include <QGridLayout>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPointer>
#include <QPushButton>
#include <QScreen>
#include <QVBoxLayout>

#include <thread>

namespace {

// Each key is both the localised string's key and the check box's object name, by which
// formFields() finds the box again. The order here sets the place in the grid and the order in the
// sent list.
const char* const kIssueTypes[] = {"NoTiming_IssueReport",       "TimeSettings_IssueReport", "AppearanceIssue_IssueReport",
                                   "ControlIssue_IssueReport",   "RemoteControl_IssueReport", "RuntimeIssue_IssueReport",
                                   "Other_IssueReport"};

// No answer yet shows as the partly checked state, which keeps it apart from a plain no.
Qt::CheckState stateOf(std::optional<bool> v) {
    if (!v) return Qt::PartiallyChecked;
    return *v ? Qt::Checked : Qt::Unchecked;
}

}  // namespace

QLabel* tv::reportContentsNote(QWidget* parent) {
    auto* note = new QLabel(parent);
    note->setObjectName(QStringLiteral("ReportContents"));
    note->setWordWrap(true);
    tv::bindText(note, "text", QStringLiteral("ReportContents_IssueReport"));
    return note;
}

IssueReport::IssueReport() : QWidget(nullptr) {
    InitializeComponent();
    setDebugText(IssueTrackingMode::IsActive());
}

void IssueReport::InitializeComponent() {
    setObjectName(QStringLiteral("IssueReport"));
    // Closing also deletes the window, so work that finishes later must hold a QPointer or copies,
    // not a bare pointer to it.
    setAttribute(Qt::WA_DeleteOnClose);
    setWindowFlags(Qt::Window | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint | Qt::Tool);
    tv::bindText(this, "windowTitle", QStringLiteral("Title_IssueReport"));
    m_frame = new tv::DialogFrame(this, QChar(tv::GlyphNotice), [this] { CloseButton_Click(); },
                                  [this](QMouseEvent* e) { TitleBar_PointerPressed(e); });
    resize(500, 500);
    QWidget* c = m_frame->content();
    auto* grid = new QVBoxLayout(c);
    grid->setContentsMargins(10, 10, 10, 10);
    grid->setSpacing(0);

    // 1. e-mail
    auto* emailRow = new QHBoxLayout;
    auto* emailLabel = new QLabel(c);
    tv::bindText(emailLabel, "text", QStringLiteral("YourEmail_IssueReport"));
    emailRow->addWidget(emailLabel, 0, Qt::AlignVCenter);
    emailRow->addSpacing(10);
    UserEmail = new QLineEdit(c);
    UserEmail->setObjectName(QStringLiteral("UserEmail"));
    tv::bindText(UserEmail, "placeholderText", QStringLiteral("EmailWatermark_IssueReport"));
    emailRow->addWidget(UserEmail, 1);
    grid->addLayout(emailRow);
    grid->addSpacing(10);

    // 2. issue types
    auto* typeStack = new QVBoxLayout;
    typeStack->setSpacing(5);
    auto* typeLabel = new QLabel(c);
    tv::bindText(typeLabel, "text", QStringLiteral("IssueType_IssueReport"));
    typeStack->addWidget(typeLabel);
    IssueTypeChecks = new QWidget(c);
    IssueTypeChecks->setObjectName(QStringLiteral("IssueTypeChecks"));
    auto* typeGrid = new QGridLayout(IssueTypeChecks);
    typeGrid->setContentsMargins(0, 0, 0, 0);
    typeGrid->setHorizontalSpacing(10);
    int i = 0;
    for (const char* key : kIssueTypes) {
        auto* box = new QCheckBox(IssueTypeChecks);
        box->setObjectName(QString::fromLatin1(key));
        tv::bindText(box, QString::fromLatin1(key), [box](const QString& t) { box->setText(t); });
        // Four boxes to a row: the sixth key has i = 5 and lands in row 1, column 1.
        typeGrid->addWidget(box, i / 4, i % 4);
        ++i;
    }
    typeStack->addWidget(IssueTypeChecks);
    grid->addLayout(typeStack);
    grid->addSpacing(15);

    // 3. description
    auto* descLabel = new QLabel(c);
    tv::bindText(descLabel, "text", QStringLiteral("DetailedDescription_IssueReport"));
    grid->addWidget(descLabel);
    IssueContent = new QPlainTextEdit(c);
    IssueContent->setObjectName(QStringLiteral("IssueContent"));
    IssueContent->setTabChangesFocus(false);
    IssueContent->setLineWrapMode(QPlainTextEdit::WidgetWidth);
    IssueContent->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    grid->addWidget(IssueContent, 1);
    // The flag is never reset, so text typed and then deleted still counts as edited; formFields()
    // depends on this to tell emptied from untouched.
    connect(IssueContent, &QPlainTextEdit::textChanged, this, [this] { m_contentEdited = true; });

    // 4. what is sent, screenshots and the standing answer
    grid->addSpacing(6);
    grid->addWidget(tv::reportContentsNote(c));
    canS_U = new QCheckBox(c);
    canS_U->setObjectName(QStringLiteral("canS_U"));
    tv::bindText(canS_U, "text", QStringLiteral("ScreenshotUpload_IssueReport"));
    canS_U->setChecked(true);
    grid->addWidget(canS_U, 0, Qt::AlignLeft);
    HelpImproveCheck = new QCheckBox(c);
    HelpImproveCheck->setObjectName(QStringLiteral("HelpImproveCheck"));
    // The third state also lets the user return to having given no answer.
    HelpImproveCheck->setTristate(true);
    tv::bindText(HelpImproveCheck, "text", QStringLiteral("HelpToImprove_IssueReport"));
    // Set before the signal is connected, so showing the stored answer does not save the settings
    // file.
    HelpImproveCheck->setCheckState(stateOf(HelpImprove()));
    grid->addWidget(HelpImproveCheck, 0, Qt::AlignLeft);
    connect(HelpImproveCheck, &QCheckBox::stateChanged, this, [this](int state) {
        if (m_syncingHelp) return;
        setHelpImprove(state == Qt::PartiallyChecked ? std::nullopt : std::optional<bool>(state == Qt::Checked));
    });
    grid->addSpacing(15);

    // 5. buttons
    auto* buttons = new QHBoxLayout;
    buttons->setSpacing(10);
    buttons->addStretch(1);
    DebugButton = new QPushButton(c);
    DebugButton->setObjectName(QStringLiteral("DebugButton"));
    DebugButton->setStyleSheet(QStringLiteral("QPushButton { color: #FF0000; }"));
    auto* close = new QPushButton(c);
    close->setObjectName(QStringLiteral("CloseReportButton"));
    tv::bindText(close, "text", QStringLiteral("Close_IssueReport"));
    auto* ok = new QPushButton(c);
    ok->setObjectName(QStringLiteral("SubmitButton"));
    tv::bindText(ok, "text", QStringLiteral("OK_IssueReport"));
    buttons->addWidget(DebugButton);
    buttons->addWidget(close);
    buttons->addWidget(ok);
    grid->addLayout(buttons);
    connect(DebugButton, &QPushButton::clicked, this, &IssueReport::OnDebugButtonClick);
    connect(close, &QPushButton::clicked, this, &IssueReport::OnCancelButtonClick);
    connect(ok, &QPushButton::clicked, this, &IssueReport::OnOkButtonClick);
    // The label is the localised word plus a tracking mark, so the binding rebuilds it through
    // setDebugText() rather than writing the bare text over the mark.
    tv::bindText(this, QStringLiteral("Debug_IssueReport"), [this](const QString&) { setDebugText(IssueTrackingMode::IsActive()); });

    connect(&AppConfigManager::RunConfig(), &Config::PropertyChanged, this, [this](const QString& name) {
        if (name != QLatin1String("HelpImprove")) return;
        // Setting the state fires stateChanged; without the flag that handler would write the
        // value back and save the file again.
        m_syncingHelp = true;
        HelpImproveCheck->setCheckState(stateOf(HelpImprove()));
        m_syncingHelp = false;
    });

    // no owner: centred on the primary screen
    if (QScreen* s = QGuiApplication::primaryScreen()) {
        // The available area can start away from 0,0, hence the added left and top. With an area
        // of 1920 by 1040 at 0,0, a 500 by 500 window goes to 710,270.
        const QRect area = s->availableGeometry();
        move(area.left() + (area.width() - width()) / 2, area.top() + (area.height() - height()) / 2);
    }
}

void IssueReport::setDebugText(bool tracking) {
    const QString text = Localizer::Instance().Item(QStringLiteral("Debug_IssueReport"));
    DebugButton->setText(tracking ? text + QStringLiteral("(Tracking...)") : text);
}

std::optional<bool> IssueReport::HelpImprove() const { return AppConfigManager::RunConfig().HelpImprove(); }

// An equal value raises no change notice, but the file is saved either way. When the change came
// from the check box, the notice only sets the box to the state it already has.
void IssueReport::setHelpImprove(std::optional<bool> value) {
    Config& cfg = AppConfigManager::RunConfig();
    if (cfg.HelpImprove() != value) cfg.setHelpImprove(value);  // raises "HelpImprove"
    AppConfigManager::SaveConfigToFile(cfg, QString());
}

// The types go out as the boxes' displayed texts, so they are in the current interface language.
// They are joined with the ideographic comma (U+3001), and "#" stands for no box ticked.
FormFields IssueReport::formFields() const {
    QStringList types;
    for (const char* key : kIssueTypes)
        if (auto* box = IssueTypeChecks->findChild<QCheckBox*>(QString::fromLatin1(key)); box && box->isChecked())
            types << box->text();
    // An untouched box sends "/"; a box the user emptied sends "".
    return {
        {QStringLiteral("whereFrom"), QStringLiteral("IssueReport")},
        {QStringLiteral("FeedbackEmail"), UserEmail->isModified() ? UserEmail->text() : QStringLiteral("/")},
        {QStringLiteral("IssueType"), types.isEmpty() ? QStringLiteral("#") : types.join(QChar(0x3001))},
        {QStringLiteral("IssueContent"), m_contentEdited ? IssueContent->toPlainText() : QStringLiteral("/")},
    };
}

void IssueReport::OnOkButtonClick() {
    FormFields fields;
    try {
        fields = formFields();
    } catch (const std::exception& ex) {
        Log::Error(QStringLiteral("【IssueReport】问题提交失败：") + tv::exceptionFullText(ex));
        return;
    }
    // Read now, because the posted call below may run when the window is gone; it captures copies
    // and never touches a widget.
    const bool screenshots = canS_U->isChecked();
    ui::post([fields, screenshots] {
        try {
            ProblemReport::SendWithProcessingBox(fields, screenshots);
        } catch (const std::exception& ex) {
            TaskExtensions::logFailure(std::source_location::current(), tv::exceptionFullText(ex));
        }
    });
    close();
}

void IssueReport::OnCancelButtonClick() { close(); }

void IssueReport::CloseButton_Click() { close(); }

// the frame's drag start logs and absorbs a refused move itself
void IssueReport::TitleBar_PointerPressed(QMouseEvent* e) { tv::beginMoveDrag(this, e, tv::DragVariant::Common); }

void IssueReport::OnDebugButtonClick() {
    // The exchange takes the source out in one step, so only one caller can get it and stop it.
    // The stop request wakes that period's thread early; the thread then finds its source no
    // longer in the slot and leaves the slot alone.
    if (std::shared_ptr<std::stop_source> running = IssueTrackingMode::Source().exchange(nullptr)) {
        running->request_stop();
        setDebugText(false);
        return;
    }
    auto* box = new MessageBox;
    connect(box, &QDialog::finished, box, &QObject::deleteLater);
    box->MessageText()->setText(Localizer::Instance().Item(QStringLiteral("DebugPrompt_IssueReport")));
    box->SetUIState(false, 1);
    // The window can be closed while the prompt is still open, so the answer is used only if it
    // still exists.
    QPointer<IssueReport> self(this);
    box->ShowAndAwaitResultAsync().then(this, [self](const MessageBoxResult& answer) {
        if (answer != QStringLiteral("OK") || !self) return;
        startTracking(self);
    });
}

// Runs once the prompt was answered with OK. The order matters: end the old period, clear its
// images, then publish the new source.
void IssueReport::startTracking(IssueReport* window) {
    QPointer<IssueReport> self(window);
    window->setDebugText(true);
    window->close();
    // Another report window may have begun a period while this prompt was open; it is stopped
    // here, so two periods do not run side by side.
    if (std::shared_ptr<std::stop_source> old = IssueTrackingMode::Source().exchange(nullptr)) old->request_stop();
    // No folder yet is nothing to clear; something else in its place is a failure (the
    // images could not be saved there).
    const QString images = QDir(commonFuns::DataFolder()).filePath(QStringLiteral("imageLogs"));
    // Either failure below is only logged, and tracking starts all the same.
    const QFileInfo found(images);
    if (found.exists() && !found.isDir())
        Log::Warning(QStringLiteral("Failed to clear image logs directory"),
                     std::runtime_error(("not a folder: " + images).toStdString()));
    else if (found.exists() && !QDir(images).removeRecursively())
        Log::Warning(QStringLiteral("Failed to clear image logs directory"),
                     std::runtime_error(("cannot remove " + images).toStdString()));
    // The slot, the thread and the posted clean-up share ownership, so the source outlives
    // whichever lets go first. Its address also identifies the period.
    auto source = std::make_shared<std::stop_source>();
    // Published after the clearing, so images saved during this period are not removed with the
    // old ones.
    IssueTrackingMode::Source().store(source);
    if (self) emit self->trackingStarted();
    // A thread of its own: the period holds it for ten minutes, which the shared pool
    // should not lose.
    std::thread(tv::guardThread("IssueTracking", [source, self] {
        // Sleeps for the 600 seconds of the period, or less when a stop is requested through the
        // token.
        tv::clock().sleepFor(std::chrono::seconds(kTrackingSeconds), source->get_token());
        // The slot is cleared and the button relabelled in a posted call, because widgets may be
        // touched on the UI thread only.
        ui::post([source, self] {
            // Only this period's own source is taken out: a newer period stays.
            std::shared_ptr<std::stop_source> expected = source;
            // Compares pointers: if period A was stopped and B has started, A's clean-up finds B
            // in the slot, the exchange fails and B goes on. A failed exchange overwrites its
            // first argument, hence the local copy.
            IssueTrackingMode::Source().compare_exchange_strong(expected, nullptr);
            // Asks for the present state instead of assuming false, since a newer period may be
            // running and the mark must then stay.
            if (self) self->setDebugText(IssueTrackingMode::IsActive());
        });
    })).detach();
}
