#pragma once
// The first-run guide's view model: the typewriter text the guide window shows, the
// blinking cursor, the "show the guide at start" setting and the named messages the
// timing engine sends while a guide is open ("M_Doc_OpenDoc", "M_Doc_FullScreen").

#include <QHash>
#include <QObject>
#include <QSet>
#include <QString>

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <stop_token>
#include <thread>
#include <vector>

class Config;

class GuideWindowViewModel : public QObject {
    Q_OBJECT
public:
    // Becomes Instance(); create it on the UI thread.
    GuideWindowViewModel();
    ~GuideWindowViewModel() override;

    // The view model created last, until its window closes; nullptr otherwise.
    static GuideWindowViewModel* Instance();

    // Whether a guide window is open; written by the guide service on the UI thread.
    static void setGuideWindowOpen(bool open);
    static bool guideWindowOpen();

    // What the window shows: the typed text, at times followed by the cursor "_".
    QString DisplayText() const;

    // The running settings' ShowIntroWnd; writing it also saves the settings file.
    bool ShowIntroWnd() const;
    void setShowIntroWnd(bool value);

    // Callable from any thread, never fails. Without an open guide window it does nothing;
    // otherwise it completes the pending wait for the message or remembers the message.
    void SendMessage(const QString& message);

    // Waits until the message is sent (at once when it was remembered); false when the wait
    // was cancelled (stop requested, or ResetAllMessages).
    bool WaitForMessage(const QString& message, std::stop_token stop);

    // Types the text one character every delayMs, the cursor following it; false when
    // cancelled (stop requested, the window closed, or a newer typing call).
    bool TypeText(const QString& text, int delayMs, std::stop_token stop);
    // Starts a new line and pauses 500 ms; false when the window closed.
    bool NewLine();
    // Starts the cursor blink in the background and returns at once.
    void StartCursorBlink();
    // Shows the text (on the UI thread; posted there from other threads).
    void UpdateDisplayText(const QString& text);
    // Cancels every pending wait and forgets every remembered message.
    void ResetAllMessages();
    // Ends everything the guide runs; safe to call more than once.
    void OnWindowClosed();

    // The guide's script: greeting, open a document, start the show, timing hint.
    // Runs on the calling (background) thread until it finishes or the window closes.
    void RunScript();
    // Starts RunScript on a thread of its own; the view model joins it when destroyed.
    void StartScript();

    // The token of the window's cancellation source.
    std::stop_token windowToken() const;

signals:
    void PropertyChanged(const QString& name);

private:
    void setDisplayText(const QString& text, std::uint64_t seq);
    QString typedText(bool withCursor) const;
    void blinkLoop(std::uint64_t generation);
    void startThread(std::function<void()> fn);

    Config& m_config;

    mutable std::mutex m_textMutex;
    QString m_typed;         // everything typed so far, without cursor
    QString m_displayText;   // what is shown
    std::uint64_t m_textSeq = 0;      // last text asked for
    std::uint64_t m_appliedSeq = 0;   // last text shown

    std::atomic<bool> m_cursor{true};
    std::atomic<bool> m_blinking{true};
    std::atomic<std::uint64_t> m_blinkGeneration{0};

    std::stop_source m_windowCts;
    std::atomic<std::shared_ptr<std::stop_source>> m_typingCts;

    // Waiters and remembered messages, both under m_messageMutex.
    enum class WaitState { Pending, Completed, Cancelled };
    std::mutex m_messageMutex;
    std::condition_variable_any m_messageCv;
    QHash<QString, std::shared_ptr<WaitState>> m_waiters;
    QSet<QString> m_remembered;

    std::mutex m_threadsMutex;
    std::vector<std::jthread> m_threads;
};
