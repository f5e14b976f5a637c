/*
 * Builds a small frameless dialog for choosing a font and keeps a sample label in step with its
 * controls. The constructor creates the widgets, fills the weights, connects the preview and the
 * buttons, and last loads the passed values and starts writing edits back into the public fields;
 * that order matters, because loading the controls fires their change signals. The preview reads
 * the controls, while the caller reads the fields. Each button ends the modal loop through one
 * function that records the result, and the fields keep the user's edits even after Cancel, so the
 * result has to be checked before they are used.
 */
#include "setwnd/FontDialog.h"

#include "base/Localizer.h"
#include "controls/DialogFrame.h"
#include "settings/SettingsTable.h"
#include "setwnd/CultureOrder.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDoubleSpinBox>
#include <QFontDatabase>
#include <QFrame>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QSet>

// A weight's position here is also its row in the weight box, so the two are converted by index;
// the order and the rows must stay in step.
const QList<int> FontDialog::kWeights{100, 200, 300, 400, 500, 600, 700, 800, 900};

namespace {

QLabel* keyedLabel(const char* key, QWidget* parent) {
    auto* l = new QLabel(Localizer::Instance()[key], parent);
    return l;
}

}  // namespace

FontDialog::FontDialog(const QString& fontFamily, double fontSize, int fontWeight, bool isItalic, bool isUnderline,
                       const QString& shortName, const QString& sampleStr, QWidget* parent)
    : QDialog(parent), _FontFamily(fontFamily), _FontSize(fontSize), _FontWeight(fontWeight), IsItalic(isItalic),
      IsUnderline(isUnderline), SampleStr(sampleStr) {
    setObjectName(QStringLiteral("FontDialog"));
    // Without a system frame there is no native title bar, so closing and dragging come from the
    // callbacks given to the frame below.
    setWindowFlags(Qt::Dialog | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint);
    setWindowTitle(Localizer::Instance()["Title_FontDialog"]);
    m_frame = new tv::DialogFrame(this, QChar(tv::GlyphGear), [this] { CloseButton_Click(); },
                                  [this](QMouseEvent* e) { TitleBar_PointerPressed(e); });
    setFixedSize(320, 380);

    QWidget* content = m_frame->content();
    auto* grid = new QVBoxLayout(content);
    grid->setContentsMargins(10, 10, 10, 10);
    grid->setSpacing(0);

    // Adds one label and control line; the fixed control width and the stretch before it keep the
    // right-hand controls aligned whatever the length of the translated label.
    auto row = [&](const char* key, QWidget* control) {
        auto* h = new QHBoxLayout;
        h->setContentsMargins(0, 0, 0, 5);
        h->addWidget(keyedLabel(key, content), 0, Qt::AlignVCenter);
        h->addStretch(1);
        control->setFixedWidth(255);
        h->addWidget(control);
        grid->addLayout(h);
    };
    FontComboBox = new QComboBox(content);
    FontComboBox->setObjectName(QStringLiteral("FontComboBox"));
    row("Font_FontDialog", FontComboBox);
    SizeBox = new QDoubleSpinBox(content);
    SizeBox->setObjectName(QStringLiteral("SizeBox"));
    // Whole sizes only: the box rounds any fraction it is given.
    SizeBox->setDecimals(0);
    SizeBox->setSingleStep(1);
    SizeBox->setMinimum(tv::kMinClockFontSize);
    SizeBox->setMaximum(tv::kMaxClockFontSize);  // above it the clock cannot draw the time
    SizeBox->setCorrectionMode(QAbstractSpinBox::CorrectToNearestValue);  // below 8 becomes 8
    row("Size_FontDialog", SizeBox);
    WeightComboBox = new QComboBox(content);
    WeightComboBox->setObjectName(QStringLiteral("WeightComboBox"));
    row("Weight_FontDialog", WeightComboBox);

    auto* style = new QHBoxLayout;
    style->setSpacing(10);
    style->addWidget(keyedLabel("Style_FontDialog", content), 0, Qt::AlignVCenter);
    ItalicCheck = new QCheckBox(Localizer::Instance()["Italic_FontDialog"], content);
    ItalicCheck->setObjectName(QStringLiteral("ItalicCheck"));
    style->addWidget(ItalicCheck);
    Underline = new QCheckBox(Localizer::Instance()["Underline_FontDialog"], content);
    Underline->setObjectName(QStringLiteral("Underline"));
    style->addWidget(Underline);
    style->addStretch(1);
    grid->addLayout(style);

    auto* previewFrame = new QFrame(content);
    previewFrame->setObjectName(QStringLiteral("PreviewFrame"));
    // The selector names this one object, so the border does not spread to the label inside, which
    // is a QFrame too.
    previewFrame->setStyleSheet(QStringLiteral("#PreviewFrame { border: 1px solid #808080; border-radius: 4px; }"));
    auto* previewLayout = new QVBoxLayout(previewFrame);
    previewLayout->setContentsMargins(10, 10, 10, 10);
    PreviewBlock = new QLabel(previewFrame);
    PreviewBlock->setObjectName(QStringLiteral("PreviewBlock"));
    PreviewBlock->setAlignment(Qt::AlignCenter);
    // Sample text that looks like markup is shown literally.
    PreviewBlock->setTextFormat(Qt::PlainText);
    // a large size is clipped by the frame instead of growing the fixed-size window
    PreviewBlock->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Ignored);
    previewLayout->addWidget(PreviewBlock);
    grid->addSpacing(5);
    // The stretch factor gives the preview all the height the other rows leave.
    grid->addWidget(previewFrame, 1);

    auto* buttons = new QHBoxLayout;
    buttons->setContentsMargins(0, 10, 0, 0);
    buttons->setSpacing(10);
    buttons->addStretch(1);
    CancelButton = new QPushButton(Localizer::Instance()["Cancel_FontDialog"], content);
    CancelButton->setObjectName(QStringLiteral("CancelButton"));
    CancelButton->setFixedWidth(80);
    // In a QDialog push buttons are auto-default, so Enter pressed in the size box could otherwise
    // trigger one and close the dialog.
    CancelButton->setAutoDefault(false);
    buttons->addWidget(CancelButton);
    OkButton = new QPushButton(Localizer::Instance()["OK_FontDialog"], content);
    OkButton->setObjectName(QStringLiteral("OkButton"));
    OkButton->setFixedWidth(80);
    OkButton->setAutoDefault(false);
    buttons->addWidget(OkButton);
    grid->addLayout(buttons);

    // The weight rows must exist before bindControls() selects one, and the preview connections
    // are made before the values are loaded so that loading already updates the sample.
    InitializeControls();
    SubscribeEvents();
    setWindowTitle(windowTitle() + QLatin1Char('(') + shortName + QLatin1Char(')'));
    bindControls();
}

