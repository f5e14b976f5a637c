#pragma once
// The timing-log viewer: one month's timing log at a time, with or without the program's
// start and stop records; Copy and Delete (empty the month's file). A month is read on a
// worker, line by line, and only its newest lines within a bound are shown (a month may
// grow to 1 GiB); a newer load supersedes an older one. UI thread only.

#include <QWidget>

#include <atomic>
#include <memory>
#include <optional>

class QCheckBox;
class QComboBox;
class QLabel;
class QMouseEvent;
class QPlainTextEdit;

namespace tv {
class DialogFrame;
}

class RunInfoWnd : public QWidget {
    Q_OBJECT
public:
    // Builds the view, lists the months and loads the newest one without start and stop
    // records. Does not show itself.
    RunInfoWnd();
    ~RunInfoWnd() override;

    // Month keys of the timing-log folder, newest first.
    static QStringList GetRunInfoMonth();
    // Loads a month into the text box in the background. A null or empty month, or a month
    // whose file is gone, leaves the text as it is; showStartStop false hides blank lines
    // and the start and stop records.
    void UpdateRunInfo(const QString& month, std::optional<bool> showStartStop);

    void Months_SelectionChanged();
    void showStarStop_CheckedChanged();
    void DelButton_Click();
    void CopyButton_Click();
    void CloseButton_Click();
    void TitleBar_PointerPressed(QMouseEvent* e);

    // True while a load is running (tests).
    bool isLoading() const { return m_loading; }

    QPlainTextEdit* RunInfos = nullptr;
    QComboBox* Months = nullptr;
    QCheckBox* showStarStop = nullptr;
    QLabel* earlierLeftOut = nullptr;  // the note of what is not shown, and why

signals:
    // A load has put its text in the box (or found the month unreadable).
    void loaded();

private:
    void refillMonths();
    void showNotice();  // earlierLeftOut's text and visibility from the last load
    tv::DialogFrame* m_frame = nullptr;
    std::shared_ptr<std::atomic<bool>> m_cancel;  // of the running load
    quint64 m_generation = 0;
    bool m_loading = false;
    // What the last load left out: older lines (by the line or the character bound), and
    // how many of the shown lines were cut.
    bool m_leftOut = false;
    bool m_byLineCount = false;
    int m_linesCut = 0;
    // Why the last load could not read its month (empty: it could).
    QString m_readError;
};
