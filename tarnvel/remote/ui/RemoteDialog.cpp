/*
 * Shows a frameless window that sets the remote server's port and address, starts and stops the
 * server, and offers its link as text, QR code and clipboard copy. The running Config holds the
 * port and address; edits are written there, and OnPropertyChanged then emits the named notice and
 * has syncView copy the value into its widget. While code fills the widgets, m_syncing is set, so
 * their change signals are not taken for user input. Server calls go through m_access, and their
 * results come back as continuations bound to the dialog. OnClosed ends the subscriptions and
 * releases the shared pointer.
 */
#include "remote/ui/RemoteDialog.h"

#include "remote/QrCode.h"
#include "remote/WebServer.h"
#include "timing/MissionCenter.h"
#include "controls/DialogFrame.h"
#include "controls/MessageBox.h"
#include "controls/NumberUD.h"
#include "settings/AppConfigManager.h"
#include "settings/Config.h"
#include "base/CommonFuns.h"
#include "base/FireAndForget.h"
#include "base/Localizer.h"
#include "base/Log.h"
#include "base/Ui.h"

#include <QCheckBox>
#include <QClipboard>
#include <QCloseEvent>
#include <QComboBox>
#include <QGridLayout>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPixmap>
#include <QPushButton>
#include <QScreen>
#include <QVBoxLayout>

#include <algorithm>

namespace {

// The two bounds are the dynamic port range, which is kept free of registered services. They limit
// the port box, and setNetPort and RunServer_Click clamp to them again.
constexpr int kPortMin = 49152;
constexpr int kPortMax = 65535;
// Both callers of allowFirewall pass this same name, so starting the server and the Open Port
// button refer to one rule.
const QString kRuleName = QStringLiteral("Tarnvel");

// The dialog constructed last. As a QPointer it turns null by itself when the dialog is deleted,
// so the static methods can test it at any time.
QPointer<RemoteDialog> g_current;

// Fetched anew on each use: the dialog keeps no setting of its own, only the address and port last
// written to config.js.
Config& cfg() { return AppConfigManager::RunConfig(); }

QLabel* wrappedText(QWidget* parent, const QString& key) {
    auto* label = new QLabel(parent);
    label->setWordWrap(true);
    tv::bindText(label, key, [label](const QString& t) { label->setText(t); });
    return label;
}

}  // namespace

// m_access has to be in place before InitializeComponent, which already asks it for addresses and
// the link. Subscribing comes after the build, so a setting changed while the widgets are first
// filled does not come back here as a notice.
RemoteDialog::RemoteDialog(RemoteServerAccess access) : QWidget(nullptr), m_access(std::move(access)) {
    InitializeComponent();
    // The server's state is raised on the thread that changed it; the queued connection
    // brings it to the UI thread (a direct call when it already runs there).
    m_subscriptions << connect(WebServer::events(), &WebServerEvents::ServerStateChanged, this,
                               &RemoteDialog::serverStateChanged);
    m_subscriptions << connect(&cfg(), &Config::PropertyChanged, this, &RemoteDialog::config_PropertyChanged);
    g_current = this;
}

RemoteDialog::~RemoteDialog() {
    // Covers a dialog deleted without an accepted close; after a normal close the work is already
    // done.
    if (!m_closed) OnClosed();
}

RemoteDialog* RemoteDialog::Current() { return g_current.data(); }

RemoteDialog* RemoteDialog::ShowShared() {
    RemoteDialog* d = g_current.data();
    // A dialog that is closed but not yet deleted counts as gone, so a fresh one is built.
    // WA_DeleteOnClose makes the new dialog own itself; the returned pointer is valid only until
    // it closes.
    if (!d || d->m_closed) {
        d = new RemoteDialog;
        d->setAttribute(Qt::WA_DeleteOnClose);
    }
    d->show();
    d->raise();
    d->activateWindow();
    return d;
}

void RemoteDialog::installCloseHook() { MissionCenter::setRemoteDialogCloser(&RemoteDialog::CloseIfVisible); }

