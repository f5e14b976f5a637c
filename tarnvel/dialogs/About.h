#pragma once
// The about window: name and version, a description, the presentation programs supported
// here as a strip of icons, and contact links for the user's region. While it is open it
// takes the activation back whenever another window takes it, unless another about window
// is open (two would take it from each other in turn). UI thread only.

#include <QString>
#include <QWidget>

class IconScroller;
class QLabel;
class QMouseEvent;

namespace tv {
class DialogFrame;
// The version shown in the title: the product version without anything but digits and
// dots, or "0.0.0.0" unless that leaves two to four dot-separated numbers.
QString aboutVersionText(const QString& productVersion);
}  // namespace tv

class About : public QWidget {
    Q_OBJECT
public:
    About();
    ~About() override;

    // Sets the contact image and links of the region (mainland China or every other one).
    void applyRegion(bool mainlandChina);
    // Adds the nine supported programs to the strip, with their icons from iconFolder; a
    // missing icon ends the list there.
    void fillPrograms(const QString& iconFolder = QStringLiteral(":/Assets/AppIcns/MacOS/"));

    void CloseButton_Click();
    void TitleBar_PointerPressed(QMouseEvent* e);

    QLabel* aboutImage = nullptr;
    QLabel* webURL = nullptr;
    QLabel* emailURL = nullptr;
    IconScroller* iconScroller = nullptr;

protected:
    void changeEvent(QEvent* e) override;

private:
    tv::DialogFrame* m_frame = nullptr;
};
