/*
 * Shows an error text the user can edit and turns each way out into a quit request through the
 * handler in g_quit. Submit copies the form into fields, posts the upload through ui::post and
 * asks for the quit once the outcome box is finished; the other two ask at once.
 * InitializeComponent creates the input widgets, so it must have run before OnOkButtonClick reads
 * them. The handler is shared by all instances and is replaced through setQuitHandler.
 */
#include "dialogs/ErrorReport.h"

#include "controls/DialogFrame.h"
#include "controls/MessageBox.h"
#include "reporting/IssueReport.h"
#include "reporting/ProblemReport.h"
#include "base/FireAndForget.h"
#include "base/Localizer.h"
#include "base/Log.h"
#include "base/Ui.h"

#include <QApplication>
#include <QCheckBox>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScreen>
#include <QVBoxLayout>

namespace {
std::function<void()> g_quit;

// true when a quit was asked for
bool requestQuit() {
    // Calls a copy, because the quit may lead to setQuitHandler replacing g_quit, and a
    // std::function must not be destroyed while it is running.
    const std::function<void()> quit = g_quit;
    if (!quit) return false;
    quit();
    return true;
}
}  // namespace

// An empty function clears the handler; requestQuit then returns false and does nothing.
void ErrorReport::setQuitHandler(std::function<void()> quit) { g_quit = std::move(quit); }

// Creates no child widgets: UserEmail, IssueContent and canS_U stay null until InitializeComponent
// has run. The window has no parent and does not delete itself on close, so its creator owns it.
ErrorReport::ErrorReport() : QWidget(nullptr) {}

ErrorReport::ErrorReport(const QString& errorText) : ErrorReport() {
    InitializeComponent();
    IssueContent->setPlainText(errorText);
}

void ErrorReport::InitializeComponent() {
    // The frame doubles as the "already built" mark, so a second call cannot add another frame and
    // another set of inputs.
    if (m_frame) return;
    setObjectName(QStringLiteral("ErrorReport"));
    setWindowFlags(Qt::Window | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint);
    tv::bindText(this, "windowTitle", QStringLiteral("ExceptionOccurred_ErrorReport"));
    m_frame = new tv::DialogFrame(this, QChar(tv::GlyphNotice), [this] { CloseButton_Click(); },
                                  [this](QMouseEvent* e) { TitleBar_PointerPressed(e); });
    resize(430, 350);

    auto* grid = new QVBoxLayout(m_frame->content());
    grid->setContentsMargins(10, 10, 10, 10);
    grid->setSpacing(0);

    auto* emailRow = new QHBoxLayout;
    auto* emailLabel = new QLabel(m_frame->content());
    tv::bindText(emailLabel, "text", QStringLiteral("YourEmail_ErrorReport"));
    emailRow->addWidget(emailLabel, 0, Qt::AlignVCenter);
    emailRow->addSpacing(10);
    UserEmail = new QLineEdit(m_frame->content());
    UserEmail->setObjectName(QStringLiteral("UserEmail"));
    tv::bindText(UserEmail, "placeholderText", QStringLiteral("EmailWatermark_ErrorReport"));
    emailRow->addWidget(UserEmail, 1);
    grid->addLayout(emailRow);
    grid->addSpacing(15);

    IssueContent = new QPlainTextEdit(m_frame->content());
    IssueContent->setObjectName(QStringLiteral("IssueContent"));
    // Tab types a tab character into the text instead of moving to the next control.
    IssueContent->setTabChangesFocus(false);
    IssueContent->setLineWrapMode(QPlainTextEdit::WidgetWidth);
    IssueContent->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    IssueContent->setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    grid->addWidget(IssueContent, 1);

    grid->addSpacing(6);
    grid->addWidget(tv::reportContentsNote(m_frame->content()));
    auto* checkRow = new QHBoxLayout;
    checkRow->setSpacing(10);
    canS_U = new QCheckBox(m_frame->content());
    canS_U->setObjectName(QStringLiteral("canS_U"));
    tv::bindText(canS_U, "text", QStringLiteral("ScreenshotUpload_IssueReport"));
    canS_U->setChecked(true);
    checkRow->addWidget(canS_U);
    checkRow->addStretch(1);
    grid->addLayout(checkRow);
    grid->addSpacing(15);

    auto* buttonRow = new QHBoxLayout;
    buttonRow->setSpacing(10);
    buttonRow->addStretch(1);
    auto* closeExit = new QPushButton(m_frame->content());
    closeExit->setObjectName(QStringLiteral("CloseExitButton"));
    // "&" in the texts is shown as it is, not taken as a shortcut mark
    tv::bindText(closeExit, QStringLiteral("CloseExit_ErrorReport"),
                 [closeExit](const QString& t) { closeExit->setText(QString(t).replace(QLatin1Char('&'), QStringLiteral("&&"))); });
    closeExit->setFixedWidth(100);
    auto* submitExit = new QPushButton(m_frame->content());
    submitExit->setObjectName(QStringLiteral("SubmitExitButton"));
    // The copy is needed because replace() changes the string in place and t is const. A text such
    // as "Submit & Exit" is set as "Submit && Exit", which the button draws with one ampersand.
    tv::bindText(submitExit, QStringLiteral("SubmitExit_ErrorReport"),
                 [submitExit](const QString& t) { submitExit->setText(QString(t).replace(QLatin1Char('&'), QStringLiteral("&&"))); });
    submitExit->setFixedWidth(100);
    buttonRow->addWidget(closeExit);
    buttonRow->addWidget(submitExit);
    grid->addLayout(buttonRow);
    connect(closeExit, &QPushButton::clicked, this, &ErrorReport::OnCancelButtonClick);
    connect(submitExit, &QPushButton::clicked, this, &ErrorReport::OnOkButtonClick);

    // no owner: centred on the primary screen
    if (QScreen* s = QGuiApplication::primaryScreen()) {
        const QRect area = s->availableGeometry();
        // Half of the space left over goes on each side: a 430x350 window on a 1920x1040 area at
        // the origin lands at (745, 345). Adding left() and top() keeps it clear of a panel or
        // menu bar at those edges.
        move(area.left() + (area.width() - width()) / 2, area.top() + (area.height() - height()) / 2);
    }
}

