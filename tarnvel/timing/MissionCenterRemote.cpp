// Remote commands of the web server's clients (the remote page and the office add-ins):
// taking a frame apart, executing each command with its reply, the add-in slide reports
// and the state pushed to every client when one connects.

#include "MissionCenter.h"

#include "base/Clock.h"
#include "base/FireAndForget.h"
#include "base/Localizer.h"
#include "base/Log.h"
#include "base/Ui.h"
#include "clock/ClockWndHelper.h"
#include "platform/InputSimulator.h"
#include "platform/KeyCodes.h"
#include "remote/WebServer.h"
#include "settings/AppConfigManager.h"
#include "settings/Config.h"
#include "settings/JsonTypes.h"
#include "settings/TQJsonContext.h"
#include "settings/TimingFilesCfg.h"

#include <QDesktopServices>
#include <QFileInfo>
#include <QRegularExpression>
#include <QUrl>

#ifdef Q_OS_MACOS
#include <QProcess>
#endif

#include <mutex>
#include <stdexcept>

using namespace std::chrono_literals;

std::atomic<int> MissionCenter::_ctrlMode{0};
std::atomic<bool> MissionCenter::_wpsAddinSeen{false};
std::atomic<bool> MissionCenter::_pptAddinSeen{false};

namespace {

namespace keys = tv::keys;

Config& cfg() { return AppConfigManager::RunConfig(); }

std::mutex g_hooksLock;
std::function<void()> g_remoteDialogCloser;
std::function<bool(const QString&)> g_documentOpener;
std::mutex g_simulatorLock;
// The add-in flag is committed once per run: every commit clears it again.
std::atomic<bool> g_addinStateCommitted{false};

QString text(const char* key) { return Localizer::Instance().Item(QString::fromLatin1(key)); }

// The escapes of regular-expression syntax resolved: \t \n \r \f \v \a \b \e, \xHH, \uHHHH,
// \cX, octal digits, and a backslash before any other character that is not a letter,
// digit or underscore. Any other escape, or a backslash at the end, throws.
QString regexUnescape(const QString& s) {
    if (!s.contains(QLatin1Char('\\'))) return s;
    QString out;
    out.reserve(s.size());
    auto hex = [&](qsizetype& i, int digits) {
        if (i + digits > s.size()) throw std::invalid_argument("insufficient hexadecimal digits");
        bool ok = false;
        const uint v = QStringView(s).mid(i, digits).toUInt(&ok, 16);
        if (!ok) throw std::invalid_argument("insufficient hexadecimal digits");
        i += digits;
        return QChar(static_cast<char16_t>(v));
    };
    for (qsizetype i = 0; i < s.size();) {
        const QChar c = s.at(i++);
        if (c != QLatin1Char('\\')) {
            out += c;
            continue;
        }
        if (i >= s.size()) throw std::invalid_argument("illegal \\ at end of pattern");
        const QChar e = s.at(i++);
        switch (e.unicode()) {
        case 't': out += QLatin1Char('\t'); break;
        case 'n': out += QLatin1Char('\n'); break;
        case 'r': out += QLatin1Char('\r'); break;
        case 'f': out += QLatin1Char('\f'); break;
        case 'v': out += QLatin1Char('\v'); break;
        case 'a': out += QChar(0x07); break;
        case 'b': out += QChar(0x08); break;
        case 'e': out += QChar(0x1B); break;
        case 'x': out += hex(i, 2); break;
        case 'u': out += hex(i, 4); break;
        case 'c': {
            if (i >= s.size()) throw std::invalid_argument("missing control character");
            const QChar x = s.at(i++).toUpper();
            if (x.unicode() < '@' || x.unicode() > '_') throw std::invalid_argument("unrecognized control character");
            out += QChar(static_cast<char16_t>(x.unicode() - '@'));
            break;
        }
        default:
            if (e.unicode() >= '0' && e.unicode() <= '7') {
                uint v = e.unicode() - '0';
                for (int n = 1; n < 3 && i < s.size() && s.at(i).unicode() >= '0' && s.at(i).unicode() <= '7'; ++n)
                    v = v * 8 + (s.at(i++).unicode() - '0');
                out += QChar(static_cast<char16_t>(v & 0xFF));
            } else if (e.isLetterOrNumber() || e == QLatin1Char('_')) {
                throw std::invalid_argument("unrecognized escape sequence \\" + QString(e).toStdString());
            } else {
                out += e;
            }
        }
    }
    return out;
}

// URL-decoding as the add-ins and the log expect it ("+" is a blank).
QString urlDecode(const QString& s) {
    QByteArray bytes = s.toUtf8();
    bytes.replace('+', ' ');
    return QUrl::fromPercentEncoding(bytes);
}

// Control characters shown as escapes, so that no peer can start a log line of its own.
QString loggable(const QString& s) {
    QString out;
    out.reserve(s.size());
    for (const QChar c : s) {
        const char16_t u = c.unicode();
        if (u < 0x20 || u == 0x7F || u == 0x85 || u == 0x2028 || u == 0x2029)
            out += QStringLiteral("\\u%1").arg(static_cast<uint>(u), 4, 16, QLatin1Char('0'));
        else
            out += c;
    }
    return out;
}

// The digit runs of a command ("(?<=_)(\d*)(?=_)" or "(?<=_)(\d*)").
QStringList digitRuns(const QString& cmd, bool closed) {
    static const QRegularExpression between(QStringLiteral("(?<=_)(\\d*)(?=_)"));
    static const QRegularExpression after(QStringLiteral("(?<=_)(\\d*)"));
    QStringList runs;
    for (auto it = (closed ? between : after).globalMatch(cmd); it.hasNext();) runs << it.next().captured(1);
    return runs;
}

int parseNumber(const QString& digits) {
    bool ok = false;
    const int v = digits.toInt(&ok);
    if (!ok) throw std::invalid_argument(("not a number: \"" + digits + "\"").toStdString());
    return v;
}

// Documents the remote side may name: presentations and PDF files.
bool presentationFile(const QString& path) {
    if (path.isEmpty()) return false;
    const QFileInfo fi(path);
    if (!fi.isAbsolute() || !fi.exists() || !fi.isFile()) return false;
    const QFileInfo real(fi.canonicalFilePath());
    if (!real.isFile() || real.isExecutable()) return false;
    static const QRegularExpression ext(QStringLiteral("\\.(pp[a-z]*|pps[a-z]*|pot[a-z]*|odp|key|pdf|dps)$"),
                                        QRegularExpression::CaseInsensitiveOption);
    return ext.match(fi.fileName()).hasMatch();
}

// The list entry at a protocol position (from 1), or null.
TimingFilesCfgPtr entryAt(int position) {
    Config& c = cfg();
    std::lock_guard lock(c.Timing_FilesLock);
    const auto list = c.Timing_Files();
    if (!list || position < 1 || position > list->count()) return nullptr;
    return list->at(position - 1);
}

// The list entry a one-number command names ("PlayAFile_2"). A malformed command answers
// `malformedKey`, a position past the list asks the page to reconnect; both give null.
TimingFilesCfgPtr listedEntry(const QString& cmd, const char* malformedKey, const std::function<void(const char*)>& reply) {
    const QStringList runs = digitRuns(cmd, false);
    if (runs.size() != 1) {
        reply(malformedKey);
        return nullptr;
    }
    TimingFilesCfgPtr entry = entryAt(parseNumber(runs[0]));
    if (!entry) reply("dataNotSyncReconnect_MissionCenterStr");
    return entry;
}

void sendNow(const QString& frame) { WebServer::SendTextMessage(frame).waitForFinished(); }

enum class OpenResult { Started, Busy, Failed };

OpenResult openDocument(const QString& path) {
    std::function<bool(const QString&)> opener;
    {
        std::lock_guard lock(g_hooksLock);
        opener = g_documentOpener;
    }
    if (opener) return opener(path) ? OpenResult::Started : OpenResult::Failed;
#ifdef Q_OS_MACOS
    QString bundle = MissionCenter::APP_BoundleID();
    if (bundle.isEmpty()) {
        const QString sel = cfg().PPTAppSel();
        if (sel.compare(QLatin1String("Microsoft PowerPoint"), Qt::CaseInsensitive) == 0)
            bundle = QStringLiteral("com.Microsoft.Powerpoint");
        else if (sel.compare(QLatin1String("Kingsoft WPS"), Qt::CaseInsensitive) == 0)
            bundle = QStringLiteral("com.kingsoft.wpsoffice.mac");
        else if (sel.compare(QLatin1String("Kingsoft WPS Global"), Qt::CaseInsensitive) == 0)
            bundle = QStringLiteral("com.kingsoft.wpsoffice.mac.global");
    }
    if (!bundle.isEmpty()) {
        // The path is one argument of its own, never part of a command text.
        if (QProcess::startDetached(QStringLiteral("open"), {QStringLiteral("-b"), bundle, path})) return OpenResult::Started;
        return OpenResult::Busy;
    }
#endif
    bool opened = false;
    ui::invoke([&] { opened = QDesktopServices::openUrl(QUrl::fromLocalFile(path)); });
    return opened ? OpenResult::Started : OpenResult::Failed;
}

}  // namespace

