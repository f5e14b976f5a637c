#pragma once
// The settings window. It is created once, on the UI thread, and lives for the rest of the
// run: closing it only hides it.

#include <QWidget>

class QMouseEvent;
class QTabWidget;

namespace tv {
class DialogFrame;
}

class SetWnd : public QWidget {
    Q_OBJECT
public:
    // The one settings window, created on first use. Asked on another thread before it
    // exists, it logs an error and gives none.
    static SetWnd* Instance();
    // The settings window if it has been created, else none (never creates it).
    static SetWnd* Current();

    // Cancel's effect: the running settings go back to the backup, the window hides.
    void CloseButton_Click();
    void TitleBar_PointerPressed(QMouseEvent* e);

    // The main tab control: Duration, Behavior, Appearance, Controls, Slide Number, Other.
    QTabWidget* tabs() const { return m_tabs; }

protected:
    void closeEvent(QCloseEvent* e) override;

private:
    SetWnd();
    tv::DialogFrame* m_frame = nullptr;
    QTabWidget* m_tabs = nullptr;
};
