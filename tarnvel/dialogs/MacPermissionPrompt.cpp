/*
 * Builds a frameless, always-on-top prompt for one of two macOS permissions and drives it with a
 * repeating timer. The constructor takes the wording for its kind from a static table, lays out
 * the widgets and starts the timer; a tick runs CheckPermissionStatus, which asks granted() and,
 * on success, stops the timer and schedules the close. The settings button goes through
 * openSettingsPage, whose exceptions end in the log. Two process-wide function slots are consulted
 * before the system's permission test and the settings launcher, so both can be replaced.
 */
#include "dialogs/MacPermissionPrompt.h"

#include "base/Localizer.h"
#include "base/Log.h"
#include "controls/DialogFrame.h"
#include "platform/MacPermission.h"

#include <QFrame>
#include <QGridLayout>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QProcess>
#include <QPushButton>
#include <QScreen>
#include <QTimer>
#include <QVBoxLayout>

#include <stdexcept>

namespace {

// A function-local static returned by reference, so the setter can replace it and granted() sees
// the new one on its next call. While it is empty, the system is asked.
std::function<bool(MacPermissionPrompt::Kind)>& permissionTest() {
    static std::function<bool(MacPermissionPrompt::Kind)> test;
    return test;
}
std::function<void(const QString&)>& settingsOpener() {
    static std::function<void(const QString&)> opener;
    return opener;
}

// The texts and colours in which the two prompts differ. The pointers refer to string literals, so
// they need no owner and stay valid for the whole run.
struct Twin {
    const char* settingsPage;
    const char* openFailure;
    const char* icon;
    const char* iconBackground;
    const char* headingKey;
    const char* subtitle;
    const char* descriptionKey;
};

// Accessibility gets its own entry and any other value the capture one, so a third Kind would show
// the screen recording texts until a case is added here.
const Twin& twinOf(MacPermissionPrompt::Kind kind) {
    static const Twin accessibility{"x-apple.systempreferences:com.apple.preference.security?Privacy_Accessibility",
                                    "无法打开系统设置面板 (辅助功能)", "⌨️", "#E6F7FF",
                                    "accessibility_permission_required_AccessPriWnd", "Accessibility Permission",
                                    "permission_rationale_description_AccessPriWnd"};
    static const Twin capture{"x-apple.systempreferences:com.apple.preference.security?Privacy_ScreenCapture",
                              "无法打开系统设置面板", "🎥", "#FFF1F0", "screen_capture_permission_required_AccessPriWnd",
                              "Screen Recording Permission", "screen_capture_rationale_description_AccessPriWnd"};
    return kind == MacPermissionPrompt::Kind::Accessibility ? accessibility : capture;
}

// Asks afresh on every call and caches nothing, which is what lets the poll notice a change made
// in the system settings.
bool granted(MacPermissionPrompt::Kind kind) {
    if (permissionTest()) return permissionTest()(kind);
    return kind == MacPermissionPrompt::Kind::Accessibility ? MacPermissionHelper::HasAccessibilityPermissionOnMacOS()
                                                            : MacPermissionHelper::HasScreenCapturePermissionOnMacOS();
}

// Reports failure by throwing, which the click handler turns into a log entry. A replaced opener
// returns before the platform check, so it works on other systems too.
void openSettingsPage(const QString& address) {
    if (settingsOpener()) {
        settingsOpener()(address);
        return;
    }
#ifdef Q_OS_MACOS
    // A false result means only that the command could not be started; nothing here learns whether
    // the settings page really appeared.
    if (!QProcess::startDetached(QStringLiteral("open"), {address})) throw std::runtime_error("open could not be started");
#else
    // `open` is another program elsewhere (on Debian it opens a virtual terminal): never run it.
    throw std::runtime_error("the system settings exist on macOS only");
#endif
}

QLabel* label(QWidget* parent, const QString& style) {
    auto* l = new QLabel(parent);
    l->setStyleSheet(style);
    return l;
}

}  // namespace