void MissionCenter::setRemoteDialogCloser(std::function<void()> closer) {
    std::lock_guard lock(g_hooksLock);
    g_remoteDialogCloser = std::move(closer);
}

void MissionCenter::setDocumentOpener(std::function<bool(const QString&)> opener) {
    std::lock_guard lock(g_hooksLock);
    g_documentOpener = std::move(opener);
}

void MissionCenter::setEventSimulator(std::shared_ptr<tv::InputSimulator> simulator) {
    std::lock_guard lock(g_simulatorLock);
    _eventSimulator = std::move(simulator);
}

std::shared_ptr<tv::InputSimulator> MissionCenter::eventSimulator() {
    std::lock_guard lock(g_simulatorLock);
    if (!_eventSimulator) _eventSimulator = tv::createInputSimulator();
    return _eventSimulator;
}

void MissionCenter::strokeKeys(std::initializer_list<quint16> chord) {
    const auto sim = eventSimulator();
    for (quint16 k : chord) sim->keyPress(k);
    if (chord.size() > 1) tv::clock().sleepFor(50ms, std::stop_token());
    for (auto it = std::rbegin(chord); it != std::rend(chord); ++it) sim->keyRelease(*it);
}

void MissionCenter::FocuseForgroundWindow() { tv::clock().sleepFor(1ms, std::stop_token()); }

