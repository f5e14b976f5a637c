/*
 * Builds a frameless window in its constructor: layout first, then region image and links, title,
 * icon strip, and at the end size and position. Live instances are held in the static set behind
 * openAbouts(), entered by the constructor and left by the destructor. changeEvent reads that set
 * to decide whether a lost activation is asked back. The region and the product version come from
 * commonFuns, and the version passes through aboutVersionText before it reaches the title.
 */
#include "dialogs/About.h"

#include "base/CommonFuns.h"
#include "base/Localizer.h"
#include "controls/DialogFrame.h"
#include "controls/IconScroller.h"

#include <QEvent>
#include <QFrame>
#include <QGridLayout>
#include <QGuiApplication>
#include <QIcon>
#include <QLabel>
#include <QPushButton>
#include <QRegularExpression>
#include <QScreen>
#include <QSet>
#include <QTimer>
#include <QVBoxLayout>
#include <QWindow>

#include <stdexcept>

// The contact addresses come from the build (TARNVEL_*_ADDRESS*, see tarnvel/app/CMakeLists.txt).

namespace {

// An entry lasts until destruction, not until closing, because the destructor is what removes it.
// A closed window that still awaits its deferred deletion therefore counts as open in changeEvent.
QSet<About*>& openAbouts() {
    static QSet<About*> set;
    return set;
}

struct Program {
    const char* file;
    const char* description;
};
// Fixed texts, not translated.
constexpr Program kPrograms[] = {
    {"PowerPoint.png", "Microsoft PowerPoint\n*.ppt,*.pptx"},
    {"wps.png", "KingSoft WPS\n*.ppt,*.pptx"},
    {"Keynote.png", "MacOS Keynote\n *.key"},
    {"Preview.png", "MacOS Preview\n All Support Files"},
    {"LibreOffice.png", "LibreOffice\n *.ppt,*.pptx"},
    {"Chrome.png", "Google Chrome\n *.pdf"},
    {"Safari.png", "MacOS Safari\n *.pdf"},
    {"Slides.png", "Google Slides Online\nRunning in browser"},
    {"Pdf.png", "Other PDF Apps.\nPlease Test It."},
};

QLabel* link(QWidget* parent, const char* name) {
    auto* l = new QLabel(parent);
    l->setObjectName(QString::fromLatin1(name));
    l->setTextFormat(Qt::RichText);
    l->setOpenExternalLinks(true);  // the system's handler: the browser, the mail program
    l->setContentsMargins(2, 0, 2, 0);
    return l;
}

// Both parts are escaped because the label parses the result as HTML. The two-argument arg() fills
// both places in one pass, so a percent code inside the target is not taken for a placeholder.
QString anchor(const QString& target, const QString& text) {
    return QStringLiteral("<a href=\"%1\">%2</a>").arg(target.toHtmlEscaped(), text.toHtmlEscaped());
}

QFrame* separator(QWidget* parent) {
    auto* line = new QFrame(parent);
    line->setFixedHeight(1);
    line->setStyleSheet(QStringLiteral("background: #D3D3D3; margin: 0px;"));
    return line;
}

}  // namespace

namespace tv {

QString aboutVersionText(const QString& productVersion) {
    static const QRegularExpression notVersion(QStringLiteral("[^0-9.]"));
    static const QRegularExpression valid(QStringLiteral("^\\d+(\\.\\d+){1,3}$"));
    QString v = productVersion.trimmed();
    v.remove(notVersion);
    return valid.match(v).hasMatch() ? v : QStringLiteral("0.0.0.0");
}

}  // namespace tv

