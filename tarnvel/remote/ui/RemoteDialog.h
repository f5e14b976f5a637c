#pragma once
// The remote-control dialog: the steps to connect a phone, the server port, start and stop,
// the firewall opening, the machine's addresses, and the page's link as text and QR code.
// It edits the running settings directly (address, port, virtual networks) and relays their
// change notices, so edits made elsewhere show at once. One instance at a time (Current()).
// UI thread only; server-state notices from other threads are posted to it.

#include "remote/ui/RemoteServerAccess.h"

#include <QByteArray>
#include <QPointer>
#include <QStringList>
#include <QWidget>

#include <functional>

class QCheckBox;
class QComboBox;
class QLabel;
class QLineEdit;
class QMouseEvent;
class QPushButton;
class NumberUD;

namespace tv {
class DialogFrame;
}

class RemoteDialog : public QWidget {
    Q_OBJECT
public:
    explicit RemoteDialog(RemoteServerAccess access = RemoteServerAccess::real());
    ~RemoteDialog() override;

    // The open dialog, none once it was closed (the clock menu's remote item shows this one
    // or makes a new one).
    static RemoteDialog* Current();
    // Shows the open dialog, or a new one when there is none. Returns it.
    static RemoteDialog* ShowShared();
    // Fills the engine's hook: a connecting client closes a visible dialog.
    static void installCloseHook();
    // Closes the open dialog when it is visible or hidden for a capture (the engine calls it
    // on the UI thread).
    static void CloseIfVisible();
    // Takes the visible dialog off the screen while a problem report captures it (its link
    // and QR code carry the pairing key) and answers what shows it again at the same place;
    // an empty answer when no dialog shows.
    static std::function<void()> HideForCapture();

    // ---- Properties (each change raises PropertyChanged with the property's name) ----
    QStringList IPs();
    QString NetIP();
    void setNetIP(const QString& value);
    QString NetPort() const;
    void setNetPort(const QString& text);
    bool UseVitualNet() const;
    void setUseVitualNet(bool value);
    QString WebLink();
    void setWebLink(const QString& value);
    bool isServerRunning() const { return m_isServerRunning; }
    void setIsServerRunning(bool value);
    QString ServerOperaText() const;
    QString ServerStateColor();

    // ---- Handlers ----
    void Net_SelectedChanged(const QString& added);
    void Net_Refresh();
    void ToClipboard_Click();
    void RunServer_Click();
    void OpenPort_Click();
    void CloseButton_Click();
    void TitleBar_PointerPressed(QMouseEvent* e);
    void updateQR();

    // ---- Named elements ----
    NumberUD* NetPortSet = nullptr;
    QLabel* QRImage = nullptr;
    QComboBox* NetSelector = nullptr;
    QCheckBox* VirtualNetCheck = nullptr;
    QLineEdit* WebLinkBox = nullptr;
    QPushButton* RunServerButton = nullptr;
    QPushButton* OpenPortButton = nullptr;
    QPushButton* RefreshButton = nullptr;
    QPushButton* CopyButton = nullptr;
    QPushButton* CloseDialogButton = nullptr;

    // The PNG bytes the QR image shows.
    QByteArray qrPng() const { return m_qrPng; }

signals:
    void PropertyChanged(const QString& name);
    // A start or stop, or an Open Port, has finished and its box has closed (tests wait for it).
    void operationFinished();

protected:
    void showEvent(QShowEvent* e) override;
    void closeEvent(QCloseEvent* e) override;

private:
    void InitializeComponent();
    void OnOpened();
    void OnClosed();
    void OnPropertyChanged(const QString& name);
    void config_PropertyChanged(const QString& name);
    void serverStateChanged(bool running);
    void raiseWebLink();
    void refreshCachedIPs();
    void syncView(const QString& name);
    void fillAddressBox();
    void showBox(const QString& key);

    RemoteServerAccess m_access;
    tv::DialogFrame* m_frame = nullptr;
    QStringList m_ips;
    bool m_waitingForAddresses = false;
    bool m_isServerRunning = false;
    bool m_syncing = false;
    bool m_closed = false;
    bool m_hiddenForCapture = false;  // a connecting client closes it all the same
    bool m_keepPlace = false;         // shown again after a capture: stays where it was
    QByteArray m_qrPng;
    bool m_wroteNetCfg = false;
    QString m_writtenIP;
    int m_writtenPort = 0;
    QList<QMetaObject::Connection> m_subscriptions;
};
