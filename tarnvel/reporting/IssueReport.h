#pragma once
// The problem report the user writes: e-mail, kind of problem, description, screenshots. It
// also carries the standing answer to the start-up offer (HelpImprove, saved at once) and
// the Issue Tracking button, which starts (or stops) a 10-minute period of extra
// diagnostics for the next report. A new window for every opening; it deletes itself when
// closed.

#include "reporting/ProblemReport.h"

#include <QWidget>
#include <optional>

class QCheckBox;
class QLineEdit;
class QMouseEvent;
class QPlainTextEdit;
class QPushButton;

class QLabel;

namespace tv {
class DialogFrame;
// The note that says what a report sends (the list the start-up offer gives), wrapped to
// the width of its window; both report windows show it above their screenshot box.
QLabel* reportContentsNote(QWidget* parent);
}

class IssueReport : public QWidget {
    Q_OBJECT
public:
    IssueReport();

    static constexpr int kTrackingSeconds = 600;

    // Mirrors Config.HelpImprove; writing saves the settings file.
    std::optional<bool> HelpImprove() const;
    void setHelpImprove(std::optional<bool> value);

    QLineEdit* UserEmail = nullptr;
    QWidget* IssueTypeChecks = nullptr;
    QPlainTextEdit* IssueContent = nullptr;
    QCheckBox* canS_U = nullptr;
    QCheckBox* HelpImproveCheck = nullptr;
    QPushButton* DebugButton = nullptr;

    // The form fields Submit sends.
    FormFields formFields() const;

    void OnOkButtonClick();
    void OnCancelButtonClick();
    void OnDebugButtonClick();
    void CloseButton_Click();
    void TitleBar_PointerPressed(QMouseEvent* e);

signals:
    // Issue Tracking was confirmed and has started (tests wait for it).
    void trackingStarted();

private:
    void InitializeComponent();
    void setDebugText(bool tracking);
    static void startTracking(IssueReport* window);

    tv::DialogFrame* m_frame = nullptr;
    bool m_contentEdited = false;
    bool m_syncingHelp = false;
};
