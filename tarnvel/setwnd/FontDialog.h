#pragma once
// The font dialog of the clock's time text and slide number: family, size, weight (100 to
// 900), italic and underline, with a live sample. showModal() gives "OK" or "Cancel" by
// the buttons and none when the frame's close button closed it; the five chosen values
// are read afterwards. It changes no settings itself.

#include <QDialog>
#include <QList>
#include <QStringList>

#include <optional>

class QCheckBox;
class QComboBox;
class QDoubleSpinBox;
class QLabel;
class QMouseEvent;
class QPushButton;

namespace tv {
class DialogFrame;
}

class FontDialog : public QDialog {
    Q_OBJECT
public:
    FontDialog(const QString& fontFamily, double fontSize, int fontWeight, bool isItalic, bool isUnderline,
               const QString& shortName, const QString& sampleStr, QWidget* parent = nullptr);

    // The installed families in reading order, each name once; read anew every time.
    static QStringList FontList();

    // The values the controls show (they write back into these).
    QString _FontFamily;
    double _FontSize = 0;
    int _FontWeight = 400;
    bool IsItalic = false;
    bool IsUnderline = false;
    QString SampleStr;

    QComboBox* FontComboBox = nullptr;
    QDoubleSpinBox* SizeBox = nullptr;
    QComboBox* WeightComboBox = nullptr;
    QCheckBox* ItalicCheck = nullptr;
    QCheckBox* Underline = nullptr;
    QLabel* PreviewBlock = nullptr;
    QPushButton* CancelButton = nullptr;
    QPushButton* OkButton = nullptr;

    // Shows the dialog modally and gives its result text.
    std::optional<QString> showModal();
    const std::optional<QString>& result() const { return m_result; }

    void InitializeControls();
    void SubscribeEvents();
    void UpdatePreview();
    void CloseButton_Click();
    void TitleBar_PointerPressed(QMouseEvent* e);

protected:
    void showEvent(QShowEvent* e) override;

private:
    void finish(const std::optional<QString>& result);
    void bindControls();

    static const QList<int> kWeights;
    tv::DialogFrame* m_frame = nullptr;
    std::optional<QString> m_result;
};
