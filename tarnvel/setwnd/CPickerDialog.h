#pragma once
// The colour dialog of the clock's appearance: a colour swatch that opens the colour view,
// and a hex text box that follows it both ways. exec() gives Accepted after OK (ColorText
// then holds the box's text) and Rejected after Cancel or the frame's close button. It
// changes no settings itself.

#include <QColor>
#include <QDialog>
#include <QLineEdit>
#include <QPushButton>

#include <optional>

class QMouseEvent;

namespace tv {

class DialogFrame;

// A swatch that shows a colour (transparency over a checkerboard) and opens the colour view
// when clicked. colorChanged is raised only when the colour really changes.
class ColorSwatch : public QPushButton {
    Q_OBJECT
public:
    explicit ColorSwatch(QWidget* parent = nullptr);
    QColor color() const { return m_color; }
    void setColor(const QColor& color);

signals:
    void colorChanged(const QColor& color);

protected:
    void paintEvent(QPaintEvent* e) override;

private:
    void chooseColor();
    QColor m_color = Qt::black;
};

// The hex box: text the user types or pastes passes the dialog's filter first; the
// seven-character limit holds for the user's input only, so a longer colour text passed in
// is shown whole instead of being cut into another colour.
class HexColorEdit : public QLineEdit {
    Q_OBJECT
public:
    static constexpr int kTypedLimit = 7;
    using Filter = std::function<bool(const QString& typed)>;  // true: refused
    explicit HexColorEdit(QWidget* parent = nullptr);
    void setInputFilter(Filter filter) { m_filter = std::move(filter); }
    // Offers text as if the user typed it (tests and the key handler).
    void typeText(const QString& text);
    // Offers text as if the user pasted it: its hex digits go in ("#12-34" gives "1234"),
    // within the limit. Digits that do not fit ("zz#12;3456ab" holds eight), or a text
    // without any, are never cut into another colour: the paste is refused as a whole
    // (pasteRefused) and the box stays as it was.
    void pasteText(const QString& text);

signals:
    void pasteRefused(const QString& text);

protected:
    void keyPressEvent(QKeyEvent* e) override;
    void inputMethodEvent(QInputMethodEvent* e) override;

private:
    int roomFor(const QString& text) const;
    Filter m_filter;
};

}  // namespace tv

class CPickerDialog : public QDialog {
    Q_OBJECT
public:
    CPickerDialog(const QString& colorText, const QString& colorName, QWidget* parent = nullptr);
    ~CPickerDialog() override;

    tv::ColorSwatch* colorPicker = nullptr;
    tv::HexColorEdit* HexTextBox = nullptr;
    QPushButton* CancelButton = nullptr;
    QPushButton* ConfirmButton = nullptr;
    // The chosen colour text, set by OK; none before.
    std::optional<QString> ColorText;

    // Whether the box carries the "invalid" mark (a red border).
    bool isMarkedInvalid() const;

    void InitializeColor(const QString& colorText);
    void AttachHandlers();
    // Typed text before it is inserted: true refuses it.
    bool OnHexTextInput(const QString& typed);
    void OnHexTextChanged();
    // Writes the box's colour text in its long form, upper case ("#abc" gives "#AABBCC"):
    // on OK and when the box is left. Any other text stays as it is.
    void completeHexText();
    void OnConfirmClick();
    void OnCancelClick();
    void CloseButton_Click();
    void TitleBar_PointerPressed(QMouseEvent* e);

private:
    void setInvalidMark(bool on);
    // The message of a text that is no colour (OK on it, or a paste refused).
    void tellUnreadable(const QString& text);
    tv::DialogFrame* m_frame = nullptr;
    bool m_followingBox = false;  // the picker is taking the box's colour
};
