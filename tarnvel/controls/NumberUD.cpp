/*
 * Turns typed text or arrow clicks into an integer and brings the number into the range between
 * the two bounds. Typing only marks the text as edited; ValidateInput reads it when the box loses
 * the focus or an arrow is clicked, and setValue stores the result and emits the signals. The box
 * text and m_value are separate, so the handlers call showValue after storing to bring them back
 * in line. The event filter saves the value on focus-in, and text that is no number falls back to
 * it.
 */
#include "controls/NumberUD.h"

#include "base/Localizer.h"
#include "controls/IntegerText.h"
#include "controls/SpinParts.h"

#include <QEvent>
#include <QFocusEvent>
#include <QGridLayout>
#include <QLineEdit>
#include <QPushButton>
#include <QTimer>
#include <QVBoxLayout>
#include <algorithm>
#include <cstdint>

NumberUD::NumberUD(QWidget* parent) : QFrame(parent) {
    setObjectName(QStringLiteral("NumberUD"));
    setFrameShape(QFrame::NoFrame);
    setStyleSheet(QStringLiteral("NumberUD { border: 1px solid #838383; background: palette(base); }"
                                 "QLineEdit#Number { border: none; padding: 0px; margin: 0px; background: transparent; }"
                                 "QPushButton { border: none; padding: 0px; background: transparent; }"
                                 "QPushButton:hover { background: #E5F1FB; }"
                                 "QPushButton:pressed { background: #CCE4F7; }"
                                 "QLineEdit:disabled, QPushButton:disabled { color: #808080; }"));
    auto* grid = new QGridLayout(this);
    grid->setContentsMargins(1, 1, 1, 1);
    grid->setSpacing(0);

    m_number = new QLineEdit(this);
    m_number->setObjectName(QStringLiteral("Number"));
    m_number->setMinimumSize(30, 20);
    m_number->setAlignment(Qt::AlignCenter);
    m_number->setFrame(false);
    m_number->installEventFilter(this);
    // textEdited fires for the user's typing but not for setText, so showValue never marks the box
    // as edited.
    connect(m_number, &QLineEdit::textEdited, this, [this] { m_edited = true; });
    grid->addWidget(m_number, 0, 0);

    QVBoxLayout* buttons = tv::makeArrowColumn(this, m_increase, m_decrease);
    grid->addLayout(buttons, 0, 1);
    grid->setColumnStretch(0, 1);
    connect(m_increase, &QPushButton::clicked, this, &NumberUD::IncreaseButton_Click);
    connect(m_decrease, &QPushButton::clicked, this, &NumberUD::DecreaseButton_Click);

    m_tipPopup = new tv::TipBubble(m_number, true, QStringLiteral("TipPopup"), QStringLiteral("TipTextBlock"));
    m_toolTip = new tv::TipBubble(m_number, false, QStringLiteral("NumberToolTip"), QStringLiteral("NumberToolTipText"));

    // grey text and arrows while disabled
    QPalette p = palette();
    p.setColor(QPalette::Disabled, QPalette::Text, QColor(0x80, 0x80, 0x80));
    p.setColor(QPalette::Disabled, QPalette::ButtonText, QColor(0x80, 0x80, 0x80));
    setPalette(p);

    showValue();
    m_number->setToolTip(TipText());
    tv::bindText(this, QStringLiteral("NumberScope_NumberUD"), [this](const QString&) { rangeChanged(); });
}

QString NumberUD::TipText() const {
    return Localizer::Instance()[QStringLiteral("NumberScope_NumberUD")] + QLatin1Char(' ') +
           QString::number(m_minimum) + QStringLiteral(" - ") + QString::number(m_maxmum);
}

void NumberUD::OnPropertyChanged(const QString& name) { emit PropertyChanged(name); }

void NumberUD::setValue(int v) {
    m_edited = false;
    // An unchanged value returns before any signal, so a slot that writes the received value back
    // starts no loop. The text is not rewritten either, which is why the handlers call showValue
    // themselves.
    if (v == m_value) return;
    m_value = v;
    showValue();
    emit ValueChanged(v);
    OnPropertyChanged(QStringLiteral("Value"));
}

void NumberUD::setIncrement(int v) {
    if (v == m_increment) return;
    m_increment = v;
    emit IncrementChanged(v);
    OnPropertyChanged(QStringLiteral("Increment"));
}

