#pragma once
// The program's own modal message box: a borderless, always-on-top window with the
// dialog frame, a message, an optional wait bar and a row of buttons.

#include <QDialog>
#include <QFuture>
#include <QPointer>
#include <QString>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <thread>

class QLabel;
class QProgressBar;
class QPushButton;
class QWidget;
template <typename T>
class QPromise;

namespace tv {
class DialogFrame;
}

// 1 OK and Cancel, 2 OK only, 3 Close only, any other value no button.
using MessageBoxButtonSet = int;

// The outcome of a box: "OK", "Cancel", "Close", "Timeout", "Error", or none when the
// box was closed another way.
using MessageBoxResult = std::optional<QString>;

class MessageBox : public QDialog {
    Q_OBJECT
public:
    using Timeout = std::optional<std::chrono::nanoseconds>;

    // Open on the UI thread. The future completes (on the UI thread) when the box has closed.
    static QFuture<MessageBoxResult> ShowModalAsync(const QString& text, MessageBoxButtonSet buttons,
                                                    Timeout timeout = std::nullopt);
    // Shows text with the wait bar while `work` runs on a pool thread, then the success or
    // failure text with the buttons (a blank text closes the box with "OK" or "Error").
    // Completes only after the work has finished, whatever closed the box.
    static QFuture<MessageBoxResult> ShowProcessingModalAsync(const QString& text, std::function<bool()> work,
                                                              const QString& successText, const QString& failureText,
                                                              MessageBoxButtonSet buttons, Timeout timeout = std::nullopt);
    // The first active, visible top-level window, else the program's main window (or none).
    static QWidget* GetActiveWindow();
    // The window GetActiveWindow falls back to (the program's hidden main window).
    static void setMainWindow(QWidget* window);

    MessageBox();
    ~MessageBox() override;

    QFuture<MessageBoxResult> ShowAndAwaitResultAsync(Timeout timeout = std::nullopt);
    void SetUIState(bool processing, MessageBoxButtonSet buttons);
    void CloseWithResult(const QString& result);
    void CenterOnScreen(QWidget* owner);
    void StartCountdown(std::chrono::nanoseconds duration);
    void StopCountdown();
    void UpdateTitleWithCountdown();

    QLabel* MessageText() const { return m_messageText; }
    const MessageBoxResult& ResultText() const { return m_resultText; }
    int RemainingSeconds() const { return m_remainingSeconds; }

    void OnOkButtonClick();
    void OnCancelButtonClick();
    void OnCloseButtonClick();
    void CloseButton_Click();
    void TitleBar_PointerPressed(QMouseEvent* e);

protected:
    void showEvent(QShowEvent* e) override;
    void done(int r) override;

private:
    void completePending(const MessageBoxResult& r);
    void onCountdownTick(unsigned generation);
    void fitMessageWidth();

    tv::DialogFrame* m_frame = nullptr;
    QWidget* m_waitRow = nullptr;
    QProgressBar* m_waitBar = nullptr;
    QLabel* m_messageText = nullptr;
    QWidget* m_buttonPanel = nullptr;
    QPushButton* m_cancelButton = nullptr;
    QPushButton* m_okButton = nullptr;
    QPushButton* m_closeButton = nullptr;

    std::shared_ptr<QPromise<MessageBoxResult>> m_pending;
    MessageBoxResult m_resultText;
    QString m_savedTitle;
    int m_remainingSeconds = 0;
    unsigned m_countdownGeneration = 0;
    std::jthread m_countdown;
    std::jthread m_timeout;
    bool m_closed = false;
};
