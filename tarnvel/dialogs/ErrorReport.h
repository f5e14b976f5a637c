#pragma once
// The window shown after a fatal error: the error's description (editable), an e-mail
// box and a screenshot choice, and two ways out that both end the program.

#include <QWidget>

#include <functional>

class QCheckBox;
class QLineEdit;
class QMouseEvent;
class QPlainTextEdit;

namespace tv {
class DialogFrame;
}

class ErrorReport : public QWidget {
    Q_OBJECT
public:
    // Without arguments the view is built by InitializeComponent().
    ErrorReport();
    // Builds the view and puts the text into IssueContent.
    explicit ErrorReport(const QString& errorText);

    void InitializeComponent();

    QLineEdit* UserEmail = nullptr;
    QPlainTextEdit* IssueContent = nullptr;
    QCheckBox* canS_U = nullptr;

    // Submit & Exit: queues the report upload, logs, and asks the program to quit.
    void OnOkButtonClick();
    // Close & Exit: logs and asks the program to quit.
    void OnCancelButtonClick();
    // The title bar's close button: ends the program.
    void CloseButton_Click();
    void TitleBar_PointerPressed(QMouseEvent* e);

    // The program's quit, set by the application object at start-up and cleared when it goes;
    // without it (a failure before the application object existed) the buttons only log.
    static void setQuitHandler(std::function<void()> quit);

private:
    tv::DialogFrame* m_frame = nullptr;
};
