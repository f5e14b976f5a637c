#pragma once
// The settings window's own looks: the yellow pop-up notes, the one-row tab header strip,
// the per-document list's model and the colour buttons with their glowing caption.

#include "base/DirectSlots.h"

#include <QAbstractTableModel>
#include <QColor>
#include <QFrame>
#include <QList>
#include <QPointer>
#include <QPushButton>

#include <atomic>
#include <functional>
#include <memory>

class Config;
class TimingFilesCfg;
class QLabel;
class QTabWidget;

namespace tv {

// A yellow note that opens beside a control. It never takes the focus and shows its text
// as plain text; "wide" notes are up to 400 pixels wide instead of 240.
//
// It is a window of its own that stays above everything, so it steps back while another
// window of the program is the active one (a dialog, a file picker): an open note is held
// back then, and it opens again when its own window is active once more. Hiding it closes
// it for good, and so does a click on it (it lies over what is below it).
class YellowTip : public QFrame {
    Q_OBJECT
public:
    // Where the note's top left corner goes, in screen coordinates, for its size.
    using Placement = std::function<QPoint(const QSize& size)>;
    YellowTip(QWidget* anchor, bool wide = false);
    void setText(const QString& text);
    QString text() const;
    QLabel* label() const { return m_label; }
    // Replaces the place just below the anchor, the default.
    void setPlacement(Placement placement) { m_placement = std::move(placement); }
    // Opens the note at its place (held back while its window is not in front).
    void popUp();
    // Open: popped up and not hidden since, whether in sight now or held back.
    bool isOpen() const { return m_open; }
    void setVisible(bool visible) override;

protected:
    void mousePressEvent(QMouseEvent* e) override;

private:
    bool anchorInFront() const;
    void followActivation();
    void holdBack();

    QWidget* m_anchor;
    QLabel* m_label;
    Placement m_placement;
    bool m_open = false;
    bool m_holdingBack = false;
};

// A tool tip that shows `text` literally, even when it looks like markup (paths and names
// come from files and peers). Empty for an empty text.
QString plainToolTip(const QString& text);

// Keeps a tab widget's headers in one row above the content: too many headers scroll
// sideways, never wrap, never scroll vertically.
void keepTabHeadersInOneRow(QTabWidget* tabs);

// The rows of the per-document timing list: File (title, its path as tool tip), Duration
// (hh:mm:ss) and Properties (two icon-font glyphs). Read-only. It follows the running
// settings' list from any thread: every change is taken to the UI thread and read there
// from a snapshot taken under the settings' Timing_FilesLock.
class TimingFilesModel : public QAbstractTableModel {
    Q_OBJECT
public:
    enum Column { FileColumn, DurationColumn, PropertiesColumn, ColumnCount };

    explicit TimingFilesModel(Config* config, QObject* parent = nullptr);

    int rowCount(const QModelIndex& parent = {}) const override;
    int columnCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role = Qt::DisplayRole) const override;
    Qt::ItemFlags flags(const QModelIndex& index) const override;

    // Reads the list again (UI thread).
    void refresh();
    // The list entry a row shows (as of the last read), or none.
    std::shared_ptr<TimingFilesCfg> entryAt(int row) const;

private:
    struct Row {
        std::shared_ptr<TimingFilesCfg> entry;
        QString fileTitle, docPath;
        int duration = 0;
        bool down = false, onePage = false;
        bool operator==(const Row&) const = default;
    };
    void scheduleRefresh();

    QPointer<Config> m_config;
    QList<Row> m_rows;
    std::shared_ptr<std::atomic<bool>> m_pending = std::make_shared<std::atomic<bool>>(false);
    // The settings' changes (on any thread); last, so the first member taken down: its close
    // waits for a running change before the members it uses go.
    tv::DirectSlots m_otherThreads;
};

// A button that shows a colour setting as its background, under a black caption in a
// white glow, so the caption reads on any colour. The colour comes from settings files,
// imports and peers: it is parsed, painted through the palette and never put into a
// style sheet; a text that is no colour keeps the button's normal look.
class ColorButton : public QPushButton {
    Q_OBJECT
public:
    explicit ColorButton(QWidget* parent = nullptr);
    void setColorText(const QString& text);
    // The colour shown, invalid when the button has its normal look.
    QColor color() const { return m_color; }
    void setCaption(const QString& text);
    QLabel* captionLabel() const { return m_caption; }

protected:
    void paintEvent(QPaintEvent* e) override;

private:
    QColor m_color;
    QLabel* m_caption;
};

}  // namespace tv
