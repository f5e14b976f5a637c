/*
 * Shows a colour in a swatch and in a hex box, each updating the other through signals. User text
 * enters the box by typeText or pasteText; OnHexTextChanged then tidies it, sets or clears the
 * invalid mark and passes a readable colour to the swatch. While it does so, m_followingBox stops
 * the swatch's answer from rewriting the box. The constructor puts the starting colour in before
 * it connects the handlers. OK completes and checks the text before storing it in ColorText, and
 * the other ways out leave that empty.
 */
#include "setwnd/CPickerDialog.h"

#include "base/Localizer.h"
#include "controls/DialogFrame.h"
#include "controls/MessageBox.h"
#include "setwnd/ColorTexts.h"

#include <QApplication>
#include <QClipboard>
#include <QColorDialog>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QInputMethodEvent>
#include <QKeyEvent>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QScopedValueRollback>
#include <QStyle>

namespace tv {

// ---- the swatch ----

ColorSwatch::ColorSwatch(QWidget* parent) : QPushButton(parent) {
    setCursor(Qt::PointingHandCursor);
    connect(this, &QPushButton::clicked, this, &ColorSwatch::chooseColor);
}

void ColorSwatch::setColor(const QColor& color) {
    if (!color.isValid() || color == m_color) return;
    // Stored before the signal goes out: a picked opaque red makes the box "#FF0000", whose
    // handler calls setColor again while the emit is still running, and the comparison above must
    // find the colours equal to end the round.
    m_color = color;
    update();
    emit colorChanged(m_color);
}

void ColorSwatch::chooseColor() {
    QColorDialog view(m_color, this);
    view.setObjectName(QStringLiteral("ColorView"));
    view.setOption(QColorDialog::ShowAlphaChannel);
    // Qt's own dialog is a real widget, so the object name and window flag set here apply to it.
    view.setOption(QColorDialog::DontUseNativeDialog);
    // The dialog around the swatch stays on top itself, so without this flag the colour view could
    // open behind it.
    view.setWindowFlag(Qt::WindowStaysOnTopHint);
    if (view.exec() == QDialog::Accepted) setColor(view.currentColor());
}

void ColorSwatch::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    // Inset by half a pixel, so that the one-pixel outline, centred on its path, covers whole
    // pixels and is not cut at the edge.
    const QRectF r = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
    QPainterPath outline;
    outline.addRoundedRect(r, 4, 4);
    p.setClipPath(outline);
    // a checkerboard shows through a transparent colour
    const int cell = 8;
    // x and y are multiples of 8, so the quotient's parity alternates: the cell at (8, 0) gives 1
    // and is grey, the one at (8, 8) gives 2 and is white.
    for (int y = 0; y < height(); y += cell)
        for (int x = 0; x < width(); x += cell)
            p.fillRect(x, y, cell, cell, ((x + y) / cell) % 2 ? QColor(0xCC, 0xCC, 0xCC) : Qt::white);
    p.fillRect(rect(), m_color);
    // Half of the outline's width lies outside its own path, so the clip has to go before it is
    // drawn.
    p.setClipping(false);
    p.setPen(QPen(hasFocus() ? palette().highlight().color() : QColor(0x80, 0x80, 0x80), 1));
    p.setBrush(Qt::NoBrush);
    p.drawPath(outline);
}

// ---- the hex box ----

HexColorEdit::HexColorEdit(QWidget* parent) : QLineEdit(parent) {}

int HexColorEdit::roomFor(const QString& text) const {
    // Selected text is about to be replaced and does not count: "#FF0000" fully selected leaves
    // room for seven characters, unselected for none. A nine-character text set by the program
    // would give -2, which is raised to 0.
    const int kept = static_cast<int>(this->text().size() - selectedText().size());
    return std::max(0, std::min(static_cast<int>(text.size()), kTypedLimit - kept));
}

void HexColorEdit::typeText(const QString& text) {
    if (text.isEmpty()) return;
    // The filter works out the result from the box's present text and selection, so it has to run
    // before insert changes them.
    if (m_filter && m_filter(text)) return;
    if (roomFor(text) < text.size()) return;  // typing past the limit inserts nothing
    insert(text);
}

