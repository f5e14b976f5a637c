/*
 * Builds the clock's pop-up menu and turns its buttons into calls on MissionCenter, the settings
 * window and other registered windows. Each showing places the menu against the screen's work
 * area; showEvent then takes a fresh snapshot with currentInputs() and applyState() sets colours,
 * texts and enabled entries from it. The window normally hides instead of closing, so one instance
 * serves many showings, until quitting sets m_closing and lets the close through. Apart from
 * quitting, the click handlers hide the menu before they act. The adjust-time dialog answers later
 * with a text that is parsed in full before the settings change.
 */
#include "clock/ui/SharedMenuWnd.h"

#include "base/ExceptionText.h"
#include "base/FireAndForget.h"
#include "base/Localizer.h"
#include "base/Log.h"
#include "controls/WindowRegistry.h"
#include "settings/AppConfigManager.h"
#include "settings/Config.h"
#include "settings/TimingFilesCfg.h"
#include "setwnd/SetWnd.h"
#include "timing/MissionCenter.h"

#include <QCloseEvent>
#include <QCoreApplication>
#include <QEvent>
#include <QFrame>
#include <QGuiApplication>
#include <QPainterPath>
#include <QRegion>
#include <QResizeEvent>
#include <QPointer>
#include <QPushButton>
#include <QScreen>
#include <QTabWidget>
#include <QVBoxLayout>

#include <mutex>

namespace {

// One handler for the whole process, built on first use, so it can be set before any menu exists.
// The reference lets setQuitHandler assign to it.
std::function<void()>& quitHandler() {
    static std::function<void()> handler;
    return handler;
}

const QString kAutoBackground = QStringLiteral("#0070BB");
const QString kManualBackground = QStringLiteral("#C46210");

// Set on the button itself, this sheet takes precedence over the window's general button rules, so
// it has to bring its own hover colours.
QString ctrlModeStyle(const QString& background) {
    return QStringLiteral("QPushButton#CtrlMode { background: %1; color: white; }"
                          "QPushButton#CtrlMode:hover { background: #F0F0F0; color: black; }")
        .arg(background);
}

// "True"/"False" in any letter case.
std::optional<bool> parseFlag(const QString& piece) {
    // Other text, such as "1" or "yes", gives no value instead of false, so a malformed answer is
    // rejected and not stored as a setting.
    if (piece.compare(QLatin1String("true"), Qt::CaseInsensitive) == 0) return true;
    if (piece.compare(QLatin1String("false"), Qt::CaseInsensitive) == 0) return false;
    return std::nullopt;
}

}  // namespace

