#pragma once
// The invisible 1x1 main window: the application's anchor window and the source of its
// screen list. It hides itself as soon as it has been shown.

#include <QWidget>

class HiddenWindow : public QWidget {
    Q_OBJECT
public:
    HiddenWindow();
    // True once the window has been shown (its screen list is then valid).
    bool wasShown() const { return m_shown; }

protected:
    void showEvent(QShowEvent* e) override;

private:
    bool m_shown = false;
};
