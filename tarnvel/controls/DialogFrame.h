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

// How a window's title bar starts a move:
// - Common: left button, normal state, visible and active window; failures are logged;
// - Settings: the same without the active-window test;
// - Prompt: left button only, and a failure goes on to the caller (the UI thread's
//   handling of unhandled failures logs a refused move as ignored).
enum class DragVariant { Common, Settings, Prompt };

// Asks the platform to move `window` with the pointer. It throws std::logic_error with
// "BeginMoveDrag" in its text when the platform refuses the move.
using MoveStarter = std::function<void(QWidget* window, QMouseEvent* event)>;

// The starter beginMoveDrag uses (the platform's system move when none was set). Tests put
// a recording one here; returns the one it replaces.
MoveStarter setMoveStarter(MoveStarter starter);

// Starts moving `window` with the pointer, after the variant's tests. In the common and
// settings variants a refused move is logged at Information level as "BeginMoveDrag failed
// and ignored: <reason>" and any other failure at Error level as "Unhandled exception during
// BeginMoveDrag"; where the platform cannot move windows itself, the title bar then moves it
// by hand.
void beginMoveDrag(QWidget* window, QMouseEvent* event, DragVariant variant);
// Common variant when requireActive, else the settings variant.
void beginMoveDrag(QWidget* window, QMouseEvent* event, bool requireActive = true);

}  // namespace tv