About::About() {
    // close() also schedules the deletion, so an instance must be created with new and not be used
    // after it was closed.
    setAttribute(Qt::WA_DeleteOnClose, true);
    setWindowFlags(Qt::Window | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint);
    setWindowIcon(QIcon(QStringLiteral(":/Assets/Tarnvel.ico")));
    // The frame has to exist before the rest of the layout, because the widgets below take its
    // content() as their parent.
    m_frame = new tv::DialogFrame(this, QChar(tv::GlyphInfo), [this] { CloseButton_Click(); },
                                  [this](QMouseEvent* e) { TitleBar_PointerPressed(e); });
    auto* grid = new QGridLayout(m_frame->content());
    grid->setContentsMargins(10, 10, 10, 5);
    grid->setColumnMinimumWidth(0, 100);

    auto* imageBox = new QVBoxLayout;
    imageBox->setContentsMargins(25, 5, 35, 5);
    aboutImage = new QLabel(m_frame->content());
    aboutImage->setObjectName(QStringLiteral("aboutImage"));
    aboutImage->setFixedSize(100, 100);
    aboutImage->setScaledContents(true);
    imageBox->addWidget(aboutImage);
    grid->addLayout(imageBox, 0, 0);

    auto* description = new QLabel(m_frame->content());
    description->setWordWrap(true);
    tv::bindText(description, "text", QStringLiteral("AppDescription_AboutStr"));
    auto* descBox = new QVBoxLayout;
    descBox->setContentsMargins(10, 0, 0, 0);
    descBox->setSpacing(5);
    descBox->addWidget(description, 0, Qt::AlignVCenter);
    grid->addLayout(descBox, 0, 1);

    auto* middle = new QVBoxLayout;
    middle->setContentsMargins(10, 0, 0, 0);
    middle->setSpacing(5);
    middle->addWidget(separator(m_frame->content()));
    auto* heading = new QLabel(m_frame->content());
    tv::bindText(heading, "text", QStringLiteral("SupportedSoftware_AboutStr"));
    middle->addWidget(heading);
    iconScroller = new IconScroller(m_frame->content());
    iconScroller->setObjectName(QStringLiteral("iconScroller"));
    iconScroller->setFixedHeight(60);
    middle->addWidget(iconScroller);
    middle->addWidget(separator(m_frame->content()));
    grid->addLayout(middle, 1, 0, 1, 2);

    auto* bottom = new QGridLayout;
    auto* links = new QVBoxLayout;
    links->setContentsMargins(0, 10, 0, 0);
    webURL = link(m_frame->content(), "webURL");
    emailURL = link(m_frame->content(), "emailURL");
    links->addWidget(webURL, 0, Qt::AlignLeft | Qt::AlignVCenter);
    links->addWidget(emailURL, 0, Qt::AlignLeft | Qt::AlignVCenter);
    bottom->addLayout(links, 0, 0);
    auto* close = new QPushButton(m_frame->content());
    close->setObjectName(QStringLiteral("CloseButton"));
    close->setFixedWidth(80);
    tv::bindText(close, "text", QStringLiteral("Close_AboutStr"));
    connect(close, &QPushButton::clicked, this, &About::CloseButton_Click);
    bottom->addWidget(close, 0, 1, Qt::AlignRight | Qt::AlignBottom);
    bottom->setColumnMinimumWidth(1, 90);
    grid->addLayout(bottom, 2, 0, 1, 2);

    // Needs the three labels created above. The next call overwrites the same image and links, so
    // the detected region decides what is shown.
    applyRegion(true);  // the view's own values
    applyRegion(commonFuns::IsMainlandChina());
    setWindowTitle(QStringLiteral("About Tarnvel V") + tv::aboutVersionText(commonFuns::getPVer()));
    openAbouts().insert(this);
    fillPrograms();

    // The width is fixed before adjustSize() so that the height is worked out for the word-wrapped
    // description at 400 pixels. Centring comes last because it needs the final size: on a
    // 1920x1040 area at the origin, a 400x300 window goes to (959-199, 519-149) = (760, 370).
    setFixedWidth(400);
    adjustSize();
    if (QScreen* s = QGuiApplication::primaryScreen()) move(s->availableGeometry().center() - rect().center());
}

About::~About() { openAbouts().remove(this); }

// Rewrites the image and both links completely, so it can be called again to switch the region.
// The visible link text repeats the address, and only the mail target gets the mailto: prefix.
void About::applyRegion(bool mainlandChina) {
    const QString web = QString::fromUtf8(mainlandChina ? TARNVEL_WEB_ADDRESS_CN : TARNVEL_WEB_ADDRESS);
    const QString mail = QString::fromUtf8(mainlandChina ? TARNVEL_EMAIL_ADDRESS_CN : TARNVEL_EMAIL_ADDRESS);
    aboutImage->setPixmap(QPixmap(mainlandChina ? QStringLiteral(":/Assets/gzh.png") : QStringLiteral(":/Assets/log.png")));
    webURL->setText(anchor(web, QStringLiteral("Web: ") + web));
    emailURL->setText(anchor(QStringLiteral("mailto:") + mail,
                             (mainlandChina ? QStringLiteral("Email: ") : QStringLiteral("Email:")) + mail));
}

void About::fillPrograms(const QString& iconFolder) {
    if (!iconScroller) return;
    try {
        for (const Program& p : kPrograms) {
            // The two parts are joined without a separator, so iconFolder must end with a slash.
            // If the third file is missing, the strip keeps the first two programs and the later
            // ones are not tried. Nothing is cleared beforehand, so a second call adds to what is
            // there.
            const QString asset = iconFolder + QString::fromLatin1(p.file);
            QImage image(asset);
            if (image.isNull()) throw std::runtime_error("missing icon " + asset.toStdString());
            iconScroller->Items().Add(IconItem{image, QString::fromUtf8(p.description)});
        }
    } catch (const std::exception&) {
        // The entries so far stay; the window opens all the same.
    }
}

void About::changeEvent(QEvent* e) {
    QWidget::changeEvent(e);
    if (e->type() != QEvent::ActivationChange || isActiveWindow() || !isVisible()) return;
    // Taken back only while this is the one about window: two would take it from each other.
    if (openAbouts().size() > 1) return;
    // The request waits for the next pass of the event loop, when the current activation change
    // has been handled. The state is tested again because the window may have been hidden or
    // become active meanwhile, and the timer is dropped if the window is destroyed first.
    QTimer::singleShot(0, this, [this] {
        if (isVisible() && !isActiveWindow() && windowHandle()) {
            raise();
            windowHandle()->requestActivate();
        }
    });
}

void About::CloseButton_Click() { close(); }

void About::TitleBar_PointerPressed(QMouseEvent* e) { tv::beginMoveDrag(this, e, tv::DragVariant::Common); }