// Sorting comes before the duplicates are dropped, and the set only remembers names already taken,
// so the result keeps the sorted order. Names are compared exactly, including case.
QStringList FontDialog::FontList() {
    QStringList families = QFontDatabase::families();
    tv::setwnd::sortByCulture(families);
    QStringList names;
    QSet<QString> seen;
    for (const QString& f : families) {
        if (seen.contains(f)) continue;
        seen.insert(f);
        names << f;
    }
    return names;
}

// Appends the weights to the box, so it is meant to run once: a second call would add the nine
// rows again.
void FontDialog::InitializeControls() {
    for (int w : kWeights) WeightComboBox->addItem(QString::number(w));
    // 400 is found at index 3 and selects the fourth row; 450 is not found, gives -1 and falls
    // back to row 0.
    const qsizetype at = kWeights.indexOf(_FontWeight);
    WeightComboBox->setCurrentIndex(at >= 0 ? static_cast<int>(at) : 0);
    UpdatePreview();
}

// The write-back connections come last on purpose. Adding items to an empty combo box selects row
// 0 and signals it, which would replace the passed family with the first installed one if the
// handler were already connected.
void FontDialog::bindControls() {
    // the controls show the values...
    FontComboBox->addItems(FontList());
    // A family that is not installed gives -1, which clears the selection instead of leaving the
    // first family showing.
    FontComboBox->setCurrentIndex(FontComboBox->findText(_FontFamily, Qt::MatchExactly));
    SizeBox->setValue(_FontSize);
    _FontSize = SizeBox->value();  // a size out of the box's range shows, and is, its nearest bound
    const qsizetype at = kWeights.indexOf(_FontWeight);
    WeightComboBox->setCurrentIndex(at >= 0 ? static_cast<int>(at) : 0);
    // The index is valid here because InitializeControls() has filled the box and the line above
    // selected a row; with an empty box it would be -1.
    _FontWeight = kWeights.at(WeightComboBox->currentIndex());  // an unlisted weight shows, and is, 100
    ItalicCheck->setChecked(IsItalic);
    Underline->setChecked(IsUnderline);
    PreviewBlock->setText(SampleStr);
    // Needed even though the loading above sends signals: setChecked() emits toggled but not
    // clicked, and the preview listens to clicked for the two check boxes.
    UpdatePreview();

    // ...and from now on write back what the user changes; an unlisted family stays the one
    // passed in until another is picked
    connect(FontComboBox, &QComboBox::currentIndexChanged, this, [this](int i) {
        // A cleared selection reports -1 and must not empty the stored family.
        if (i >= 0) _FontFamily = FontComboBox->itemText(i);
    });
    connect(SizeBox, &QDoubleSpinBox::valueChanged, this, [this](double v) { _FontSize = v; });
    connect(WeightComboBox, &QComboBox::currentIndexChanged, this, [this](int i) {
        if (i >= 0 && i < kWeights.size()) _FontWeight = kWeights.at(i);
    });
    connect(ItalicCheck, &QCheckBox::toggled, this, [this](bool on) { IsItalic = on; });
    connect(Underline, &QCheckBox::toggled, this, [this](bool on) { IsUnderline = on; });
}

