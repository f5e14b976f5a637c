/*
 * Types a guide text letter by letter and runs a script that pauses until named messages arrive.
 * The script and the cursor blink run on their own threads; they build the text under m_textMutex
 * and publish it with rising sequence numbers, mostly through the UI thread. SendMessage wakes a
 * wait from another thread, but is ignored until setGuideWindowOpen(true). Closing the window
 * stops m_windowCts, which ends the sleeps and waits so that the destructor can join the threads.
 */
#include "GuideWindowViewModel.h"

#include "settings/AppConfigManager.h"
#include "base/Clock.h"
#include "base/FireAndForget.h"
#include "base/Localizer.h"
#include "base/Log.h"
#include "base/Ui.h"

#include <QPointer>

#include <chrono>
#include <exception>
#include <source_location>

namespace {
std::atomic<GuideWindowViewModel*> g_instance{nullptr};
std::atomic<bool> g_windowOpen{false};

constexpr auto kPause = std::chrono::milliseconds(500);
// 40 ms per character is 25 characters a second, so a text of 50 characters takes about two
// seconds.
constexpr int kTypingDelayMs = 40;
const QString kCursor = QStringLiteral("_");
}  // namespace

GuideWindowViewModel::GuideWindowViewModel() : m_config(AppConfigManager::RunConfig()) {
    g_instance.store(this);
    connect(&m_config, &Config::PropertyChanged, this, [this](const QString& name) {
        if (name == QLatin1String("ShowIntroWnd")) emit PropertyChanged(QStringLiteral("ShowIntroWnd"));
    });
}

GuideWindowViewModel::~GuideWindowViewModel() {
    // Must come before the joins: without the stop request, a script waiting for a message would
    // never end.
    OnWindowClosed();
    std::vector<std::jthread> threads;
    {
        std::lock_guard lock(m_threadsMutex);
        // Taken out so that the joins run without the mutex; a script thread just entering
        // startThread needs it and would otherwise deadlock with its own join.
        threads.swap(m_threads);
    }
    for (std::jthread& t : threads)
        if (t.joinable()) t.join();
    GuideWindowViewModel* self = this;
    g_instance.compare_exchange_strong(self, nullptr);
}

GuideWindowViewModel* GuideWindowViewModel::Instance() { return g_instance.load(); }

void GuideWindowViewModel::setGuideWindowOpen(bool open) { g_windowOpen.store(open); }
bool GuideWindowViewModel::guideWindowOpen() { return g_windowOpen.load(); }

std::stop_token GuideWindowViewModel::windowToken() const { return m_windowCts.get_token(); }

QString GuideWindowViewModel::DisplayText() const {
    std::lock_guard lock(m_textMutex);
    return m_displayText;
}

bool GuideWindowViewModel::ShowIntroWnd() const { return m_config.ShowIntroWnd(); }

void GuideWindowViewModel::setShowIntroWnd(bool value) {
    // Only the assignment is skipped for an equal value; the commit and the signal still follow.
    if (value != m_config.ShowIntroWnd()) m_config.setShowIntroWnd(value);
    AppConfigManager::CommitConfig();
    emit PropertyChanged(QStringLiteral("ShowIntroWnd"));
}

// --- messages -------------------------------------------------------------------------

void GuideWindowViewModel::SendMessage(const QString& message) {
    // Messages sent while no window is open are dropped, not remembered for the next one.
    if (!g_windowOpen.load() || m_windowCts.stop_requested()) return;
    {
        std::lock_guard lock(m_messageMutex);
        auto it = m_waiters.find(message);
        if (it != m_waiters.end()) {
            *it.value() = WaitState::Completed;
            // A message that meets a waiter is used up here. One that comes early is remembered
            // instead, so a document opened while the script is still typing lets the later wait
            // pass at once.
            m_waiters.erase(it);
        } else {
            m_remembered.insert(message);
        }
    }
    // The waiting script goes on on its own thread, never on the sender's.
    m_messageCv.notify_all();
}