void HexColorEdit::pasteText(const QString& text) {
    if (text.isEmpty()) return;
    QString digits;
    for (QChar ch : text)
        if (hexDigitValue(ch) >= 0) digits += ch;
    // The paste is tried on a copy first, so a refusal leaves the text, selection and cursor
    // alone. Pasting "34-56" at the end of "#12" gives "#123456", seven characters, which fits;
    // one more digit would refuse it all.
    QString result = this->text();
    const int start = hasSelectedText() ? selectionStart() : cursorPosition();
    result.replace(start, selectedText().size(), digits);
    const qsizetype length = result.size() + (result.startsWith(QLatin1Char('#')) ? 0 : 1);  // the "#" comes first
    if (digits.isEmpty() || length > kTypedLimit) {
        emit pasteRefused(text);
        return;
    }
    // Just hex digits go in, so the input filter is not asked. A missing "#" is added by the
    // dialog's textChanged handler.
    insert(digits);
}

void HexColorEdit::keyPressEvent(QKeyEvent* e) {
    // Taken before the base class sees the key, as QLineEdit would insert the clipboard's text
    // without sorting out the digits or refusing what does not fit.
    if (e == QKeySequence::Paste) {
        pasteText(QApplication::clipboard()->text());
        e->accept();
        return;
    }
    const QString typed = e->text();
    // Backspace and Enter carry control characters as their text, so they count as not printable
    // and reach QLineEdit, as do shortcuts with Ctrl or Alt.
    const bool printable = !typed.isEmpty() && !(e->modifiers() & (Qt::ControlModifier | Qt::AltModifier)) &&
                           std::all_of(typed.begin(), typed.end(), [](QChar c) { return c.isPrint(); });
    if (printable) {
        typeText(typed);
        // Accepted even when the text was refused, so the key does not travel on to the dialog.
        e->accept();
        return;
    }
    QLineEdit::keyPressEvent(e);
}

void HexColorEdit::inputMethodEvent(QInputMethodEvent* e) {
    // Text committed by an input method arrives without key presses and gets the same checks here;
    // text still being composed goes to the base class.
    if (!e->commitString().isEmpty()) {
        typeText(e->commitString());
        e->accept();
        return;
    }
    QLineEdit::inputMethodEvent(e);
}

}  // namespace tv

// ---- the dialog ----