MacPermissionPrompt::MacPermissionPrompt(Kind kind) : m_kind(kind) {
    const Twin& twin = twinOf(kind);
    // close() also deletes the prompt, so it has to be created with new, and its pointer must not
    // be used after closing.
    setAttribute(Qt::WA_DeleteOnClose, true);
    setWindowFlags(Qt::Window | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint);
    tv::bindText(this, "windowTitle", QStringLiteral("permission_guide_title_AccessPriWnd"));
    // Both callbacks use this object, and CloseButton_Click dereferences m_poll, which is created
    // at the end of this constructor; they may run only once construction is complete.
    m_frame = new tv::DialogFrame(this, QChar(tv::GlyphNotice), [this] { CloseButton_Click(); },
                                  [this](QMouseEvent* e) { TitleBar_PointerPressed(e); });
    auto* outer = new QVBoxLayout(m_frame->content());
    outer->setContentsMargins(0, 0, 0, 0);
    outer->setSpacing(0);

    auto* body = new QWidget(m_frame->content());
    auto* stack = new QVBoxLayout(body);
    stack->setContentsMargins(24, 20, 24, 0);
    auto* header = new QHBoxLayout;
    auto* icon = label(body, QStringLiteral("background: %1; border-radius: 12px; font-size: 24px;").arg(QLatin1String(twin.iconBackground)));
    icon->setFixedSize(48, 48);
    icon->setAlignment(Qt::AlignCenter);
    icon->setText(QString::fromUtf8(twin.icon));
    header->addWidget(icon);
    auto* titles = new QVBoxLayout;
    titles->setContentsMargins(16, 0, 0, 0);
    auto* heading = label(body, QStringLiteral("font-size: 16px; font-weight: 600; color: #1F1F1F;"));
    tv::bindText(heading, QString::fromLatin1(twin.headingKey), [heading](const QString& t) { heading->setText(t); });
    auto* subtitle = label(body, QStringLiteral("font-size: 12px; color: #8C8C8C;"));
    subtitle->setText(QString::fromUtf8(twin.subtitle));
    titles->addWidget(heading);
    titles->addWidget(subtitle);
    header->addLayout(titles, 1);
    stack->addLayout(header);
    auto* description = label(body, QStringLiteral("font-size: 13px; color: #595959; margin-top: 20px;"));
    description->setWordWrap(true);
    tv::bindText(description, QString::fromLatin1(twin.descriptionKey), [description](const QString& t) { description->setText(t); });
    stack->addWidget(description);

    auto* card = new QFrame(body);
    card->setObjectName(QStringLiteral("StatusCard"));
    // The #StatusCard selector keeps the border and background on the card itself. Without it the
    // rule would cascade to the labels inside and draw a box around each.
    card->setStyleSheet(QStringLiteral("#StatusCard { background: #F5F5F5; border: 1px solid #E8E8E8; border-radius: 8px; }"));
    auto* cardRow = new QHBoxLayout(card);
    cardRow->setContentsMargins(12, 10, 12, 10);
    auto* current = label(card, QStringLiteral("font-size: 12px; color: #8C8C8C;"));
    tv::bindText(current, "text", QStringLiteral("current_permission_status_AccessPriWnd"));
    cardRow->addWidget(current, 0, Qt::AlignVCenter);
    cardRow->addStretch(1);
    StatusText = label(card, QStringLiteral("font-size: 13px; font-weight: 500;"));
    StatusText->setObjectName(QStringLiteral("StatusText"));
    // A placeholder, set once: the first poll, about half a second later, replaces it with the
    // real state.
    StatusText->setText(Localizer::Instance().Item(QStringLiteral("checking_status_AccessPriWnd")));
    cardRow->addWidget(StatusText, 0, Qt::AlignVCenter);
    stack->addSpacing(24);
    stack->addWidget(card);
    stack->addSpacing(24);
    outer->addWidget(body, 1);

    auto* barFrame = new QFrame(m_frame->content());
    barFrame->setObjectName(QStringLiteral("ButtonBar"));
    barFrame->setStyleSheet(QStringLiteral("#ButtonBar { background: #FAFAFA; border-top: 1px solid #F0F0F0; }"));
    auto* bar = new QHBoxLayout(barFrame);
    bar->setContentsMargins(24, 16, 24, 16);
    bar->addStretch(1);
    SettingsButton = new QPushButton(barFrame);
    SettingsButton->setObjectName(QStringLiteral("SettingsButton"));
    SettingsButton->setStyleSheet(QStringLiteral(
        "QPushButton { background: #0078D4; color: #FFFFFF; font-weight: 500; padding: 8px 20px; border: 0; border-radius: 6px; }"
        "QPushButton:hover { background: #106EBE; }"));
    // Its text changes key once the permission is there, so it follows the language by hand.
    auto settingsText = [this] { SettingsButton->setText(Localizer::Instance().Item(m_settingsKey)); };
    settingsText();
    // The button is the context object, so the connection ends with it and the lambda cannot reach
    // a deleted button through the longer-lived Localizer.
    connect(&Localizer::Instance(), &Localizer::PropertyChanged, SettingsButton, settingsText);
    auto* later = new QPushButton(barFrame);
    later->setObjectName(QStringLiteral("RemindMeLaterButton"));
    later->setStyleSheet(QStringLiteral("QPushButton { background: transparent; color: #595959; padding: 8px 12px; border: 0; margin-left: 12px; }"));
    tv::bindText(later, "text", QStringLiteral("remind_me_later_action_AccessPriWnd"));
    bar->addWidget(SettingsButton);
    bar->addWidget(later);
    outer->addWidget(barFrame);
    connect(SettingsButton, &QPushButton::clicked, this, &MacPermissionPrompt::SettingsButton_Click);
    connect(later, &QPushButton::clicked, this, &MacPermissionPrompt::CloseButton_Click);

    setFixedWidth(420);
    adjustSize();
    // Needs the final size, hence after adjustSize(). For a screen whose available area spans x 0
    // to 1919, the centre is 959 and that of the 420 wide prompt 209, so its left edge lands at
    // 750. Without a primary screen the position is left to the system.
    if (QScreen* s = QGuiApplication::primaryScreen()) move(s->availableGeometry().center() - rect().center());

    m_poll = new QTimer(this);
    // The first check comes one interval after the start, not from the constructor, so even a
    // permission that is already there shows the placeholder briefly.
    m_poll->setInterval(500);
    connect(m_poll, &QTimer::timeout, this, &MacPermissionPrompt::CheckPermissionStatus);
    m_poll->start();
}

