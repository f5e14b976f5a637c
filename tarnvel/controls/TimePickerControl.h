#pragma once
// The duration input: hours, minutes and seconds in three two-digit boxes and two arrow
// buttons that step the box that last had the focus. Keys and the wheel never step it.
// UI thread only.

#include <QFrame>

#include <optional>

class QLineEdit;
class QPushButton;

class TimePickerControl : public QFrame {
    Q_OBJECT
    Q_PROPERTY(int TotalSeconds READ TotalSeconds WRITE setTotalSeconds NOTIFY TotalSecondsChanged)
    Q_PROPERTY(int MaxTotalSeconds READ MaxTotalSeconds WRITE setMaxTotalSeconds NOTIFY MaxTotalSecondsChanged)
public:
    explicit TimePickerControl(QWidget* parent = nullptr);

    int TotalSeconds() const { return m_totalSeconds; }
    int MaxTotalSeconds() const { return m_maxTotalSeconds; }
    // Always rewrites the three boxes.
    void setTotalSeconds(int seconds);
    // Below the current total it also lowers the total to it; raised again, it gives back
    // as much of the value it cut as now fits (until a new value is set).
    void setMaxTotalSeconds(int seconds);

    void UpdateTimeDisplay(int seconds);
    // Takes the total from the three boxes when all three hold numbers.
    void UpdateTotalSeconds();
    void ValidateHourInput();
    void ValidateMinuteSecondInput(QLineEdit* box);
    void IncreaseButton_Click();
    void DecreaseButton_Click();

    QLineEdit* HourBox() const { return m_hour; }
    QLineEdit* MinuteBox() const { return m_minute; }
    QLineEdit* SecondBox() const { return m_second; }
    QPushButton* IncreaseButton() const { return m_increase; }
    QPushButton* DecreaseButton() const { return m_decrease; }
    // The box that last received the focus, or none.
    QLineEdit* focusedBox() const { return m_focused; }

signals:
    void PropertyChanged(const QString& name);
    void TotalSecondsChanged(int seconds);
    void MaxTotalSecondsChanged(int seconds);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void validateBox(QLineEdit* box, int maximum);
    void step(int delta);
    void storeTotal(int seconds);

    QLineEdit* m_hour = nullptr;
    QLineEdit* m_minute = nullptr;
    QLineEdit* m_second = nullptr;
    QPushButton* m_increase = nullptr;
    QPushButton* m_decrease = nullptr;
    QLineEdit* m_focused = nullptr;
    int m_totalSeconds = 0;
    int m_maxTotalSeconds = 2147483647;
    std::optional<int> m_beforeCut;  // the total before a lower maximum cut it
};