CPickerDialog::CPickerDialog(const QString& colorText, const QString& colorName, QWidget* parent) : QDialog(parent) {
    setObjectName(QStringLiteral("ColorPickerDialog"));
    setWindowFlags(Qt::Dialog | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint);
    setWindowTitle(Localizer::Instance()["SelectColor_ColorDlg"]);
    m_frame = new tv::DialogFrame(this, QChar(tv::GlyphGear), [this] { CloseButton_Click(); },
                                  [this](QMouseEvent* e) { TitleBar_PointerPressed(e); });
    setFixedSize(300, 270);
    // The first rule matches the "invalid" property that setInvalidMark sets, so the two names
    // must agree.
    setStyleSheet(QStringLiteral("QLineEdit[invalid=\"true\"] { border: 1px solid #FF0000; }"
                                 "QPushButton#CancelButton, QPushButton#ConfirmButton { padding: 6px 10px; border-radius: 4px; }"));

    QWidget* content = m_frame->content();
    auto* grid = new QGridLayout(content);
    grid->setContentsMargins(5, 5, 5, 5);
    grid->setSpacing(0);
    grid->setRowMinimumHeight(0, 120);
    grid->setRowMinimumHeight(1, 50);
    grid->setRowStretch(2, 1);

    colorPicker = new tv::ColorSwatch(content);
    colorPicker->setObjectName(QStringLiteral("colorPicker"));
    colorPicker->setFixedSize(280, 110);  // 120 less the margins above and below
    grid->addWidget(colorPicker, 0, 0, Qt::AlignCenter);

    auto* valueRow = new QHBoxLayout;
    valueRow->setContentsMargins(10, 10, 10, 10);
    valueRow->setSpacing(8);
    valueRow->addStretch(1);
    auto* valueLabel = new QLabel(Localizer::Instance()["ColorValue_ColorDlg"], content);
    valueRow->addWidget(valueLabel, 0, Qt::AlignVCenter);
    HexTextBox = new tv::HexColorEdit(content);
    HexTextBox->setObjectName(QStringLiteral("HexTextBox"));
    HexTextBox->setFixedWidth(160);
    HexTextBox->setAlignment(Qt::AlignCenter);
    HexTextBox->setPlaceholderText(QStringLiteral("#RRGGBB"));
    HexTextBox->setTextMargins(8, 6, 8, 6);
    QFont boxFont = HexTextBox->font();
    boxFont.setPixelSize(14);
    HexTextBox->setFont(boxFont);
    valueRow->addWidget(HexTextBox);
    valueRow->addStretch(1);
    grid->addLayout(valueRow, 1, 0);

    auto* buttons = new QHBoxLayout;
    buttons->setSpacing(10);
    buttons->addStretch(1);
    CancelButton = new QPushButton(Localizer::Instance()["Cancel_ColorDlg"], content);
    CancelButton->setObjectName(QStringLiteral("CancelButton"));
    CancelButton->setFixedWidth(80);
    // Buttons in a QDialog are auto-default; switching that off keeps Enter on OK even while
    // Cancel has the focus.
    CancelButton->setAutoDefault(false);
    buttons->addWidget(CancelButton);
    ConfirmButton = new QPushButton(Localizer::Instance()["Confirm_ColorDlg"], content);
    ConfirmButton->setObjectName(QStringLiteral("ConfirmButton"));
    ConfirmButton->setFixedWidth(80);
    ConfirmButton->setDefault(true);  // Enter is OK
    buttons->addWidget(ConfirmButton);
    buttons->addStretch(1);
    grid->addLayout(buttons, 2, 0, Qt::AlignTop);

    // Has to come before AttachHandlers: a colour name such as "RED" would otherwise pass through
    // OnHexTextChanged, become "#RED" and then "#ED", and be marked invalid.
    InitializeColor(colorText);
    AttachHandlers();
    HexTextBox->setFocus();  // typing or pasting goes straight into the hex box
    HexTextBox->selectAll();
    setWindowTitle(windowTitle() + QLatin1Char('(') + colorName + QLatin1Char(')'));
}

void CPickerDialog::InitializeColor(const QString& colorText) {
    const std::optional<QColor> color = tv::parseAnyColorText(colorText);
    // An unreadable text leaves the swatch black and the box empty, showing its placeholder.
    if (!color) return;
    colorPicker->setColor(*color);
    // The given text is shown rather than one made from the colour, so the alpha digits of
    // "#80FF0000" are kept.
    HexTextBox->setText(colorText.toUpper());
}

void CPickerDialog::AttachHandlers() {
    // the box follows a colour chosen in the picker, not the picker's reading of the box's
    // own text: "#FF0" on the way to "#FF0000" would be written back as "#FFFF00"
    connect(colorPicker, &tv::ColorSwatch::colorChanged, this, [this](const QColor& c) {
        if (!m_followingBox) HexTextBox->setText(tv::colorTextOf(c));
    });
    HexTextBox->setInputFilter([this](const QString& typed) { return OnHexTextInput(typed); });
    // a paste that would lose digits is refused, and the user told as on OK
    connect(HexTextBox, &tv::HexColorEdit::pasteRefused, this, &CPickerDialog::tellUnreadable);
    connect(HexTextBox, &QLineEdit::textChanged, this, &CPickerDialog::OnHexTextChanged);
    // a finished short form ("#abc") is written out in full once the box is left
    connect(HexTextBox, &QLineEdit::editingFinished, this, &CPickerDialog::completeHexText);
    connect(ConfirmButton, &QPushButton::clicked, this, &CPickerDialog::OnConfirmClick);
    connect(CancelButton, &QPushButton::clicked, this, &CPickerDialog::OnCancelClick);
}

CPickerDialog::~CPickerDialog() {
    // QDialog's destructor hides the window, which takes the focus from the box: its
    // editingFinished must not reach this dialog, already half taken down by then.
    HexTextBox->disconnect(this);
}