void MissionCenter::reply(const char* key) { broadcast(QStringLiteral("msg=") + text(key)); }

// ---------------------------------------------------------------------------------

void MissionCenter::WebServer_SocketMessReceived(const SocketMessageArgs& e) {
    if (e.Message.isEmpty()) return;
    QString command;
    for (const QString& field : e.Message.split(QLatin1Char('&'), Qt::SkipEmptyParts)) {
        if (field.startsWith(QLatin1String("cmd="))) {
            command = field.mid(4);
            break;
        }
    }
    if (command.isEmpty()) return;
    TaskExtensions::FireAndForget([this, command] { DoRemoteCommand(command); });
}

void MissionCenter::DoRemoteCommand(const QString& command) {
    const QString cmd = regexUnescape(command);
    Log::Information(QStringLiteral("[DoRemoteCommand]") + loggable(urlDecode(cmd)));
    Config& c = cfg();

    if (cmd.startsWith(QLatin1String("AdCDS"))) {
        const QStringList runs = digitRuns(cmd, true);
        if (runs.size() != 2) {
            reply("adjustTimeFailed_MissionCenterStr");
            return;
        }
        try {
            const int n = parseNumber(runs[0]);
            const int seconds = parseNumber(runs[1]);
            if (n == 0) {
                c.setTiming_Duration(seconds);
            } else {
                const TimingFilesCfgPtr entry = entryAt(n);
                if (!entry) throw std::out_of_range("no list entry " + std::to_string(n));
                entry->setTiming_Duration(seconds);
            }
            AppConfigManager::CommitConfig();
            IF_ShowDefault();
            reply("adjustTimeOK_MissionCenterStr");
        } catch (const std::exception& ex) {
            reply("adjustTimeFailed_MissionCenterStr");
            Log::Error(QStringLiteral("【DoRemoteCommand】") + QString::fromUtf8(ex.what()));
        }
        AppConfigManager::CommitConfig();
        if (isTiming())
            IF_ResetWnd();
        else
            IF_ShowDefault();
        return;
    }

    if (cmd.startsWith(QLatin1String("OpenAFile"))) {
        const TimingFilesCfgPtr entry = listedEntry(cmd, "openFileFailed_MissionCenterStr", [this](const char* k) { reply(k); });
        if (!entry) return;
        const QString path = entry->DocPath();
        if (!QFileInfo(path).isFile()) {
            reply("fileNotFound_MissionCenterStr");
            return;
        }
        if (!presentationFile(path)) {
            Log::Warning(QStringLiteral("【MissionCenter.DoRemoteCommand】not a presentation, not opened: ") + loggable(path));
            reply("openFileFailed_MissionCenterStr");
            return;
        }
        switch (openDocument(path)) {
        case OpenResult::Started: break;
        case OpenResult::Busy:
            broadcast(TQJsonContext::Default().Serialize(CmdObj(QStringLiteral("OpenAFile"), path)));
            break;
        case OpenResult::Failed:
            Log::Error(QStringLiteral("【MissionCenter.DoRemoteCommand】the system could not open ") + loggable(path));
            reply("openFileFailed_MissionCenterStr");
            return;
        }
        reply("fileOpenOK_MissionCenterStr");
        return;
    }

    if (cmd.startsWith(QLatin1String("PlayAFile"))) {
        FocuseForgroundWindow();
        const TimingFilesCfgPtr entry = listedEntry(cmd, "playFileFailed_MissionCenterStr", [this](const char* k) { reply(k); });
        if (!entry) return;
        const QString path = entry->DocPath();
        if (path.indexOf(QLatin1String(".pp")) <= 0 && path.indexOf(QLatin1String(".key")) <= 0) {
            reply("playFileOnlyPPT_MissionCenterStr");
            return;
        }
        if (!QFileInfo(path).isFile()) {
            reply("fileNotFound_MissionCenterStr");
            return;
        }
        // The accessibility permission is a macOS matter; elsewhere it is always there.
        const QString bundle = APP_BoundleID();
        if (bundle.compare(QLatin1String("com.apple.iWork.Keynote"), Qt::CaseInsensitive) == 0) {
            strokeKeys({keys::LeftAlt, keys::LeftMeta, keys::P});
        } else if (bundle.compare(QLatin1String("com.Microsoft.Powerpoint"), Qt::CaseInsensitive) == 0) {
            strokeKeys({keys::LeftShift, keys::LeftMeta, keys::Enter});
        } else if (bundle.compare(QLatin1String("com.kingsoft.wpsoffice.mac"), Qt::CaseInsensitive) == 0 ||
                   bundle.compare(QLatin1String("com.kingsoft.wpsoffice.mac.global"), Qt::CaseInsensitive) == 0) {
            strokeKeys({keys::LeftMeta, keys::Enter});
        } else {
            // No chord is known for this program: nothing was started, so say so.
            reply("playFileFailed_MissionCenterStr");
            return;
        }
        reply("FilePlayOK_MissionCenterStr");
        return;
    }

    if (cmd.startsWith(QLatin1String("CloseAFile"))) {
        FocuseForgroundWindow();
        const TimingFilesCfgPtr entry = listedEntry(cmd, "playFileFailed_MissionCenterStr", [this](const char* k) { reply(k); });
        if (!entry) return;
        if (QFileInfo(entry->DocPath()).isFile()) {
            strokeKeys({keys::Escape});
            tv::clock().sleepFor(500ms, std::stop_token());
            strokeKeys({keys::LeftMeta, keys::M});
            reply("EndPlayOK_MissionCenterStr");
        }
        return;
    }

    if (cmd.startsWith(QLatin1String("SendKey_Esc"))) strokeKeys({keys::Escape});

    if (cmd.startsWith(QLatin1String("SendKey_Close"))) {
        strokeKeys({keys::LeftMeta, keys::W});
    } else if (cmd.startsWith(QLatin1String("PPTAddin:"))) {
        addinMessage(urlDecode(cmd.mid(9)));
    } else if (cmd == QLatin1String("SH")) {
        if (ClockWndHelper::IsVisible())
            IF_HideWND(0);
        else
            IF_ShowDefault();
    } else if (cmd == QLatin1String("BW")) {
        IF_ToggleBlackScreen();
    } else if (cmd == QLatin1String("PR")) {
        _TogglePauseManaual();
    } else if (cmd == QLatin1String("Reset")) {
        if (!machineClockRunning()) IF_ResetWnd();
    } else if (cmd == QLatin1String("Shine")) {
        if (!machineClockRunning()) {
            if (_blinkCts.load()) IF_StopBlinkWnd();
            install(_blinkCts);
            IF_BlinkWnd(1, true, true, 100, 100);
        }
    } else if (cmd == QLatin1String("StartStop")) {
        if (machineClockRunning()) IF_ShowClock(false);   // stops the machine clock and shows the idle display
        _ToggleStartStopManaual();
    } else if (cmd == QLatin1String("IsTiming_F")) {
        c.setTiming_Down(true);
        AppConfigManager::CommitConfig();
    } else if (cmd == QLatin1String("IsTiming_T")) {
        c.setTiming_Down(false);
        AppConfigManager::CommitConfig();
    } else if (cmd == QLatin1String("CtrlHalfHand")) {
        _ctrlMode = 1;
        c.setcleanManualCtrol(false);
        AppConfigManager::CommitConfig();
    } else if (cmd == QLatin1String("CtrlFullHand")) {
        _ctrlMode = 2;
        c.setcleanManualCtrol(true);
        AppConfigManager::CommitConfig();
    } else if (cmd == QLatin1String("ShowMachineTime_T")) {
        c.setShowMachineTime(true);
        AppConfigManager::CommitConfig();
        IF_ShowClock(true);
    } else if (cmd == QLatin1String("ShowMachineTime_F")) {
        c.setShowMachineTime(false);
        AppConfigManager::CommitConfig();
        IF_ShowClock(false);
    }
}