void RemoteDialog::CloseIfVisible() {
    RemoteDialog* d = g_current.data();
    // A dialog hidden for a capture is not visible but still open. Without the second test it
    // would survive this call and reappear when the capture ends.
    if (d && (d->isVisible() || d->m_hiddenForCapture)) d->close();
}

// Hides the open dialog and returns the function that brings it back. With nothing to hide the
// returned function is empty, so the caller must test it before calling. The dialog may be closed
// or deleted in between; the returned function then shows nothing.
std::function<void()> RemoteDialog::HideForCapture() {
    QPointer<RemoteDialog> d = g_current.data();
    if (!d || d->m_closed || !d->isVisible()) return {};
    d->m_hiddenForCapture = true;
    d->hide();
    return [d] {
        if (!d) return;
        d->m_hiddenForCapture = false;
        if (d->m_closed) return;
        // show() runs showEvent again, which would centre the window; the flag keeps it where the
        // user had moved it. OnOpened still runs, so the server state and addresses are read
        // afresh after each capture.
        d->m_keepPlace = true;
        d->show();
        d->m_keepPlace = false;
    };
}

// ---- View ----

void RemoteDialog::InitializeComponent() {
    setObjectName(QStringLiteral("RemoteDialog"));
    setWindowFlags(Qt::Window | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint);
    tv::bindText(this, "windowTitle", QStringLiteral("Title_RemoteDialog"));
    m_frame = new tv::DialogFrame(this, QChar(tv::GlyphGear), [this] { CloseButton_Click(); },
                                  [this](QMouseEvent* e) { TitleBar_PointerPressed(e); });
    setFixedWidth(370);

    QWidget* c = m_frame->content();
    auto* grid = new QVBoxLayout(c);
    grid->setContentsMargins(10, 10, 10, 10);
    grid->setSpacing(8);

    // 1. the network hint
    grid->addWidget(wrappedText(c, QStringLiteral("Instruction1_RemoteDialog")));

    // 2. the service: port, Open Port, start/stop
    auto* service = new QVBoxLayout;
    service->setSpacing(4);
    service->addWidget(wrappedText(c, QStringLiteral("RemoteService_RemoteDialog")));
    auto* portRow = new QHBoxLayout;
    auto* portLabel = new QLabel(c);
    tv::bindText(portLabel, "text", QStringLiteral("NetworkPort_RemoteDialog"));
    portRow->addWidget(portLabel);
    NetPortSet = new NumberUD(c);
    NetPortSet->setObjectName(QStringLiteral("NetPortSet"));
    NetPortSet->setMinimum(kPortMin);
    NetPortSet->setMaxmum(kPortMax);
    NetPortSet->setIncrement(1);
    NetPortSet->setFixedWidth(90);
    portRow->addWidget(NetPortSet);
    OpenPortButton = new QPushButton(c);
    OpenPortButton->setObjectName(QStringLiteral("OpenPortButton"));
    tv::bindText(OpenPortButton, "text", QStringLiteral("OpenPort_RemoteDialogStr"));
    portRow->addWidget(OpenPortButton);
    RunServerButton = new QPushButton(c);
    RunServerButton->setObjectName(QStringLiteral("RunServerButton"));
    portRow->addWidget(RunServerButton, 1);
    service->addLayout(portRow);
    grid->addLayout(service);

    // 3. the address: QR code beside the network column, the link below
    grid->addWidget(wrappedText(c, QStringLiteral("Instruction2_RemoteDialog")));
    auto* qrRow = new QHBoxLayout;
    QRImage = new QLabel(c);
    QRImage->setObjectName(QStringLiteral("QRImage"));
    QRImage->setFixedSize(160, 160);
    QRImage->setScaledContents(false);
    QRImage->setAlignment(Qt::AlignCenter);
    qrRow->addWidget(QRImage, 0, Qt::AlignTop);
    auto* column = new QVBoxLayout;
    column->setSpacing(6);
    auto* switchRow = new QHBoxLayout;
    auto* switchLabel = new QLabel(c);
    tv::bindText(switchLabel, "text", QStringLiteral("SwitchNetwork_RemoteDialog"));
    switchRow->addWidget(switchLabel);
    switchRow->addStretch(1);
    RefreshButton = new QPushButton(c);
    RefreshButton->setObjectName(QStringLiteral("RefreshButton"));
    RefreshButton->setFixedHeight(25);
    tv::bindText(RefreshButton, "text", QStringLiteral("RefreshNetwork_RemoteDialog"));
    switchRow->addWidget(RefreshButton);
    column->addLayout(switchRow);
    NetSelector = new QComboBox(c);
    NetSelector->setObjectName(QStringLiteral("NetSelector"));
    column->addWidget(NetSelector);
    VirtualNetCheck = new QCheckBox(c);
    VirtualNetCheck->setObjectName(QStringLiteral("VirtualNetCheck"));
    tv::bindText(VirtualNetCheck, "text", QStringLiteral("IncludeVirtualNetwork_RemoteDialog"));
    column->addWidget(VirtualNetCheck);
    CopyButton = new QPushButton(c);
    CopyButton->setObjectName(QStringLiteral("CopyButton"));
    tv::bindText(CopyButton, "text", QStringLiteral("CopyToClipboard_RemoteDialog"));
    column->addWidget(CopyButton);
    column->addStretch(1);
    qrRow->addLayout(column, 1);
    grid->addLayout(qrRow);
    WebLinkBox = new QLineEdit(c);
    WebLinkBox->setObjectName(QStringLiteral("WebLinkBox"));
    WebLinkBox->setReadOnly(true);
    grid->addWidget(WebLinkBox);

    // 4. Close, at the right
    auto* closeRow = new QHBoxLayout;
    closeRow->addStretch(1);
    CloseDialogButton = new QPushButton(c);
    CloseDialogButton->setObjectName(QStringLiteral("CloseDialogButton"));
    tv::bindText(CloseDialogButton, "text", QStringLiteral("Close_RemoteDialog"));
    closeRow->addWidget(CloseDialogButton);
    grid->addLayout(closeRow);

    // The value handlers below act only on the user's changes: with m_syncing set, the signal
    // comes from syncView or fillAddressBox, and writing it back would start another round of
    // notices.
    connect(NetPortSet, &NumberUD::ValueChanged, this, [this](int v) {
        if (!m_syncing) setNetPort(QString::number(v));
    });
    // Clearing the box or selecting index -1 gives an empty text, which is not a choice of
    // address.
    connect(NetSelector, &QComboBox::currentTextChanged, this, [this](const QString& text) {
        if (!m_syncing && !text.isEmpty()) Net_SelectedChanged(text);
    });
    connect(VirtualNetCheck, &QCheckBox::toggled, this, [this](bool on) {
        if (!m_syncing) setUseVitualNet(on);
    });
    connect(RefreshButton, &QPushButton::clicked, this, &RemoteDialog::Net_Refresh);
    connect(CopyButton, &QPushButton::clicked, this, &RemoteDialog::ToClipboard_Click);
    connect(RunServerButton, &QPushButton::clicked, this, &RemoteDialog::RunServer_Click);
    connect(OpenPortButton, &QPushButton::clicked, this, &RemoteDialog::OpenPort_Click);
    connect(CloseDialogButton, &QPushButton::clicked, this, &RemoteDialog::CloseButton_Click);
    // The bound key only serves as a trigger here. The button's text depends on whether the server
    // runs, so the delivered text is ignored and ServerOperaText picks the right one.
    tv::bindText(this, QStringLiteral("startService_RemoteDialogStr"), [this](const QString&) { syncView(QStringLiteral("ServerOperaText")); });

    // The first fill, once all widgets exist. The addresses come before the link because filling
    // the box may replace the stored address, from which the link is built.
    for (const char* name : {"NetPort", "UseVitualNet", "isServerRunning", "ServerStateColor"}) syncView(QString::fromLatin1(name));
    fillAddressBox();
    syncView(QStringLiteral("WebLink"));
    adjustSize();
}