SharedMenuWnd::SharedMenuWnd() {
    setWindowTitle(QStringLiteral("SharedMenuWnd"));
    setObjectName(QStringLiteral("SharedMenuWnd"));
    setWindowFlags(Qt::Popup | Qt::FramelessWindowHint | Qt::NoDropShadowWindowHint);
    setAttribute(Qt::WA_TranslucentBackground);
    // The shared pointer made in registerWithClock owns the menu, so Qt must not delete it on
    // close.
    setAttribute(Qt::WA_DeleteOnClose, false);
    QFont f = font();
    f.setPixelSize(14);
    setFont(f);

    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    m_border = new QFrame(this);
    m_border->setObjectName(QStringLiteral("MenuBorder"));
    outer->addWidget(m_border);
    auto* stack = new QVBoxLayout(m_border);
    stack->setContentsMargins(1, 1, 1, 1);  // inside the 1-pixel border; the padding is 0
    stack->setSpacing(0);

    setStyleSheet(QStringLiteral(
        "QFrame#MenuBorder { background: #FFFFFF; border: 1px solid #CCCCCC; border-radius: 4px; }"
        "QPushButton { text-align: left; padding: 2px 10px 2px 10px; border: 0px; background: transparent;"
        " font-size: 14px; }"
        "QPushButton:hover { background: #F0F0F0; }"
        "QPushButton:disabled { color: #A0A0A0; }"
        "QFrame[menuSeparator=\"true\"] { background: #CCCCCC; }"));

    // Each call appends to the border's layout, so the order of these calls is the order on
    // screen.
    CtrlMode = addButton("CtrlMode", 45, QStringLiteral("CtrlMode_Auto_str"));
    CtrlMode->setStyleSheet(ctrlModeStyle(kAutoBackground));
    addSeparator();
    setButton = addButton("setButton", 25, QStringLiteral("setButton_str"));
    remoteButton = addButton(nullptr, 25, QStringLiteral("RemoteCtrl_str"));
    addSeparator();
    adjustTimeButton = addButton("adjustTimeButton", 25, QStringLiteral("adjustTimeButton_str"));
    addSeparator();
    StartStopButton = addButton("StartStopButton", 25, QStringLiteral("StartStopButton_str"));
    PauseToggleButton = addButton("PauseToggleButton", 25, QStringLiteral("PauseToggleButton_str"));
    ResetButton = addButton("ResetButton", 25, QStringLiteral("ResetButton_str"));
    // Kept in a member because applyState hides it together with the three buttons above;
    // otherwise two separators would be left next to each other.
    OperatorSplit = addSeparator("OperatorSplit");
    aboutButton = addButton(nullptr, 25, QStringLiteral("About_str"));
    issueReportButton = addButton(nullptr, 25, QStringLiteral("IssueReport_str"));
    runInfoLogButton = addButton(nullptr, 25, QStringLiteral("RunInfoLog_str"));
    addSeparator();
    quitButton = addButton("quitButton", 25, QStringLiteral("quitButton_str"));

    // The object name tells MenuItem_Click_Set which button was pressed. Renaming CtrlMode would
    // make this button open the settings like setButton does.
    connect(CtrlMode, &QPushButton::clicked, this, [this] { MenuItem_Click_Set(CtrlMode->objectName()); });
    connect(setButton, &QPushButton::clicked, this, [this] { MenuItem_Click_Set(setButton->objectName()); });
    connect(remoteButton, &QPushButton::clicked, this, &SharedMenuWnd::MenuItem_Click_Remote);
    connect(adjustTimeButton, &QPushButton::clicked, this, &SharedMenuWnd::adjustTimeButton_Click);
    connect(StartStopButton, &QPushButton::clicked, this, &SharedMenuWnd::ToggleStartStopManaual_Click);
    connect(PauseToggleButton, &QPushButton::clicked, this, &SharedMenuWnd::TogglePauseManaual_Click);
    connect(ResetButton, &QPushButton::clicked, this, &SharedMenuWnd::ToggleResetManaual_Click);
    connect(aboutButton, &QPushButton::clicked, this, &SharedMenuWnd::About_Click);
    connect(issueReportButton, &QPushButton::clicked, this, &SharedMenuWnd::IssueReport_Click);
    connect(runInfoLogButton, &QPushButton::clicked, this, &SharedMenuWnd::RunInfoLog_Click);
    connect(quitButton, &QPushButton::clicked, this, &SharedMenuWnd::MenuItem_Click_quit);

    adjustSize();
}

SharedMenuWnd::~SharedMenuWnd() = default;

QPushButton* SharedMenuWnd::addButton(const char* name, int height, const QString& textKey) {
    auto* button = new QPushButton(m_border);
    // Buttons created without a name are reached only through their member pointers.
    if (name) button->setObjectName(QString::fromLatin1(name));
    button->setFixedHeight(height);
    button->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    button->setFocusPolicy(Qt::NoFocus);
    button->setCursor(Qt::PointingHandCursor);
    tv::bindText(button, textKey, [button](const QString& text) { button->setText(text); });
    m_border->layout()->addWidget(button);
    return button;
}

QWidget* SharedMenuWnd::addSeparator(const char* name) {
    // The 1-pixel line with its margin of 4 above and below.
    auto* holder = new QWidget(m_border);
    if (name) holder->setObjectName(QString::fromLatin1(name));
    // Must remain the sum of margins and line: 4 + 1 + 4 = 9.
    holder->setFixedHeight(9);
    auto* box = new QVBoxLayout(holder);
    box->setContentsMargins(0, 4, 0, 4);
    auto* line = new QFrame(holder);
    line->setProperty("menuSeparator", true);
    line->setFixedHeight(1);
    box->addWidget(line);
    m_border->layout()->addWidget(holder);
    return holder;
}

// ---- placement ----------------------------------------------------------------------

