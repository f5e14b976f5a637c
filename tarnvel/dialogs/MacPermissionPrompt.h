#pragma once
// The two macOS permission prompts: they explain why the program needs screen recording or
// accessibility, open the matching page of the system settings, poll the permission every
// half second and close themselves 1.5 s after it has been granted. They start nothing:
// what the caller skipped stays skipped. Only macOS shows them; the logic is portable and
// tested with a fake permission test. UI thread only.

#include <QString>
#include <QWidget>

#include <functional>

class QLabel;
class QMouseEvent;
class QPushButton;
class QTimer;

namespace tv {
class DialogFrame;
}

class MacPermissionPrompt : public QWidget {
    Q_OBJECT
public:
    enum class Kind { CaptureScreen, Accessibility };
    explicit MacPermissionPrompt(Kind kind);
    ~MacPermissionPrompt() override;

    // One poll: the status line, and once granted the button's ready state, the timer
    // stopped and the close 1.5 s later.
    void CheckPermissionStatus();
    void SettingsButton_Click();
    void CloseButton_Click();
    void TitleBar_PointerPressed(QMouseEvent* e);

    Kind kind() const { return m_kind; }
    QTimer* pollTimer() const { return m_poll; }

    QLabel* StatusText = nullptr;
    QPushButton* SettingsButton = nullptr;

    // The permission test (the system's on macOS) and the starter of the settings page
    // (the command `open` on macOS; elsewhere it fails): tests replace them (empty restores).
    static void setPermissionTestForTesting(std::function<bool(Kind)> test);
    static void setSettingsOpenerForTesting(std::function<void(const QString& address)> opener);

private:
    Kind m_kind;
    tv::DialogFrame* m_frame = nullptr;
    QTimer* m_poll = nullptr;
    QString m_settingsKey = QStringLiteral("go_to_settings_action_AccessPriWnd");
};

// The twins by their names.
class MacPermission_CaptureScreen : public MacPermissionPrompt {
    Q_OBJECT
public:
    MacPermission_CaptureScreen() : MacPermissionPrompt(Kind::CaptureScreen) {}
};

class MacPermission_Accessibility : public MacPermissionPrompt {
    Q_OBJECT
public:
    MacPermission_Accessibility() : MacPermissionPrompt(Kind::Accessibility) {}
};