// Copies the property called name into its widget. Names without a widget change nothing, so any
// notice may be passed in.
void RemoteDialog::syncView(const QString& name) {
    if (!NetPortSet) return;
    // The earlier value is put back at the end instead of false, so a call nested in another
    // update does not lift the outer guard too soon.
    const bool was = m_syncing;
    m_syncing = true;
    if (name == QLatin1String("IPs")) {
        // The guard is restored before the call because fillAddressBox uses it to decide whether
        // it may store a replacement address; left set, the replacement would never be stored.
        m_syncing = was;
        fillAddressBox();
        return;
    }
    if (name == QLatin1String("NetIP")) {
        const QString ip = NetIP();
        // An address that is not in the list gives -1, which leaves the box without a selection.
        const int i = NetSelector->findText(ip);
        if (i != NetSelector->currentIndex()) NetSelector->setCurrentIndex(i);
    } else if (name == QLatin1String("NetPort")) {
        NetPortSet->setValue(cfg().NetPort());
    } else if (name == QLatin1String("UseVitualNet")) {
        VirtualNetCheck->setChecked(cfg().UseVitualNet());
    } else if (name == QLatin1String("WebLink")) {
        WebLinkBox->setText(WebLink());
    } else if (name == QLatin1String("ServerOperaText") || name == QLatin1String("isServerRunning")) {
        RunServerButton->setText(ServerOperaText());
    }
    // A separate test, not another else branch: "isServerRunning" has to update both the text
    // above and the colour here.
    if (name == QLatin1String("ServerStateColor") || name == QLatin1String("isServerRunning")) {
        RunServerButton->setStyleSheet(QStringLiteral("QPushButton { background-color: %1; }").arg(ServerStateColor()));
    }
    m_syncing = was;
}