// A new bound leaves m_value and the box as they are and counts from the next step or check. The
// tip names both bounds, so it is rebuilt after the new one is stored.
void NumberUD::setMinimum(int v) {
    if (v == m_minimum) return;
    m_minimum = v;
    emit MinimumChanged(v);
    OnPropertyChanged(QStringLiteral("Minimum"));
    rangeChanged();
}

void NumberUD::setMaxmum(int v) {
    if (v == m_maxmum) return;
    m_maxmum = v;
    emit MaxmumChanged(v);
    OnPropertyChanged(QStringLiteral("Maxmum"));
    rangeChanged();
}

void NumberUD::rangeChanged() {
    const QString tip = TipText();
    m_number->setToolTip(tip);
    emit TipTextChanged(tip);
    OnPropertyChanged(QStringLiteral("TipText"));
}

void NumberUD::showValue() { m_number->setText(QString::number(m_value)); }

void NumberUD::IncreaseButton_Click() {
    // a click in the original toolkit takes the focus first, so typed text is checked before the step
    if (m_edited) ValidateInput();
    // Typed text has been checked and rewritten by now. With a maximum of 10 and a step of 3, a
    // typed 50 is already 10 and stays there, while 8 gives 11 and is cut to 10.
    const auto v = tv::parseInteger(m_number->text());
    if (!v) return;
    // summed in 64 bits so the top of the range stays at the top instead of wrapping
    setValue(int(std::min<std::int64_t>(std::int64_t(*v) + m_increment, m_maxmum)));
    showValue();
    m_savedValue = m_value;  // the box keeps the focus: a bad text typed next goes back to this
}

void NumberUD::DecreaseButton_Click() {
    if (m_edited) ValidateInput();
    const auto v = tv::parseInteger(m_number->text());
    if (!v) return;
    // With a minimum of 1 and a step of 5, 3 gives -2 and is raised to 1.
    setValue(int(std::max<std::int64_t>(std::int64_t(*v) - m_increment, m_minimum)));
    showValue();
    m_savedValue = m_value;
}

void NumberUD::ValidateInput() {
    m_edited = false;
    const auto parsed = tv::parseInteger(m_number->text());
    if (parsed) {
        int v = *parsed;
        // A number outside the range moves to the bound it passed: for 1 to 10, 50 becomes 10 and
        // 0 becomes 1.
        if (v < m_minimum || v > m_maxmum) {
            ShowPopupTip(TipText() + QLatin1Char('.'), 2500);
            v = v < m_minimum ? m_minimum : m_maxmum;
        }
        setValue(v);
    } else {
        ShowTip(Localizer::Instance()[QStringLiteral("MustBeNumber_NumberUD")]);
        setValue(m_savedValue);
    }
    // Needed even when the value stays the same: if 50 is typed over 10 and the maximum is 10,
    // setValue returns early and the box would still read 50.
    showValue();
}

void NumberUD::ShowTip(const QString& text) {
    // Each showing has its own timer, so this connection fires once. TipText is read only then, so
    // it names the range as it is at that moment.
    m_number->setToolTip(text);
    // afterwards the box names the valid range again
    connect(m_toolTip->showFor(text, 1500), &QTimer::timeout, this, [this] { m_number->setToolTip(TipText()); });
}

void NumberUD::ShowPopupTip(const QString& text, int milliseconds) { m_tipPopup->showFor(text, milliseconds); }

bool NumberUD::eventFilter(QObject* watched, QEvent* event) {
    if (watched == m_number && (event->type() == QEvent::FocusIn || event->type() == QEvent::FocusOut)) {
        // coming back from another window or a context menu is no new edit, and leaving for
        // them is no edit's end
        const auto reason = static_cast<QFocusEvent*>(event)->reason();
        const bool editBoundary = reason != Qt::ActiveWindowFocusReason && reason != Qt::PopupFocusReason;
        if (event->type() == QEvent::FocusIn) {
            m_savedValue = m_value;
            if (editBoundary) ShowPopupTip(TipText() + QLatin1Char('.'), 2500);
        } else if (editBoundary) {
            ValidateInput();
        }
    }
    return QFrame::eventFilter(watched, event);
}

