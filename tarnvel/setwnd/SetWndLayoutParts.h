#pragma once
// Small builders the settings window's view is made of: controls whose texts follow the
// language, the left-side tab strip with level text, the sound rows.

#include <QTabWidget>
#include <QString>
#include <utility>

class NumberUD;
class QCheckBox;
class QComboBox;
class QLabel;
class QPushButton;
class QRadioButton;
class QVBoxLayout;
class QWidget;
class SetWnd;

namespace tv {
class ColorButton;
}

namespace tv::setwnd {

QLabel* keyedLabel(const QString& key, QWidget* parent = nullptr);
QPushButton* keyedButton(const QString& key, QWidget* parent = nullptr);
QCheckBox* keyedCheck(const QString& key, QWidget* parent = nullptr);
QRadioButton* keyedRadio(const QString& key, QWidget* parent = nullptr);
// A button that looks like a link (blue text, hand pointer).
QPushButton* linkButton(const QString& key, QWidget* parent = nullptr);
tv::ColorButton* colorButton(const QString& key, QWidget* parent = nullptr);
// An integer field of the given width, lower bound and step (no upper bound of its own).
NumberUD* numberField(int width, int minimum, int step);
// Adds `page` under a header whose text follows `key`.
void addKeyedTab(QTabWidget* tabs, QWidget* page, const QString& key);
// A page holding a vertical stack of rows.
std::pair<QWidget*, QVBoxLayout*> stackPage();

// A tab widget whose headers stand on the left, with their text level (Qt turns the text
// of side tabs on its side).
class LeftTabs : public QTabWidget {
    Q_OBJECT
public:
    explicit LeftTabs(QWidget* parent = nullptr);
};

// A row of widgets that wraps onto further lines when it is wider than its space.
class WrapRow : public QWidget {
    Q_OBJECT
public:
    explicit WrapRow(QWidget* parent = nullptr);
    void addWidget(QWidget* w);
    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override { return arrange(width, false); }
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void resizeEvent(QResizeEvent* e) override;

private:
    int arrange(int width, bool place) const;
    QList<QWidget*> m_items;
};

// A wrapping text of a fixed width, so its layout gives it the height of all its lines.
QLabel* wrappedLabel(const QString& key, int width);

// A sound list with its Browse and Preview buttons.
struct SoundRow {
    QWidget* row = nullptr;
    QComboBox* list = nullptr;
    QPushButton* browse = nullptr;
    QPushButton* test = nullptr;
};
// The row's elements are named <prefix>_MusicF, <prefix>_MusicB and <prefix>_MusicT.
SoundRow soundRow(const QString& prefix);
// Attaches the window's sound handlers to the row.
void wireSoundRow(SetWnd* window, const SoundRow& row);

}  // namespace tv::setwnd