// Rebuilds the address list. Clearing and adding items would make the box select entries by
// itself, so the guard is held until the wanted address is selected.
void RemoteDialog::fillAddressBox() {
    const QStringList ips = IPs();
    const QString ip = NetIP();
    {
        const bool was = m_syncing;
        m_syncing = true;
        NetSelector->clear();
        NetSelector->addItems(ips);
        NetSelector->setCurrentIndex(NetSelector->findText(ip));
        m_syncing = was;
    }
    // The box now shows the first address in place of a stored one that is gone: the
    // selection takes it over, as a choice of the user would.
    if (!m_syncing && !ip.isEmpty() && ip != cfg().NetIP()) Net_SelectedChanged(ip);
}

// ---- Properties ----

void RemoteDialog::OnPropertyChanged(const QString& name) {
    emit PropertyChanged(name);
    syncView(name);
}

// The setting picks the list, so a change of UseVitualNet must be stored before this runs.
void RemoteDialog::refreshCachedIPs() {
    m_ips = cfg().UseVitualNet() ? m_access.allAddresses() : m_access.physicalAddresses();
}

// Returns the addresses without blocking. While an enumeration is still running the result is an
// empty list, and one continuation is armed that raises "IPs" when it finishes; the flag keeps
// repeated calls from adding more.
QStringList RemoteDialog::IPs() {
    QFuture<bool> ready = m_access.addressesReady();
    if (ready.isFinished()) {
        refreshCachedIPs();
        return m_ips;
    }
    if (!m_waitingForAddresses) {
        m_waitingForAddresses = true;
        ready.then(this, [this](bool) {
            // Cleared before the notice, since the notice calls IPs() again and must be able to
            // arm a new wait if another enumeration has started meanwhile.
            m_waitingForAddresses = false;
            refreshCachedIPs();
            OnPropertyChanged(QStringLiteral("IPs"));
        });
    }
    return {};
}

// Gives the stored address while the current list contains it, otherwise the first one listed. The
// fallback is not stored here; fillAddressBox and setUseVitualNet do that.
QString RemoteDialog::NetIP() {
    const QStringList ips = IPs();
    const QString ip = cfg().NetIP();
    if (!ip.isEmpty() && ips.contains(ip)) return ip;
    return ips.isEmpty() ? QString(QLatin1String("")) : ips.first();
}

void RemoteDialog::setNetIP(const QString& value) {
    if (value.isNull()) return;
    if (value == cfg().NetIP()) return;
    cfg().setNetIP(value);
    updateQR();
    raiseWebLink();
}

QString RemoteDialog::NetPort() const { return QString::number(cfg().NetPort()); }