QPoint SharedMenuWnd::placeMenu(const QPoint& clockLowerLeft, int clockHeight, const QSize& menu, const QRect& workArea) {
    // QRect's bottom() and right() are the last pixels inside, hence the + 1 in the comparisons.
    // Example: area 0,0 1920×1040, clock height 80, lower-left corner 1800,1030 and a 200×250
    // menu. 1030 + 250 passes 1040, so y becomes 1030 - 80 - 250 = 700; 1800 + 200 passes 1920, so
    // x becomes 1720.
    QPoint p = clockLowerLeft;
    // With no screen known there is nothing to fit into, and the corner is used unchanged.
    if (workArea.isEmpty()) return p;
    if (p.y() + menu.height() > workArea.bottom() + 1) {
        // No room below: above the clock, when that fits, else as low as the area allows.
        const int above = clockLowerLeft.y() - clockHeight - menu.height();
        // In an area 300 high with the corner at y 200, a clock of 80 and a menu of 250, above is
        // -130, so the menu goes to 300 - 250 = 50 and may overlap the clock.
        p.setY(above >= workArea.top() ? above : workArea.bottom() + 1 - menu.height());
    }
    if (p.x() + menu.width() > workArea.right() + 1) p.setX(workArea.right() + 1 - menu.width());
    // The left and top limits come last, so a menu larger than the area keeps its top-left part
    // visible and overflows at the right or bottom.
    if (p.x() < workArea.left()) p.setX(workArea.left());
    if (p.y() < workArea.top()) p.setY(workArea.top());
    return p;
}

// With a clock height of 0, a menu that does not fit below ends at the point itself when there is
// room above.
void SharedMenuWnd::showAt(int x, int y) { showPlaced(QPoint(x, y), 0); }

// x, y is the clock's top-left corner: a clock at 100,100 with height 80 gives the point 100,180.
// The height is passed on so placeMenu can step back over the clock.
void SharedMenuWnd::showUnderClock(int x, int y, int clockHeight) { showPlaced(QPoint(x, y + clockHeight), clockHeight); }

void SharedMenuWnd::showPlaced(const QPoint& lowerLeft, int clockHeight) {
    // placeMenu works from size(), so the layout has to be settled first.
    adjustSize();
    // The clicked clock's screen: the one holding its lower-left corner's pixel above the edge.
    QScreen* screen = QGuiApplication::screenAt(lowerLeft - QPoint(0, 1));
    // The pixel above the edge may lie on no screen; the corner itself is tried next, then the
    // primary screen.
    if (!screen) screen = QGuiApplication::screenAt(lowerLeft);
    if (!screen) screen = QGuiApplication::primaryScreen();
    const QRect work = screen ? screen->availableGeometry() : QRect();
    move(placeMenu(lowerLeft, clockHeight, size(), work));
    // Showing triggers showEvent and its state refresh. Activation matters too, because the later
    // loss of it is what makes changeEvent hide the menu.
    show();
    raise();
    activateWindow();
}

// ---- state --------------------------------------------------------------------------

SharedMenuWnd::UiInputs SharedMenuWnd::currentInputs() {
    // Gathers everything applyState needs in one record, so the rules there depend on their inputs
    // alone. Without an engine, its fields keep the defaults declared in UiInputs.
    UiInputs in;
    if (MissionCenter* mc = MissionCenter::Instance()) {
        in.hasEngine = true;
        in.fullScreen = mc->IsFullScreen();
        in.timing = mc->isTiming();
    }
    in.titleForSet = MissionCenter::CurWndTitleForSet();
    const Config& c = AppConfigManager::RunConfig();
    in.manual = c.EnabelManualCtrol();
    in.cleanManual = c.cleanManualCtrol();
    in.intoMenu = c.EnableIntoMenu();
    return in;
}

void SharedMenuWnd::UpdateUIState() { applyState(currentInputs()); }

void SharedMenuWnd::applyState(const UiInputs& in) {
    // A missing engine counts as not full screen, so settings and quitting stay available.
    const bool notFullScreen = !in.hasEngine || !in.fullScreen;
    setButton->setEnabled(notFullScreen);
    quitButton->setEnabled(notFullScreen);
    // Adjusting needs a window title to store the time under, and an engine that is not timing at
    // the moment.
    adjustTimeButton->setEnabled(!in.titleForSet.isEmpty() && in.hasEngine && !in.timing);

    // Both flags are required. With manual on and cleanManual off, the menu shows the automatic
    // colour and text and Start/Stop is disabled, yet Pause and Reset are enabled.
    const bool fullyManual = in.manual && in.cleanManual;
    CtrlMode->setStyleSheet(ctrlModeStyle(fullyManual ? kManualBackground : kAutoBackground));
    // Looked up at every refresh because the key depends on the mode, while the constructor binds
    // only the automatic one.
    CtrlMode->setText(Localizer::Instance().Item(fullyManual ? QStringLiteral("CtrlMode_Manual_str")
                                                             : QStringLiteral("CtrlMode_Auto_str")));

    // The casts give the list a single element type.
    for (QWidget* w : {static_cast<QWidget*>(StartStopButton), static_cast<QWidget*>(PauseToggleButton),
                       static_cast<QWidget*>(ResetButton), OperatorSplit})
        w->setVisible(in.intoMenu);
    // Hidden buttons keep their old enabled state; it is set again in the same pass that shows
    // them.
    if (in.intoMenu) {
        StartStopButton->setEnabled(fullyManual);
        PauseToggleButton->setEnabled(in.manual);
        ResetButton->setEnabled(in.manual);
    }
    // Showing or hiding the operator entries changes the height the menu needs.
    adjustSize();
}