bool GuideWindowViewModel::WaitForMessage(const QString& message, std::stop_token stop) {
    std::unique_lock lock(m_messageMutex);
    // The message stays remembered, so further waits for it also return at once until
    // ResetAllMessages.
    if (m_remembered.contains(message)) return true;
    // Shared with the map, so this wait can still read its outcome after the sender has erased the
    // entry.
    auto state = std::make_shared<WaitState>(WaitState::Pending);
    auto old = m_waiters.find(message);
    if (old != m_waiters.end()) *old.value() = WaitState::Cancelled;  // replaced: its wait ends
    m_waiters.insert(message, state);
    // Wakes the replaced wait, which then returns false.
    m_messageCv.notify_all();
    m_messageCv.wait(lock, stop, [&] { return *state != WaitState::Pending; });
    if (*state == WaitState::Pending) {  // stopped: withdraw the wait unless it was replaced
        auto it = m_waiters.find(message);
        if (it != m_waiters.end() && it.value() == state) m_waiters.erase(it);
        return false;
    }
    return *state == WaitState::Completed;
}

void GuideWindowViewModel::ResetAllMessages() {
    {
        std::lock_guard lock(m_messageMutex);
        // Clearing the map alone would leave the waiters asleep, since each holds its own state
        // and looks for a change from Pending.
        for (auto& state : m_waiters) *state = WaitState::Cancelled;
        m_waiters.clear();
        m_remembered.clear();
    }
    m_messageCv.notify_all();
}

// --- the typewriter --------------------------------------------------------------------

QString GuideWindowViewModel::typedText(bool withCursor) const {
    std::lock_guard lock(m_textMutex);
    // The cursor is added to the returned copy only, so it never gets between typed characters.
    return withCursor ? m_typed + kCursor : m_typed;
}

void GuideWindowViewModel::setDisplayText(const QString& text, std::uint64_t seq) {
    {
        std::lock_guard lock(m_textMutex);
        // A text posted earlier must not cover one set later from the script's thread.
        if (seq <= m_appliedSeq) return;
        // Advances even when the text is unchanged, so older posts stay barred: once 7 is applied,
        // a queued 6 is dropped.
        m_appliedSeq = seq;
        if (m_displayText == text) return;
        m_displayText = text;
    }
    // Emitted after the lock is released, because a listener may call DisplayText, which takes the
    // same mutex.
    emit PropertyChanged(QStringLiteral("DisplayText"));
}

void GuideWindowViewModel::UpdateDisplayText(const QString& text) {
    if (m_windowCts.stop_requested()) return;
    std::uint64_t seq;
    {
        std::lock_guard lock(m_textMutex);
        // Numbered at the time of the call, not when the UI thread gets to it, so the order of the
        // calls decides which text wins.
        seq = ++m_textSeq;
    }
    if (ui::isUiThread()) {
        setDisplayText(text, seq);
        return;
    }
    ui::post([self = QPointer<GuideWindowViewModel>(this), text, seq] {
        // The window may close, or the view model be deleted, between the post and this turn.
        if (self && !self->m_windowCts.stop_requested()) self->setDisplayText(text, seq);
    });
}

bool GuideWindowViewModel::TypeText(const QString& text, int delayMs, std::stop_token stop) {
    // Only one text is typed at a time: a new call stops the one still running, which then returns
    // false.
    if (auto previous = m_typingCts.exchange(nullptr)) previous->request_stop();
    auto typing = std::make_shared<std::stop_source>();
    m_typingCts.store(typing);

    // The sleep takes a single token, so the caller's stop and the stop by a newer TypeText are
    // joined into one. A token already stopped fires its callback at once, and the loop then ends
    // before its first character.
    std::stop_source linked;
    auto cancel = [&linked] { linked.request_stop(); };
    std::stop_callback onGiven(stop, cancel);
    std::stop_callback onTyping(typing->get_token(), cancel);
    const std::stop_token token = linked.get_token();

    for (const QChar c : text) {
        if (token.stop_requested()) return false;
        {
            std::lock_guard lock(m_textMutex);
            // Appended to what earlier calls typed; after a stop the characters typed so far
            // remain.
            m_typed.append(c);
        }
        UpdateDisplayText(typedText(true));
        if (!tv::clock().sleepFor(std::chrono::milliseconds(delayMs), token)) return false;
    }
    UpdateDisplayText(typedText(false));
    return true;
}

bool GuideWindowViewModel::NewLine() {
    const std::stop_token token = m_windowCts.get_token();
    if (token.stop_requested()) return false;
    QString shown;
    std::uint64_t seq;
    {
        std::lock_guard lock(m_textMutex);
        m_typed.append(QLatin1Char('\n'));
        shown = m_cursor.load() ? m_typed + kCursor : m_typed;
        // Numbered under the same lock as the append, so this text outranks those posted before
        // it.
        seq = ++m_textSeq;
    }
    // Applied directly on the calling thread, so PropertyChanged is emitted there too.
    setDisplayText(shown, seq);
    return tv::clock().sleepFor(kPause, token);
}