bool CPickerDialog::OnHexTextInput(const QString& typed) {
    // the typed text replaces the selection, if any (the dialog opens with it all selected)
    const int at = HexTextBox->hasSelectedText() ? HexTextBox->selectionStart() : HexTextBox->cursorPosition();
    // text() returns a copy, so this builds what the box would hold without touching it.
    const QString candidate = HexTextBox->text().replace(at, HexTextBox->selectedText().size(), typed);
    for (QChar ch : typed) {
        if (ch == QLatin1Char('#')) {
            // A "#" typed before "#12" would give "##12" and is refused; typed over the whole
            // selected text it gives "#" and passes.
            if (at != 0 || candidate.startsWith(QLatin1String("##"))) return true;
            continue;
        }
        if (tv::hexDigitValue(ch) < 0) return true;
    }
    return false;
}

void CPickerDialog::OnHexTextChanged() {
    const QString text = HexTextBox->text().toUpper();
    if (!text.isEmpty() && !text.startsWith(QLatin1Char('#'))) {
        // setText raises textChanged and runs this handler again; that inner call checks the
        // colour and sets the mark, so the outer one returns. Typing "a" into an empty box gives
        // "#A", and the second pass finds the "#" in place.
        HexTextBox->setText(QLatin1Char('#') + text);
        HexTextBox->setCursorPosition(static_cast<int>(HexTextBox->text().size()));
        return;
    }
    // "#" only as the first character (a pasted text may hold more), then hex digits.
    QString kept;
    for (QChar ch : text)
        if ((ch == QLatin1Char('#') && kept.isEmpty()) || tv::hexDigitValue(ch) >= 0) kept += ch;
    // Characters are dropped but never changed, so comparing lengths is enough: "#12G" becomes
    // "#12".
    if (kept.size() != text.size()) {
        HexTextBox->setText(kept);
        HexTextBox->setCursorPosition(static_cast<int>(kept.size()));
        return;
    }
    if (const std::optional<QColor> color = tv::parseHexColorText(text)) {
        // The swatch emits within setColor, so the flag is up for exactly that call's answer and
        // falls back on leaving the block.
        const QScopedValueRollback following(m_followingBox, true);
        colorPicker->setColor(*color);
        setInvalidMark(false);
    } else {
        // An empty box is marked too, and so are lengths on the way to a colour: "#FFF0" is
        // readable, "#FFF00" is not, "#FFF000" is again.
        setInvalidMark(true);
    }
}

bool CPickerDialog::isMarkedInvalid() const { return HexTextBox->property("invalid").toBool(); }

void CPickerDialog::setInvalidMark(bool on) {
    if (isMarkedInvalid() == on) return;
    HexTextBox->setProperty("invalid", on);
    // Style sheet rules on a property are not matched anew when the property changes; polishing
    // again makes the red border appear or go.
    HexTextBox->style()->unpolish(HexTextBox);
    HexTextBox->style()->polish(HexTextBox);
}

void CPickerDialog::completeHexText() {
    const QString full = tv::fullColorText(HexTextBox->text());
    // Written just when it differs, since setText drops the cursor position and selection. The
    // long form is the same colour, so the swatch stays as it is.
    if (full != HexTextBox->text()) HexTextBox->setText(full);
}

void CPickerDialog::OnConfirmClick() {
    // Repeated here because OK can be pressed without the box having lost the focus, and so before
    // editingFinished.
    completeHexText();
    // A text that is no colour would be dropped by the caller without a word: say so, and
    // leave the dialog open to correct it or cancel.
    if (!tv::isHexColorText(HexTextBox->text())) {
        tellUnreadable(HexTextBox->text());
        return;
    }
    // Set before accept() ends exec(), so the caller finds the text when it returns.
    ColorText = HexTextBox->text();
    accept();
}

void CPickerDialog::tellUnreadable(const QString& text) {
    MessageBox::ShowModalAsync(Localizer::Instance()["UnreadableColor_ColorDlg"].arg(text), 2);
}

void CPickerDialog::OnCancelClick() { reject(); }

void CPickerDialog::CloseButton_Click() { reject(); }

// A frameless window has no system title bar, so the drawn one starts the move itself.
void CPickerDialog::TitleBar_PointerPressed(QMouseEvent* e) { tv::beginMoveDrag(this, e, tv::DragVariant::Common); }
