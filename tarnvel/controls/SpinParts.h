#pragma once
// Pieces shared by the number and time inputs: the small arrow buttons and the tip bubble
// that opens under a box for a while.

#include <QWidget>

class QLabel;
class QPushButton;
class QTimer;
class QVBoxLayout;

namespace tv {

// Glyphs of the icon font on the arrow buttons.
inline constexpr char16_t GlyphArrowUp = 0xE688;
inline constexpr char16_t GlyphArrowDown = 0xE689;

// A flat 22 x 14 button showing `glyph` of the icon font in the parent's text colour.
// It never takes the keyboard focus, so stepping leaves the focus where the user put it.
QPushButton* makeArrowButton(QWidget* parent, char16_t glyph, const QString& objectName);

// The column of the two arrow buttons, "IncreaseButton" above "DecreaseButton".
QVBoxLayout* makeArrowColumn(QWidget* parent, QPushButton*& increase, QPushButton*& decrease);

// A pop-up text that never takes the focus and is not closed by clicks elsewhere: it
// opens below `anchor` and closes when the timer of the showing that opened it ends.
// A second showing replaces the text; the first showing's timer still closes it.
class TipBubble : public QWidget {
    Q_OBJECT
public:
    // `dark`: white text on #333333 at 90 % opacity; otherwise the system's tool-tip look.
    TipBubble(QWidget* anchor, bool dark, const QString& objectName, const QString& textName);

    // Returns the timer that will close this showing.
    QTimer* showFor(const QString& text, int milliseconds);
    QString text() const;
    QLabel* label() const { return m_label; }

private:
    QWidget* m_anchor;
    QLabel* m_label;
};

}  // namespace tv