// Text that is not a whole number is ignored, and a number out of range moves to the nearest
// bound: 80 becomes 49152 and 70000 becomes 65535. An unchanged port returns early, which also
// ends a round of notices.
void RemoteDialog::setNetPort(const QString& text) {
    bool ok = false;
    const int parsed = text.trimmed().toInt(&ok);
    if (!ok) return;
    const int port = std::clamp(parsed, kPortMin, kPortMax);
    if (port == cfg().NetPort()) return;
    cfg().setNetPort(port);
    updateQR();
    OnPropertyChanged(QStringLiteral("NetPort"));
    raiseWebLink();
}

bool RemoteDialog::UseVitualNet() const { return cfg().UseVitualNet(); }

void RemoteDialog::setUseVitualNet(bool value) {
    // Stored first, because the refresh set off by the next notice reads this setting to choose
    // between the two lists.
    cfg().setUseVitualNet(value);
    OnPropertyChanged(QStringLiteral("IPs"));
    const QStringList ips = IPs();
    if (!ips.isEmpty()) {
        const QString ip = cfg().NetIP();
        // Switching virtual networks off can remove the stored address from the list; the first
        // remaining one then takes its place.
        if (ip.isEmpty() || !ips.contains(ip)) {
            cfg().setNetIP(ips.first());
            OnPropertyChanged(QStringLiteral("NetIP"));
        }
    }
    updateQR();
    if (ips.isEmpty()) {
        cfg().setNetIP(QLatin1String(""));
        OnPropertyChanged(QStringLiteral("NetIP"));
    }
    raiseWebLink();
}

QString RemoteDialog::WebLink() { return m_access.webLink(NetIP(), cfg().NetPort()); }

void RemoteDialog::setWebLink(const QString& value) {
    // The page learns the address and port from config.js; the key stays out of it. One
    // change reaches here along several notices: the file is written once per new link.
    if (value.isEmpty()) return;
    // value only has to be non-empty. What is written comes from the current address and port, so
    // callers may pass the link with or without the key.
    const QString ip = NetIP();
    const int port = cfg().NetPort();
    // m_wroteNetCfg tells a first call from a repeated one; without it, initial field values that
    // happened to match would suppress the first write.
    if (m_wroteNetCfg && ip == m_writtenIP && port == m_writtenPort) return;
    m_access.updateNetCfg(ip, port);
    m_wroteNetCfg = true;
    m_writtenIP = ip;
    m_writtenPort = port;
}

void RemoteDialog::raiseWebLink() {
    // config.js is written before the notice, so whoever reacts to "WebLink" finds the file
    // matching the link.
    setWebLink(WebLink());
    OnPropertyChanged(QStringLiteral("WebLink"));
}

void RemoteDialog::setIsServerRunning(bool value) {
    if (value == m_isServerRunning) return;
    m_isServerRunning = value;
    OnPropertyChanged(QStringLiteral("isServerRunning"));
}

QString RemoteDialog::ServerOperaText() const {
    return Localizer::Instance().Item(m_isServerRunning ? QStringLiteral("closeService_RemoteDialogStr")
                                                        : QStringLiteral("startService_RemoteDialogStr"));
}

QString RemoteDialog::ServerStateColor() {
    // This getter also locks the port box while the server runs, so the port shown stays the one
    // in use. Every state change therefore has to reach it through "ServerStateColor" or
    // "isServerRunning".
    if (NetPortSet) NetPortSet->setEnabled(!m_isServerRunning);
    return m_isServerRunning ? QStringLiteral("#00ff00") : QStringLiteral("#ff0000");
}

void RemoteDialog::config_PropertyChanged(const QString& name) {
    if (name == QLatin1String("NetIP") || name == QLatin1String("NetPort")) {
        OnPropertyChanged(name);
        // an address or port set elsewhere moves the link, its QR code and config.js too
        updateQR();
        raiseWebLink();
    } else if (name == QLatin1String("UseVitualNet")) {
        OnPropertyChanged(name);
        // The setting decides which addresses are listed, so the box has to be refilled as well as
        // the check mark set.
        OnPropertyChanged(QStringLiteral("IPs"));
    }
}

