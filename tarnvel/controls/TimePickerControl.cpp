#include "controls/TimePickerControl.h"

#include "controls/IntegerText.h"
#include "controls/SpinParts.h"

#include <QFocusEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QValidator>
#include <QVBoxLayout>
#include <algorithm>
#include <climits>

namespace {

// At most two typed characters. A validator, not a maximum length: the hour box must
// still show three digits (100 hours and more) when the total is set from outside.
class TwoCharacters : public QValidator {
public:
    using QValidator::QValidator;
    State validate(QString& input, int&) const override { return input.size() <= 2 ? Acceptable : Invalid; }
};

QString twoDigits(int v) { return QStringLiteral("%1").arg(v, 2, 10, QLatin1Char('0')); }

}  // namespace

TimePickerControl::TimePickerControl(QWidget* parent) : QFrame(parent) {
    setObjectName(QStringLiteral("TimePickerControl"));
    setStyleSheet(QStringLiteral("TimePickerControl { border: 1px solid #838383; background: palette(base); }"
                                 "QLineEdit { border: none; padding: 0px; margin: 0px; background: transparent; }"
                                 "QPushButton { border: 1px solid transparent; padding: 0px; background: transparent; }"
                                 "QPushButton:hover { background: #E5F1FB; border-color: #0078D7; }"
                                 "QPushButton:pressed { background: #CCE4F7; }"
                                 "TimePickerControl:disabled { border-color: #808080; }"
                                 "QLineEdit:disabled, QLabel:disabled, QPushButton:disabled { color: #808080; }"));
    // black text, grey while disabled
    QPalette p = palette();
    for (auto role : {QPalette::Text, QPalette::WindowText, QPalette::ButtonText}) {
        p.setColor(QPalette::Active, role, Qt::black);
        p.setColor(QPalette::Inactive, role, Qt::black);
        p.setColor(QPalette::Disabled, role, QColor(0x80, 0x80, 0x80));
    }
    setPalette(p);
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(1, 1, 1, 1);
    row->setSpacing(0);
    auto makeBox = [this](const char* name, const char* initial) {
        auto* box = new QLineEdit(QString::fromLatin1(initial), this);
        box->setObjectName(QString::fromLatin1(name));
        box->setFixedWidth(30);
        box->setMinimumHeight(20);
        box->setAlignment(Qt::AlignCenter);
        box->setFrame(false);
        box->setValidator(new TwoCharacters(box));
        box->installEventFilter(this);
        return box;
    };
    auto colon = [this] {
        auto* l = new QLabel(QStringLiteral(":"), this);
        l->setAlignment(Qt::AlignVCenter);
        return l;
    };
    m_hour = makeBox("HourBox", "00");
    m_minute = makeBox("MinuteBox", "08");
    m_second = makeBox("SecondBox", "00");
    row->addWidget(m_hour);
    row->addWidget(colon());
    row->addWidget(m_minute);
    row->addWidget(colon());
    row->addWidget(m_second);

    QVBoxLayout* buttons = tv::makeArrowColumn(this, m_increase, m_decrease);
    row->addLayout(buttons);
    row->addStretch(1);
    setFixedHeight(31);
    // the style sheet above would otherwise give the parts the style's own disabled grey
    for (QWidget* w : std::initializer_list<QWidget*>{m_hour, m_minute, m_second, m_increase, m_decrease}) w->setPalette(p);
    connect(m_increase, &QPushButton::clicked, this, &TimePickerControl::IncreaseButton_Click);
    connect(m_decrease, &QPushButton::clicked, this, &TimePickerControl::DecreaseButton_Click);
}

void TimePickerControl::storeTotal(int seconds) {
    const bool changed = seconds != m_totalSeconds;
    m_totalSeconds = seconds;
    if (changed) {
        emit TotalSecondsChanged(seconds);
        emit PropertyChanged(QStringLiteral("TotalSeconds"));
    }
}