// The engine or the settings may have changed while another window was active.
void SharedMenuWnd::OnWindowActivated() { UpdateUIState(); }

void SharedMenuWnd::OnWindowDeactivated() { hide(); }

void SharedMenuWnd::showEvent(QShowEvent* e) {
    QWidget::showEvent(e);
    UpdateUIState();
}

void SharedMenuWnd::changeEvent(QEvent* e) {
    QWidget::changeEvent(e);
    // This event also reports font, style and other changes, which do not concern the menu. The
    // visibility test below skips the deactivation that follows from hiding.
    if (e->type() != QEvent::ActivationChange) return;
    if (isActiveWindow())
        OnWindowActivated();
    else if (isVisible())
        OnWindowDeactivated();
}

void SharedMenuWnd::closeEvent(QCloseEvent* e) {
    // A click outside closes a pop-up; the menu is kept for the next right click.
    if (!m_closing) {
        e->ignore();
        hide();
        return;
    }
    // Reached only after MenuItem_Click_quit has set m_closing.
    m_closed = true;
    QWidget::closeEvent(e);
}

void SharedMenuWnd::resizeEvent(QResizeEvent* e) {
    QWidget::resizeEvent(e);
    // Without a compositor a see-through corner shows black: the window is cut to the
    // border's rounded outline instead.
    QPainterPath outline;
    // The radius 4 has to match the border-radius in the style sheet. A mask does not scale with
    // its window, so it is cut anew at each size.
    outline.addRoundedRect(QRectF(rect()), 4, 4);
    setMask(QRegion(outline.toFillPolygon().toPolygon()));
}

// ---- handlers -----------------------------------------------------------------------

void SharedMenuWnd::MenuItem_Click_Set(const QString& senderName) {
    try {
        // Taken while the menu is still on screen; the settings window receives it as its corner.
        const QPoint corner = mapToGlobal(QPoint(0, 0));
        hide();
        const bool toControls = senderName == QLatin1String("CtrlMode");
        // the tray's opener: it takes the backup that Cancel goes back to only when the
        // window opens from hidden
        if (tv::windows::isRegistered(QStringLiteral("SetWnd"))) {
            // The arguments go by position: the section to open, then the corner's x and y.
            tv::windows::openWindow(QStringLiteral("SetWnd"),
                                    {toControls ? QStringLiteral("CtrlMode") : QString(), corner.x(), corner.y()});
            return;
        }
        // Direct way in for when no opener is registered under that name.
        SetWnd::Open(corner, toControls);
    } catch (const std::exception& ex) {
        // Exceptions must not pass through Qt's signal delivery, and with the menu already hidden
        // this entry is the only trace of the failure.
        Log::Error(QStringLiteral("[SharedMenuWnd.MenuItem_Click_Set]") + tv::exceptionFullText(ex));
    }
}

void SharedMenuWnd::MenuItem_Click_Remote() {
    hide();
    // The remote dialog keeps its one instance and makes a new one once it has been closed.
    tv::windows::openWindow(QStringLiteral("RemoteDialog"));
}

std::optional<SharedMenuWnd::AdjustResult> SharedMenuWnd::parseAdjustResult(const QString& text) {
    if (text.isEmpty()) return std::nullopt;
    // The form is title|seconds|down|onePage: "Talk|600|True|False" gives Talk, 600, counting
    // down, not one page. Empty pieces are dropped before the count, and a title that itself
    // contains the separator makes five pieces and is refused.
    const QStringList pieces = text.split(QLatin1Char('|'), Qt::SkipEmptyParts);
    if (pieces.size() != 4) return std::nullopt;
    AdjustResult r;
    r.title = pieces[0];
    bool ok = false;
    // Text such as "10.5", or a number outside the int range, clears ok and rejects the whole
    // answer.
    r.seconds = pieces[1].toInt(&ok);
    if (!ok) return std::nullopt;
    const auto down = parseFlag(pieces[2]);
    const auto onePage = parseFlag(pieces[3]);
    if (!down || !onePage) return std::nullopt;
    r.down = *down;
    r.onePage = *onePage;
    return r;
}