void MissionCenter::addinMessage(const QString& json) {
    const std::optional<CmdClass_SlideChange> parsed = TQJsonContext::Default().DeserializeSlideChange(json.toUtf8());
    if (!parsed) return;   // the JSON literal null
    const CmdClass_SlideChange& m = *parsed;
    Config& c = cfg();
    if (m.CurrentApp == 1) _wpsAddinSeen = true;
    if (m.CurrentApp == 0) _pptAddinSeen = true;
    if ((_wpsAddinSeen || _pptAddinSeen) && !c.AddinState() && !g_addinStateCommitted.exchange(true)) {
        c.setAddinState(true);
        AppConfigManager::CommitConfig();
    }
    if (m.Cmd == QLatin1String("PPTConnected") || m.Cmd == QLatin1String("SlideChange")) {
        if (m.CurrentPage < 1 || m.TotalPage < 1) return;
        _curPage = m.CurrentPage;
        _totalPage = m.TotalPage;
        // Only a real presentation on this machine becomes the current document's path.
        if (presentationFile(m.DocPath)) {
            setCurDocPath(m.DocPath);
            updateTimingFilesCfg(CurWndTitleForUse(), m.DocPath);
        } else if (!m.DocPath.isEmpty()) {
            Log::Warning(QStringLiteral("[DoRemoteCommand] add-in path ignored: ") + loggable(m.DocPath));
        }
        if (isTiming() && CurTiming_OnePage()) IF_ResetWnd();
        setCurPageInfoText(getPageInfoStrAccordingTemp(m.CurrentPage, m.TotalPage));
        if (CurTiming_Duration() != 0 || !c.HideWhenZero()) {
            render(curWndText(), CurFrontColor(), CurBgColor(), showPageInfoNow(), false, QStringLiteral("0xff0000"));
            ClockWndHelper::ShowWndNow(1.0, QStringLiteral("MissionCenter.DoRemoteCommand"));
        }
    } else if (m.Cmd == QLatin1String("AllslidesClosed")) {
        if (c.EnabelManualCtrol() && c.cleanManualCtrol() && isTiming()) return;
        _curPage = 0;
        _totalPage = 0;
        IF_ShowDefault();
    }
}