void TimePickerControl::setTotalSeconds(int seconds) {
    // A new value is the user's (or the host's) own: the one a lower maximum cut is gone.
    // The same value again, as a host echoes back what the cut wrote, keeps it.
    if (seconds != m_totalSeconds) m_beforeCut.reset();
    storeTotal(seconds);
    UpdateTimeDisplay(seconds);
}

void TimePickerControl::setMaxTotalSeconds(int seconds) {
    if (seconds != m_maxTotalSeconds) {
        m_maxTotalSeconds = seconds;
        emit MaxTotalSecondsChanged(seconds);
        emit PropertyChanged(QStringLiteral("MaxTotalSeconds"));
    }
    if (seconds < m_totalSeconds) {
        // Remember the value the maximum cuts, so a maximum that grows again (a bound being
        // typed digit by digit) gives it back.
        if (!m_beforeCut) m_beforeCut = m_totalSeconds;
        storeTotal(seconds);
        UpdateTimeDisplay(seconds);
    } else if (m_beforeCut && seconds > m_totalSeconds) {
        const int back = std::min(*m_beforeCut, seconds);
        if (back == *m_beforeCut) m_beforeCut.reset();
        storeTotal(back);
        UpdateTimeDisplay(back);
    }
}

void TimePickerControl::UpdateTimeDisplay(int seconds) {
    m_hour->setText(twoDigits(seconds / 3600));
    m_minute->setText(twoDigits(seconds % 3600 / 60));
    m_second->setText(twoDigits(seconds % 60));
}

void TimePickerControl::UpdateTotalSeconds() {
    const auto h = tv::parseInteger(m_hour->text());
    const auto m = tv::parseInteger(m_minute->text());
    const auto s = tv::parseInteger(m_second->text());
    if (!h || !m || !s) return;
    const qint64 total = qint64(*h) * 3600 + qint64(*m) * 60 + *s;
    setTotalSeconds(int(std::clamp<qint64>(total, INT_MIN, INT_MAX)));
}

void TimePickerControl::validateBox(QLineEdit* box, int maximum) {
    const int v = std::clamp(tv::parseInteger(box->text()).value_or(0), 0, maximum);
    box->setText(twoDigits(v));
    UpdateTotalSeconds();
}

void TimePickerControl::ValidateHourInput() { validateBox(m_hour, 99); }
void TimePickerControl::ValidateMinuteSecondInput(QLineEdit* box) { validateBox(box, 59); }

void TimePickerControl::step(int delta) {
    QLineEdit* box = m_focused;
    if (!box) return;
    // a click in the original toolkit takes the focus first, so typed text is checked before the step
    if (box->hasFocus()) box == m_hour ? ValidateHourInput() : ValidateMinuteSecondInput(box);
    if (const auto v = tv::parseInteger(box->text())) {
        int next = *v + delta;
        if (box == m_hour) next = std::clamp(next, 0, 99);
        else if (next >= 60) next = 0;  // no carry into the next box
        else if (next < 0) next = 59;   // no borrow from it either
        box->setText(twoDigits(next));
    }
    UpdateTotalSeconds();
}

void TimePickerControl::IncreaseButton_Click() { step(+1); }
void TimePickerControl::DecreaseButton_Click() { step(-1); }

bool TimePickerControl::eventFilter(QObject* watched, QEvent* event) {
    auto* box = qobject_cast<QLineEdit*>(watched);
    if (box && (box == m_hour || box == m_minute || box == m_second)) {
        if (event->type() == QEvent::FocusIn) {
            m_focused = box;
        } else if (event->type() == QEvent::FocusOut) {
            // switching to another window or opening a context menu is no edit's end
            const auto reason = static_cast<QFocusEvent*>(event)->reason();
            if (reason != Qt::ActiveWindowFocusReason && reason != Qt::PopupFocusReason)
                box == m_hour ? ValidateHourInput() : ValidateMinuteSecondInput(box);
        }
    }
    return QFrame::eventFilter(watched, event);
}