MacPermissionPrompt::~MacPermissionPrompt() = default;

// The status line is rewritten on every poll, so a language change reaches it with the next tick
// although its text is not bound.
void MacPermissionPrompt::CheckPermissionStatus() {
    const bool ok = granted(m_kind);
    if (StatusText) {
        StatusText->setText(Localizer::Instance().Item(ok ? QStringLiteral("permission_granted_success_AccessPriWnd")
                                                           : QStringLiteral("permission_not_granted_AccessPriWnd")));
        StatusText->setStyleSheet(QStringLiteral("font-size: 13px; font-weight: 500; color: %1;")
                                      .arg(ok ? QStringLiteral("#006400") : QStringLiteral("#B22222")));
    }
    // While the permission is missing the timer simply runs on; there is no limit on the number of
    // polls.
    if (!ok || !SettingsButton) return;
    // The key changes before the text is set: a later language change reads m_settingsKey again
    // and must find the ready text, not the old call to action.
    m_settingsKey = QStringLiteral("permission_ready_status_AccessPriWnd");
    SettingsButton->setText(Localizer::Instance().Item(m_settingsKey));
    SettingsButton->setStyleSheet(QStringLiteral(
        "QPushButton { background: #228B22; color: #FFFFFF; font-weight: 500; padding: 8px 20px; border: 0; border-radius: 6px; }"));
    SettingsButton->setEnabled(false);
    // No further tick may follow, or each one would schedule another close.
    m_poll->stop();
    // Passing this as context drops the pending call if the user closes the prompt within the 1.5
    // s and it is deleted first.
    QTimer::singleShot(1500, this, [this] { close(); });
}

// Opening the page changes nothing in the prompt: it stays open and keeps polling, so the user can
// click again after a failure.
void MacPermissionPrompt::SettingsButton_Click() {
    const Twin& twin = twinOf(m_kind);
    try {
        openSettingsPage(QString::fromLatin1(twin.settingsPage));
    } catch (const std::exception& ex) {
        // The failure texts hold non-ASCII characters and need fromUtf8; the page addresses and
        // text keys are plain ASCII, for which fromLatin1 is enough.
        Log::Error(QString::fromUtf8(twin.openFailure), ex);
    }
}

void MacPermissionPrompt::CloseButton_Click() {
    // A closed prompt polls no more.
    m_poll->stop();
    close();
}

void MacPermissionPrompt::TitleBar_PointerPressed(QMouseEvent* e) { tv::beginMoveDrag(this, e, tv::DragVariant::Prompt); }

// The slot is shared by all prompts, including those already open, which use the new test from
// their next poll. It stays in place until it is set again.
void MacPermissionPrompt::setPermissionTestForTesting(std::function<bool(Kind)> test) { permissionTest() = std::move(test); }

void MacPermissionPrompt::setSettingsOpenerForTesting(std::function<void(const QString&)> opener) {
    settingsOpener() = std::move(opener);
}
