#pragma once
// The small dialog in which the user sets the timing of one or more listed documents:
// their names, the duration, the direction, no timing and per-slide timing. It edits no
// settings; it hands all its values back as one text "names|seconds|True|False" and the
// caller changes the list.

#include <QDialog>
#include <QFuture>
#include <QString>

#include <optional>

class QCheckBox;
class QPlainTextEdit;
class QPushButton;
class QRadioButton;
class TimePickerControl;

namespace tv {
class DialogFrame;
class YellowTip;
}  // namespace tv

class TimingFilesOptionWnd : public QDialog {
    Q_OBJECT
public:
    // Builds and fills the window; does not show it.
    TimingFilesOptionWnd(const QString& names, int seconds, bool countDown, bool perSlide, QWidget* parent = nullptr);
    ~TimingFilesOptionWnd() override;

    // Shows a new window without owner and returns at once. The future completes when the
    // window has closed: the four-field text after OK, "" after Cancel, none after the
    // frame's close button.
    static QFuture<std::optional<QString>> ShowStandaloneAsync(const QString& names, int seconds, bool countDown,
                                                              bool perSlide);

    // The result: none until OK or Cancel sets it.
    const std::optional<QString>& ResultText() const { return m_resultText; }
    // The four fields of the current values, joined by "|".
    QString resultFromControls() const;
    // The names of the box as they go back: the box shows them with their bidirectional
    // formatting characters escaped; a line that still shows a name as it was shown gives
    // that name back unchanged.
    QString namesFromBox() const;

    void OnClick_OK();
    void OnClick_Cancel();
    void CloseButton_Click();
    void TitleBar_PointerPressed(QMouseEvent* e);
    void isNoTiming_CheckedChanged(bool checked);
    // After a click toggled the per-slide box: refused while slide numbers are off.
    void OnOPTCheckclicked();

    QPlainTextEdit* FileBox = nullptr;
    TimePickerControl* aTimePicker = nullptr;
    QRadioButton* isCountDown = nullptr;
    QRadioButton* isCountUp = nullptr;
    QCheckBox* isNoTiming = nullptr;
    QCheckBox* isOnePageTiming = nullptr;
    QPushButton* cancelButton = nullptr;
    QPushButton* okButton = nullptr;
    tv::YellowTip* perSlideNotice() const { return m_notice; }

protected:
    void showEvent(QShowEvent* e) override;
    void hideEvent(QHideEvent* e) override;
    void moveEvent(QMoveEvent* e) override;

private:
    void updateNotice();

    tv::DialogFrame* m_frame = nullptr;
    tv::YellowTip* m_notice = nullptr;
    std::optional<QString> m_resultText;
    QString m_names;
};