void RemoteDialog::serverStateChanged(bool running) {
    // Start and stop also report through RunServer_Click's continuations, so this may bring a
    // state already known; the setter then does nothing, and the two notices below merely repeat
    // the view update.
    setIsServerRunning(running);
    OnPropertyChanged(QStringLiteral("ServerOperaText"));
    OnPropertyChanged(QStringLiteral("ServerStateColor"));
}

// ---- Handlers ----

void RemoteDialog::updateQR() {
    m_qrPng = tv::qr::encodePng(WebLink(), 20);
    if (!QRImage) return;
    QPixmap pixmap;
    // If encoding or loading fails the label is cleared, so the code of an earlier link does not
    // stay on screen. The picture is scaled to fit the fixed 160 by 160 label.
    if (!m_qrPng.isEmpty() && pixmap.loadFromData(m_qrPng, "PNG"))
        QRImage->setPixmap(pixmap.scaled(QRImage->size(), Qt::KeepAspectRatio, Qt::SmoothTransformation));
    else
        QRImage->clear();
}

void RemoteDialog::Net_SelectedChanged(const QString& added) {
    if (added.isEmpty()) return;
    // The address is stored first, since NetIP() and WebLink() below read it back from the
    // settings.
    cfg().setNetIP(added);
    OnPropertyChanged(QStringLiteral("NetIP"));
    setWebLink(QStringLiteral("http://") + NetIP() + QLatin1Char(':') + QString::number(cfg().NetPort()));
    OnPropertyChanged(QStringLiteral("WebLink"));
    updateQR();
}

void RemoteDialog::Net_Refresh() {
    m_access.refreshAddresses();
    OnPropertyChanged(QStringLiteral("IPs"));
}

void RemoteDialog::ToClipboard_Click() {
    try {
        if (QClipboard* clipboard = QGuiApplication::clipboard()) clipboard->setText(WebLink());
    } catch (const std::exception& ex) {
        Log::Error(QStringLiteral("[ToClipboard_Click]") + QString::fromUtf8(ex.what()));
    }
}

// Shows the localized text for key and emits operationFinished when the box is answered. A closed
// dialog or a box that cannot be shown emits it at once, so a listener is not left waiting.
void RemoteDialog::showBox(const QString& key) {
    if (m_closed) {
        emit operationFinished();
        return;
    }
    try {
        QFuture<MessageBoxResult> box = MessageBox::ShowModalAsync(Localizer::Instance().Item(key), 2);
        box.then(this, [this](const MessageBoxResult&) { emit operationFinished(); });
    } catch (const std::logic_error&) {
        // the window went away while the box was being shown
        emit operationFinished();
    }
}

// Stops a running server or starts a stopped one. Starting is a chain: store the port, ask for the
// firewall rule, prepare the web root, start the server, report. Each step waits for the one
// before without blocking the UI thread.
void RemoteDialog::RunServer_Click() {
    if (m_isServerRunning) {
        m_access.stop().then(this, [this](bool stopped) {
            // After a failed stop the state stays "running", so the button still offers to stop
            // the server.
            if (stopped) setIsServerRunning(false);
            OnPropertyChanged(QStringLiteral("ServerOperaText"));
            OnPropertyChanged(QStringLiteral("ServerStateColor"));
            showBox(stopped ? QStringLiteral("StopServiceSuccess_RemoteDialogStr") : QStringLiteral("StopServiceFailed_RemoteDialogStr"));
        });
        return;
    }
    const int port = std::clamp(NetPortSet->Value(), kPortMin, kPortMax);
    if (port != cfg().NetPort()) {
        {
            const bool was = m_syncing;
            // Guarded so that correcting the box does not enter setNetPort, which would store the
            // port and renew the link before the steps below do the same.
            m_syncing = true;
            NetPortSet->setValue(port);
            m_syncing = was;
        }
        cfg().setNetPort(port);
        AppConfigManager::CommitConfig();
        updateQR();
        raiseWebLink();
    }
    m_access.allowFirewall(port, kRuleName).then(this, [this, port](bool allowed) {
        // Without a firewall tool or a password agent the port cannot be opened, yet the
        // server still serves this machine and any network without that firewall.
        if (!allowed)
            Log::Warning(QStringLiteral("[RemoteDialog] the firewall was not opened for port %1; starting the server anyway").arg(port));
        // The web files and config.js are prepared before the listener starts, so the first
        // request finds them. The port is read again from the settings; the captured one only
        // serves the log line.
        m_access.readyResources(cfg().NetIP(), cfg().NetPort());
        m_access.start(cfg().NetPort()).then(this, [this](int result) {
            if (result == 0) setIsServerRunning(true);
            OnPropertyChanged(QStringLiteral("ServerOperaText"));
            OnPropertyChanged(QStringLiteral("ServerStateColor"));
            showBox(result == 0 ? QStringLiteral("StartServiceSuccess_RemoteDialogStr")
                                : QStringLiteral("StartServiceFailed_RemoteDialogStr"));
        });
    });
}

