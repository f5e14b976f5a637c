#pragma once
// The first-run guide's view model, as far as the timing engine talks to it: while a
// guide is open, Instance() is set, and the engine tells it about the user's first
// document ("M_Doc_OpenDoc") and first show ("M_Doc_FullScreen").

#include <QString>
#include <QSet>
#include <condition_variable>
#include <mutex>
#include <stop_token>

class GuideWindowViewModel {
public:
    // Becomes the process-wide instance until it is destroyed.
    GuideWindowViewModel();
    ~GuideWindowViewModel();
    GuideWindowViewModel(const GuideWindowViewModel&) = delete;
    GuideWindowViewModel& operator=(const GuideWindowViewModel&) = delete;

    // The open guide's view model, or nullptr when no guide is open.
    static GuideWindowViewModel* Instance();

    // Completes the guide's pending wait for the message, or remembers it so that a
    // later wait for it completes at once. Never fails for the caller.
    void SendMessage(const QString& message);

    // The guide script's side: waits until the message has been sent (or was sent
    // before); false when stop was requested first.
    bool WaitForMessage(const QString& message, std::stop_token stop);

private:
    std::mutex m_mutex;
    std::condition_variable_any m_cv;
    QSet<QString> m_received;
};