void GuideWindowViewModel::StartCursorBlink() {
    // Set before the thread starts, or the new loop could find it false and end at once.
    m_blinking.store(true);
    // Ends an older loop that is still asleep: if blinking is switched off and on again within its
    // 500 ms pause, m_blinking alone would look unchanged to it.
    const std::uint64_t generation = ++m_blinkGeneration;
    startThread([this, generation] { blinkLoop(generation); });
}

void GuideWindowViewModel::blinkLoop(std::uint64_t generation) {
    const std::stop_token token = m_windowCts.get_token();
    // A newer blink loop takes over from this one, so two loops never toggle the cursor.
    while (m_blinking.load() && m_blinkGeneration.load() == generation && !token.stop_requested()) {
        const bool cursor = !m_cursor.load();
        m_cursor.store(cursor);
        UpdateDisplayText(typedText(cursor));
        // Each pass flips the cursor once, so a full on and off cycle takes one second.
        if (!tv::clock().sleepFor(kPause, token)) return;
    }
}

// --- life ---------------------------------------------------------------------------------

void GuideWindowViewModel::OnWindowClosed() {
    try {
        // Comes first, so that new messages, threads and texts are refused before the waits are
        // cancelled below. The destructor calls this method again, so it must bear being repeated.
        if (!m_windowCts.stop_requested()) m_windowCts.request_stop();
        if (auto typing = m_typingCts.exchange(nullptr)) typing->request_stop();
    } catch (...) {
    }
    m_blinking.store(false);
    ResetAllMessages();
    GuideWindowViewModel* self = this;
    // Clears the pointer only if it still names this object; a newer view model that has taken its
    // place stays registered.
    g_instance.compare_exchange_strong(self, nullptr);
}

void GuideWindowViewModel::startThread(std::function<void()> fn) {
    std::lock_guard lock(m_threadsMutex);
    // Checked under the mutex that guards the destructor's swap, so no thread joins the list after
    // it has been taken over.
    if (m_windowCts.stop_requested()) return;
    m_threads.emplace_back([fn = std::move(fn)] {
        try {
            fn();
        } catch (const std::exception& ex) {
            // An exception leaving a thread's function would end the whole program, so it stops
            // here as a log entry.
            TaskExtensions::logFailure(std::source_location::current(), QString::fromUtf8(ex.what()));
        } catch (...) {
            TaskExtensions::logFailure(std::source_location::current(), QStringLiteral("unknown failure"));
        }
    });
}

void GuideWindowViewModel::StartScript() {
    startThread([this] { RunScript(); });
}

void GuideWindowViewModel::RunScript() {
    const std::stop_token token = m_windowCts.get_token();
    auto endWait = [this] {
        // Lowered before the redraw, so the blink loop ends at its next check and the text is left
        // without a cursor.
        m_blinking.store(false);
        UpdateDisplayText(typedText(false));
    };
    // A false result from any step means stopped, replaced or cancelled, and ends the script
    // there; the later steps rely on the earlier ones having finished.
    if (!TypeText(Localizer::Instance()[QStringLiteral("WelcomeMessage_IntroWnd")], kTypingDelayMs, token)) return;
    if (!NewLine()) return;
    if (!TypeText(Localizer::Instance()[QStringLiteral("OpenFileInstruction_IntroWnd")], kTypingDelayMs, token)) return;
    if (!NewLine()) return;
    StartCursorBlink();
    // The blink thread keeps the cursor moving while this thread sleeps in the wait.
    if (!WaitForMessage(QStringLiteral("M_Doc_OpenDoc"), token)) return;
    endWait();
    if (!TypeText(Localizer::Instance()[QStringLiteral("StartShowInstruction_IntroWnd")], kTypingDelayMs, token)) return;
    if (!NewLine()) return;
    StartCursorBlink();
    if (!WaitForMessage(QStringLiteral("M_Doc_FullScreen"), token)) return;
    endWait();
    // The last step, so its result decides nothing.
    TypeText(Localizer::Instance()[QStringLiteral("TimingStartedHint_IntroWnd")], kTypingDelayMs, token);
}
