#pragma once
// The frame every dialog window of the program draws instead of the system's
// decoration: a white rounded panel, a dark 38-pixel title bar with an icon badge,
// the window's title and a close button, and the window's own content below.

#include <QChar>
#include <QFrame>
#include <QPointer>
#include <functional>

class QLabel;
class QMouseEvent;
class QPushButton;
class QWidget;

namespace tv {

// The family name of the application's icon font (`AliIcon`), registered on first use.
QString iconFontFamily();

// Glyphs of the icon font used in the badges.
inline constexpr char16_t GlyphGear = 0xE762;
inline constexpr char16_t GlyphInfo = 0xE601;
inline constexpr char16_t GlyphNotice = 0xE61E;

class DialogFrame : public QFrame {
    Q_OBJECT
public:
    using CloseHandler = std::function<void()>;
    using PressHandler = std::function<void(QMouseEvent*)>;

    // Turns `window` into a frameless, see-through top-level window carrying the frame.
    // The window's own widgets go into content().
    DialogFrame(QWidget* window, QChar glyph, CloseHandler onClose, PressHandler onTitlePressed);

    QWidget* content() const { return m_content; }
    QPushButton* closeButton() const { return m_close; }
    QLabel* titleLabel() const { return m_title; }
    QWidget* titleBar() const { return m_titleBar; }

private:
    QWidget* m_titleBar = nullptr;
    QLabel* m_title = nullptr;
    QPushButton* m_close = nullptr;
    QWidget* m_content = nullptr;
};

// Starts moving `window` with the pointer when the left button is pressed, the window is in
// its normal state, visible and (when requireActive) active. A refused move is logged as
// ignored; where the platform cannot move windows itself, the title bar moves it by hand.
void beginMoveDrag(QWidget* window, QMouseEvent* event, bool requireActive = true);

}  // namespace tv