// Slots run in the order they were connected, so for the combo boxes and the size box the preview
// runs before the field is written. UpdatePreview() must therefore read the controls, not the
// fields.
void FontDialog::SubscribeEvents() {
    connect(FontComboBox, &QComboBox::currentIndexChanged, this, &FontDialog::UpdatePreview);
    connect(SizeBox, &QDoubleSpinBox::valueChanged, this, &FontDialog::UpdatePreview);
    connect(WeightComboBox, &QComboBox::currentIndexChanged, this, &FontDialog::UpdatePreview);
    connect(ItalicCheck, &QCheckBox::clicked, this, &FontDialog::UpdatePreview);
    connect(Underline, &QCheckBox::clicked, this, &FontDialog::UpdatePreview);
    connect(OkButton, &QPushButton::clicked, this, [this] { finish(QStringLiteral("OK")); });
    connect(CancelButton, &QPushButton::clicked, this, [this] { finish(QStringLiteral("Cancel")); });
}

void FontDialog::UpdatePreview() {
    // Starts from the label's present font, so whatever is not set below, such as the family when
    // none is selected, stays as it was.
    QFont f = PreviewBlock->font();
    if (FontComboBox->currentIndex() >= 0 && !FontComboBox->currentText().isEmpty()) f.setFamilies({FontComboBox->currentText()});
    // The size is in pixels, and QFont accepts only pixel sizes above zero, hence the lower limit
    // of 1.
    if (!SizeBox->text().isEmpty()) f.setPixelSize(std::max(1, qRound(SizeBox->value())));
    f.setItalic(ItalicCheck->isChecked());
    f.setUnderline(Underline->isChecked());
    const int at = WeightComboBox->currentIndex();
    // The listed numbers are already on QFont's 100 to 900 scale, so 700 becomes bold without a
    // lookup.
    if (at >= 0 && at < kWeights.size()) f.setWeight(static_cast<QFont::Weight>(kWeights.at(at)));
    PreviewBlock->setFont(f);
}

// Rebuilding the sample on each show also picks up check boxes changed by code while the dialog
// was hidden, since those changes send no clicked signal.
void FontDialog::showEvent(QShowEvent* e) {
    QDialog::showEvent(e);
    UpdatePreview();
}

std::optional<QString> FontDialog::showModal() {
    // Cleared first so that a dialog left in another way, such as with Escape, which rejects
    // without passing through finish(), gives none and not the result of an earlier showing.
    m_result.reset();
    exec();
    return m_result;
}

// The result is stored before accept() or reject(), because these end the exec() that showModal()
// is waiting in. An empty optional never equals "OK", so the frame's close button takes the reject
// path like Cancel but leaves no text.
void FontDialog::finish(const std::optional<QString>& result) {
    m_result = result;
    if (result == QStringLiteral("OK")) accept();
    else reject();
}

void FontDialog::CloseButton_Click() { finish(std::nullopt); }

void FontDialog::TitleBar_PointerPressed(QMouseEvent* e) { tv::beginMoveDrag(this, e, tv::DragVariant::Common); }