bool MissionCenter::updateTimingFilesCfg(const QString& name, const QString& path) {
    if (name.isEmpty() || !path.contains(name)) return false;
    Config& c = cfg();
    TimingFilesCfgPtr match;
    {
        std::lock_guard lock(c.Timing_FilesLock);
        const auto list = c.Timing_Files();
        if (!list) return false;
        int found = 0;
        for (const TimingFilesCfgPtr& e : list->snapshot()) {
            if (e->FileTitle() == name) {
                match = e;
                ++found;
            }
        }
        if (found != 1) return false;
        const QString current = match->DocPath();
        if (!current.isEmpty() && QFileInfo(current).isFile()) return true;
        match->setDocPath(path);
    }
    AppConfigManager::CommitConfig();
    return true;
}

void MissionCenter::WebServer_SocketConnectOrClosed(const SocketConnectOrClosedArgs& e) {
    if (e.State != 1) {
        Log::Information(QStringLiteral("【WebServer_SocketConnectOrClosed】") + e.RemoteAddress + QStringLiteral("断开"));
        return;
    }
    TaskExtensions::FireAndForget([this, address = e.RemoteAddress] {
        // A visible remote-control dialog has done its job once a client is here.
        ui::post([] {
            std::function<void()> closer;
            {
                std::lock_guard lock(g_hooksLock);
                closer = g_remoteDialogCloser;
            }
            if (closer) closer();
        });
        Config& c = cfg();
        _ctrlMode = c.cleanManualCtrol() ? 2 : 1;
        Log::Information(QStringLiteral("【WebServer_SocketConnectOrClosed】") + address + QStringLiteral("连接"));
        sendNow(QStringLiteral("cmdd=CtrlMode%1").arg(_ctrlMode.load()));
        sendNow(QStringLiteral("cmdd=ShowTime") + (c.ShowMachineTime() ? QStringLiteral("1") : QStringLiteral("0")));
        sendNow(QStringLiteral("cmdd=Timimg") + (c.Timing_Down() ? QStringLiteral("0") : QStringLiteral("1")));
        sendNow(QStringLiteral("cmdd=DefCDT%1").arg(c.Timing_Duration()));
        QString list;
        {
            std::lock_guard lock(c.Timing_FilesLock);
            const auto files = c.Timing_Files();
            list = files ? TQJsonContext::Default().Serialize(*files) : QStringLiteral("[]");
        }
        sendNow(QStringLiteral("cmdd=SP") + list);
    });
}