bool SharedMenuWnd::applyAdjustResult(const QString& text) {
    const auto r = parseAdjustResult(text);
    if (!r) return false;
    // The dialog answers later, when another window may be current; the current document's path is
    // used only if the title still matches.
    const QString path = r->title == MissionCenter::CurWndTitleForSet() ? MissionCenter::CurDocPath() : QString();
    Config& cfg = AppConfigManager::RunConfig();
    {
        // One hold for the look-up and the addition: a change from elsewhere in between
        // could otherwise leave two entries for one title.
        std::lock_guard lock(cfg.Timing_FilesLock);
        if (TimingFilesCfgPtr entry = cfg.findTimingFile(r->title)) {
            entry->setTiming_Duration(r->seconds);
            entry->setbTiming_Down(r->down);
            entry->setbTiming_OnePage(r->onePage);
            entry->setDocPath(path);
        } else {
            auto added = std::make_shared<TimingFilesCfg>();
            added->setFileTitle(r->title);
            added->setTiming_Duration(r->seconds);
            added->setbTiming_Down(r->down);
            added->setbTiming_OnePage(r->onePage);
            if (!path.isEmpty()) added->setDocPath(path);
            cfg.Timing_Files()->append(added);
        }
    }
    // Runs after the block above has released Timing_FilesLock, and before the engine is told to
    // refresh.
    AppConfigManager::CommitConfig();
    if (MissionCenter* mc = MissionCenter::Instance()) mc->IF_ShowDefault();
    return true;
}

void SharedMenuWnd::adjustTimeButton_Click() {
    hide();
    // Asked again because the title may have gone since the button was last enabled.
    const QString title = MissionCenter::CurWndTitleForSet();
    if (title.isEmpty()) return;
    MissionCenter* mc = MissionCenter::Instance();
    const MissionCenter::ShowTiming timing = mc ? mc->curTiming() : MissionCenter::ShowTiming{};
    // Same order as the answer that parseAdjustResult reads. The callback captures nothing, so it
    // does not depend on the menu still existing; a result without text is ignored.
    const QVariantList args{title, timing.duration, timing.down, timing.onePage};
    // The dialog answers when it closes; the UI thread goes on meanwhile.
    tv::windows::openWindow(QStringLiteral("TimingFilesOptionWnd"), args,
                            [](const QVariant& result) { applyAdjustResult(result.toString()); });
}

void SharedMenuWnd::ToggleStartStopManaual_Click() {
    // The task captures the MissionCenter pointer and not the menu, so it can run on after this
    // handler returns. Pause and Reset below work the same way.
    hide();
    if (MissionCenter* mc = MissionCenter::Instance())
        TaskExtensions::FireAndForget([mc] { mc->_ToggleStartStopManaual(); });
}

void SharedMenuWnd::TogglePauseManaual_Click() {
    hide();
    if (MissionCenter* mc = MissionCenter::Instance())
        TaskExtensions::FireAndForget([mc] { mc->_TogglePauseManaual(); });
}

void SharedMenuWnd::ToggleResetManaual_Click() {
    hide();
    if (MissionCenter* mc = MissionCenter::Instance())
        TaskExtensions::FireAndForget([mc] { mc->_ToggleResetManaual(); });
}

void SharedMenuWnd::About_Click() {
    hide();
    tv::windows::openWindow(QStringLiteral("About"));
}

void SharedMenuWnd::IssueReport_Click() {
    hide();
    tv::windows::openWindow(QStringLiteral("IssueReport"));
}

void SharedMenuWnd::RunInfoLog_Click() {
    hide();
    tv::windows::openWindow(QStringLiteral("RunInfoWnd"));
}

void SharedMenuWnd::MenuItem_Click_quit() {
    // Must come before close(), which runs closeEvent at once; with the flag unset, the close
    // would be turned into a hide.
    m_closing = true;
    close();
    // The quit handler saves both clock rectangles into the settings, commits them and quits.
    if (quitHandler()) quitHandler()();
}

// Replaces the previous handler. With an empty one, the quit entry just closes the menu.
void SharedMenuWnd::setQuitHandler(std::function<void()> quit) { quitHandler() = std::move(quit); }

void SharedMenuWnd::registerWithClock() {
    ClockWndHelper::setClockMenuFactory([]() -> std::shared_ptr<IClockMenu> {
        // The last reference may be dropped while one of the menu's own events is being handled,
        // so deletion is deferred to the event loop. Without an application object no loop would
        // carry it out, and the menu is deleted directly.
        return std::shared_ptr<SharedMenuWnd>(new SharedMenuWnd, [](SharedMenuWnd* w) {
            if (QCoreApplication::instance())
                w->deleteLater();
            else
                delete w;
        });
    });
}
