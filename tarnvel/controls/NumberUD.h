#pragma once
// The integer input: a text box with up and down arrow buttons, a range tip under the box
// and a tool tip naming the valid range. Only the arrows (one step per click) and typing
// followed by leaving the box change the value; keys and the wheel never step it.
// UI thread only.

#include <QFrame>

class QLineEdit;
class QPushButton;

namespace tv {
class TipBubble;
}

class NumberUD : public QFrame {
    Q_OBJECT
    Q_PROPERTY(int Value READ Value WRITE setValue NOTIFY ValueChanged)
    Q_PROPERTY(int Increment READ Increment WRITE setIncrement NOTIFY IncrementChanged)
    Q_PROPERTY(int Minimum READ Minimum WRITE setMinimum NOTIFY MinimumChanged)
    Q_PROPERTY(int Maxmum READ Maxmum WRITE setMaxmum NOTIFY MaxmumChanged)
    Q_PROPERTY(QString TipText READ TipText NOTIFY TipTextChanged)
public:
    explicit NumberUD(QWidget* parent = nullptr);

    int Value() const { return m_value; }
    int Increment() const { return m_increment; }
    int Minimum() const { return m_minimum; }
    int Maxmum() const { return m_maxmum; }
    // The language table's "Valid range: " followed by " Minimum - Maxmum".
    QString TipText() const;

    // A host's values are taken as they are; only the user's next edit is checked.
    void setValue(int v);
    void setIncrement(int v);
    void setMinimum(int v);
    void setMaxmum(int v);

    void IncreaseButton_Click();
    void DecreaseButton_Click();
    // Checks the typed text as the box loses the focus.
    void ValidateInput();
    // Opens the box's tool tip with `text` for 1.5 s.
    void ShowTip(const QString& text);
    // Opens the dark tip under the box with `text` for `milliseconds`.
    void ShowPopupTip(const QString& text, int milliseconds);

    QLineEdit* Number() const { return m_number; }
    QPushButton* IncreaseButton() const { return m_increase; }
    QPushButton* DecreaseButton() const { return m_decrease; }
    tv::TipBubble* TipPopup() const { return m_tipPopup; }
    tv::TipBubble* ToolTipBubble() const { return m_toolTip; }

signals:
    void PropertyChanged(const QString& name);
    void ValueChanged(int value);
    void IncrementChanged(int value);
    void MinimumChanged(int value);
    void MaxmumChanged(int value);
    void TipTextChanged(const QString& text);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void OnPropertyChanged(const QString& name);
    void showValue();
    void rangeChanged();

    QLineEdit* m_number = nullptr;
    QPushButton* m_increase = nullptr;
    QPushButton* m_decrease = nullptr;
    tv::TipBubble* m_tipPopup = nullptr;
    tv::TipBubble* m_toolTip = nullptr;
    int m_value = 0;
    int m_increment = 1;
    int m_minimum = 1;
    int m_maxmum = 2147483647;
    int m_savedValue = 0;
    bool m_edited = false;
};