// Asks for the firewall rule alone, for the stored port; the server is neither started nor
// stopped.
void RemoteDialog::OpenPort_Click() {
    m_access.allowFirewall(cfg().NetPort(), kRuleName).then(this, [this](bool allowed) {
        showBox(allowed ? QStringLiteral("OpenPortOK_RemoteDialogStr") : QStringLiteral("OpenPortError_RemoteDialogStr"));
    });
}

void RemoteDialog::CloseButton_Click() { close(); }

// the frame's drag start logs and absorbs a refused move itself
void RemoteDialog::TitleBar_PointerPressed(QMouseEvent* e) { tv::beginMoveDrag(this, e, tv::DragVariant::Common); }

// ---- Life ----

void RemoteDialog::showEvent(QShowEvent* e) {
    QWidget::showEvent(e);
    // A spontaneous show comes from the window system, for instance when a minimized window is
    // restored. The dialog was open already, so it is neither moved nor refreshed.
    if (e->spontaneous()) return;
    // no owner: centred on the primary screen
    if (QScreen* s = QGuiApplication::primaryScreen(); s && !m_keepPlace) {
        // The size must be settled before the centre is computed. On an area 1920 wide starting at
        // 0, the 370 wide dialog gets its left edge at (1920 - 370) / 2 = 775.
        adjustSize();
        const QRect area = s->availableGeometry();
        move(area.left() + (area.width() - width()) / 2, area.top() + (area.height() - height()) / 2);
    }
    OnOpened();
}

void RemoteDialog::OnOpened() {
    // The server may have been started or stopped before this dialog existed, so the state is
    // asked for instead of awaited. The field is set directly; the two notices that follow bring
    // the button up to date.
    m_isServerRunning = m_access.isRunning();
    OnPropertyChanged(QStringLiteral("ServerOperaText"));
    OnPropertyChanged(QStringLiteral("ServerStateColor"));
    updateQR();
    // The task may outlive the dialog, so it holds a guarded pointer and its own copy of the
    // refresh function. The dialog is touched only in the posted part, after checking that it
    // still exists and is open.
    QPointer<RemoteDialog> self(this);
    auto refresh = m_access.refreshAddresses;
    TaskExtensions::FireAndForget([self, refresh] {
        refresh();
        ui::post([self] {
            if (self && !self->m_closed) self->OnPropertyChanged(QStringLiteral("IPs"));
        });
    });
}

void RemoteDialog::closeEvent(QCloseEvent* e) {
    QWidget::closeEvent(e);
    // The subscriptions are dropped only if the close was accepted; a refused close leaves a
    // working dialog.
    if (e->isAccepted()) OnClosed();
}

// Runs its steps once, whether reached from closeEvent or the destructor. Setting m_closed first
// makes pending callbacks that test it, such as showBox, treat the dialog as gone.
void RemoteDialog::OnClosed() {
    if (m_closed) return;
    m_closed = true;
    for (const QMetaObject::Connection& c : m_subscriptions) disconnect(c);
    m_subscriptions.clear();
    // A newer dialog may already have taken the shared pointer, and closing an older one must not
    // clear it.
    if (g_current == this) g_current = nullptr;
}