void ErrorReport::OnOkButtonClick() {
    // A box the user never touched sends "/"; one the user emptied sends what it holds.
    const QString email = UserEmail->isModified() ? UserEmail->text() : QStringLiteral("/");
    // The inputs are read now, in the click, and the posted function captures copies instead of
    // this, so it does not depend on the window still existing when it runs.
    const QString content = IssueContent->toPlainText();
    const FormFields fields{
        {QStringLiteral("whereFrom"), QStringLiteral("ErrorReport")},
        {QStringLiteral("FeedbackEmail"), email},
        {QStringLiteral("IssueContent"), content},
    };
    const bool screenshots = canS_U->isChecked();
    // Written at the click, before the upload is queued; the exit itself follows later.
    Log::Error(QStringLiteral("[ErrorReport.OnOkButtonClick]Exit(0)"));
    // The program ends only after the upload has answered (bounded by its time-out) and the
    // user has read the outcome: quitting at once let the shutdown watchdog cut it off unseen.
    ui::post([fields, screenshots] {
        try {
            // Passing qApp as the context makes the continuation run on the application's thread,
            // where the quit belongs.
            ProblemReport::SendWithProcessingBox(fields, screenshots).then(qApp, [](const MessageBoxResult&) {
                    requestQuit();
                });
        } catch (const std::exception& ex) {
            // An exception thrown while the upload is being started leaves no outcome box to wait
            // for, so it is logged and the quit is asked for here.
            TaskExtensions::logFailure(std::source_location::current(), QString::fromUtf8(ex.what()));
            requestQuit();
        }
    });
}

void ErrorReport::OnCancelButtonClick() {
    Log::Information(QStringLiteral("[ErrorReport.OnCancelButtonClick]Exit(0)"));
    // The result is ignored: unlike CloseButton_Click there is no fallback, so without a handler
    // the window stays open.
    requestQuit();
}

void ErrorReport::CloseButton_Click() {
    // The whole program ends with exit code 0; with the application object running, that
    // is the ordinary quit, so the services it holds are released first.
    if (!requestQuit() && QCoreApplication::instance()) QCoreApplication::exit(0);
}

// the frame's drag start logs and absorbs a refused move itself
void ErrorReport::TitleBar_PointerPressed(QMouseEvent* e) { tv::beginMoveDrag(this, e, tv::DragVariant::Common); }
