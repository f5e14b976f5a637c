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
#include "remote/RemoteAccess.h"
#include "remote/WebServer.h"
#include "settings/AppConfigManager.h"
#include "settings/Config.h"
#include "settings/JsonTypes.h"
#include "settings/TQJsonContext.h"
#include "settings/TimingFilesCfg.h"
#include "timing/SerialWorker.h"

#include <QDesktopServices>
#include <QFileInfo>
#include <QHostAddress>
#include <QRegularExpression>
#include <QScopeGuard>
#include <QUrl>

#ifdef Q_OS_MACOS
#include <QProcess>
#endif

#include <mutex>
#include <optional>
#include <stdexcept>
#include <vector>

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

// Documents the remote side may name: presentations and PDF files (the endings the timing
// list takes), real files that do not run.
bool presentationFile(const QString& path) {
    if (path.isEmpty()) return false;
    const QFileInfo fi(path);
    if (!fi.isAbsolute() || !fi.exists() || !fi.isFile()) return false;
    const QFileInfo real(fi.canonicalFilePath());
    if (!real.isFile() || real.isExecutable()) return false;
    return Config::hasDocumentEnding(fi.fileName());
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
    // The remote worker waits here, never a pool thread; at the engine's end the wait gives up.
    bool opened = false;
    if (!ui::invoke([&] { opened = QDesktopServices::openUrl(QUrl::fromLocalFile(path)); }, tv::SerialWorker::stopToken()))
        return OpenResult::Failed;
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

void MissionCenter::strokeKeys(const std::vector<quint16>& chord) {
    const auto sim = eventSimulator();
    for (quint16 k : chord) sim->keyPress(k);
    if (chord.size() > 1) tv::clock().sleepFor(50ms, std::stop_token());
    for (auto it = std::rbegin(chord); it != std::rend(chord); ++it) sim->keyRelease(*it);
}

void MissionCenter::FocuseForgroundWindow() { tv::clock().sleepFor(1ms, std::stop_token()); }

// A reply goes to every client, to the one whose command it answers first.
void MissionCenter::reply(const char* key) { broadcast(QStringLiteral("msg=") + text(key), m_commandSender); }

// ---------------------------------------------------------------------------------

namespace {

// What may wait on the remote worker: a phone sends a command per tap and an add-in one
// per slide, far below any bound. One client (a lane) and one address (a group: an IPv4
// address, an IPv6 /64, the loopback) may have 512 commands or 256 KiB waiting, all
// clients together eight times that, a few seconds of work; a client past a bound loses
// the excess, and a client with little waiting takes the place of a flooding one's newest.
constexpr tv::SerialWorker::LaneLimit kRemoteLaneLimit{512, 256 * 1024};
constexpr tv::SerialWorker::LaneLimit kRemoteAllLimit{8 * kRemoteLaneLimit.jobs, 8 * kRemoteLaneLimit.weight};

// A command's weight against the limits: the bytes of its text.
std::size_t remoteCommandWeight(const QString& command) {
    return static_cast<std::size_t>(command.size()) * sizeof(QChar);
}

// The group of a client's end point ("address:port", "[address]:port" or "unknown"): its
// peer group as the connection guard counts it, every loopback address in one.
QString remoteCommandGroup(const QString& endPoint) {
    QString host = endPoint.left(endPoint.lastIndexOf(QLatin1Char(':')));
    if (host.startsWith(QLatin1Char('[')) && host.endsWith(QLatin1Char(']'))) host = host.mid(1, host.size() - 2);
    const QHostAddress address(host);
    if (address.isNull()) return endPoint;
    const QString group = tv::remote::peerGroup(address);
    return group.isEmpty() ? QStringLiteral("loopback") : group;
}

}  // namespace

std::shared_ptr<tv::SerialWorker> MissionCenter::makeRemoteWorker() {
    return std::make_shared<tv::SerialWorker>(
        tv::SerialWorker::Limits{kRemoteLaneLimit, kRemoteLaneLimit, kRemoteAllLimit}, [](const QString& sender) {
            Log::Warning(QStringLiteral("[DoRemoteCommand] commands from %1 dropped: more than %2 commands or %3 KiB "
                                        "waiting from one client or address, or %4 or %5 KiB from all")
                             .arg(sender)
                             .arg(kRemoteLaneLimit.jobs)
                             .arg(kRemoteLaneLimit.weight / 1024)
                             .arg(kRemoteAllLimit.jobs)
                             .arg(kRemoteAllLimit.weight / 1024));
        });
}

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
    std::lock_guard lock(m_remoteWorkerLock);
    if (!m_remoteWorker) return;
    // Each client is a lane of the worker: the clients' commands run in turn, and what one
    // client or address sends beyond the bounds is dropped (the worker logs it).
    const QString& sender = e.RemoteAddress;
    m_remoteWorker->post(sender, remoteCommandGroup(sender), remoteCommandWeight(command),
                         [this, command, sender] { DoRemoteCommand(command, sender); });
}

std::size_t MissionCenter::remoteCommandsWaiting() {
    std::lock_guard lock(m_remoteWorkerLock);
    return m_remoteWorker ? m_remoteWorker->waiting() : 0;
}

bool MissionCenter::waitRemoteCommands(std::chrono::milliseconds timeout) {
    std::shared_ptr<tv::SerialWorker> worker;
    {
        std::lock_guard lock(m_remoteWorkerLock);
        worker = m_remoteWorker;
    }
    return !worker || worker->waitIdle(timeout);
}

namespace {

using Chord = std::vector<quint16>;

// The keys that start the show of the presentation program in front, by its identifier
// (letter case ignored); none when nothing known means "start the show" there.
std::optional<Chord> startShowChord(const QString& bundle) {
    auto is = [&](const char* id) { return bundle.compare(QLatin1String(id), Qt::CaseInsensitive) == 0; };
#ifdef Q_OS_LINUX
    // The identifiers name the programs here too, but the macOS chords are the desktop's
    // shortcuts on Linux. WPS and LibreOffice start a show from its first slide with F5.
    if (is("com.kingsoft.wpsoffice.mac") || is("com.kingsoft.wpsoffice.mac.global") || is("org.libreoffice.script"))
        return Chord{keys::F5};
    return std::nullopt;
#else
    if (is("com.apple.iWork.Keynote")) return Chord{keys::LeftAlt, keys::LeftMeta, keys::P};
    if (is("com.Microsoft.Powerpoint")) return Chord{keys::LeftShift, keys::LeftMeta, keys::Enter};
    if (is("com.kingsoft.wpsoffice.mac") || is("com.kingsoft.wpsoffice.mac.global")) return Chord{keys::LeftMeta, keys::Enter};
    return std::nullopt;
#endif
}

// Whether the start keys can show this document: PowerPoint's formats and Keynote's
// everywhere; on Linux also the own format of the program in front (LibreOffice's .odp,
// WPS's .dps), which its F5 starts as well.
bool showableBy(const QString& path, const QString& bundle) {
    if (path.indexOf(QLatin1String(".pp")) > 0 || path.indexOf(QLatin1String(".key")) > 0) return true;
#ifdef Q_OS_LINUX
    auto is = [&](const char* id) { return bundle.compare(QLatin1String(id), Qt::CaseInsensitive) == 0; };
    auto ext = [&](const char* e) { return path.endsWith(QLatin1String(e), Qt::CaseInsensitive); };
    if (is("org.libreoffice.script")) return ext(".odp");
    if (is("com.kingsoft.wpsoffice.mac") || is("com.kingsoft.wpsoffice.mac.global")) return ext(".dps");
#else
    Q_UNUSED(bundle);
#endif
    return false;
}

#ifdef Q_OS_LINUX
// Escape ends a show everywhere; there is no program shortcut that minimises or closes the
// window in front (Super+M and Super+W belong to the desktop).
constexpr bool kMinimiseAfterShow = false;
constexpr bool kCloseWindowKeys = false;
#else
constexpr bool kMinimiseAfterShow = true;
constexpr bool kCloseWindowKeys = true;
#endif

// Each command word with its handler; the handler answers the reply key to send (none for
// no reply). Words marked `whole` must be the whole command (letter case significant), the
// others its beginning. The first row that matches runs; a command matches one row at most.
constexpr const char* kNoReply = nullptr;

// Changes the running settings and saves them; no reply.
const char* commitSetting(const std::function<void(Config&)>& change) {
    change(cfg());
    AppConfigManager::CommitConfig();
    return kNoReply;
}

struct RemoteCommand {
    const char* word;
    bool whole;
    const char* (*run)(MissionCenter& mc, const QString& cmd);
};

}  // namespace

const char* MissionCenter::remoteAdjustDuration(const QString& cmd) {
    const QStringList runs = digitRuns(cmd, true);
    if (runs.size() != 2) return "adjustTimeFailed_MissionCenterStr";
    Config& c = cfg();
    const char* answer = "adjustTimeOK_MissionCenterStr";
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
        // A change that could not be saved is not reported as made.
        if (!AppConfigManager::CommitConfig()) throw std::runtime_error("the settings file could not be written");
        IF_ShowDefault();
    } catch (const std::exception& ex) {
        answer = "adjustTimeFailed_MissionCenterStr";
        Log::Error(QStringLiteral("【DoRemoteCommand】") + QString::fromUtf8(ex.what()));
    }
    reply(answer);
    AppConfigManager::CommitConfig();
    if (isTiming())
        IF_ResetWnd();
    else
        IF_ShowDefault();
    return kNoReply;   // answered above, before the second commit and the redraw
}

const char* MissionCenter::remoteOpenFile(const QString& cmd) {
    const char* answer = nullptr;
    const TimingFilesCfgPtr entry = listedEntry(cmd, "openFileFailed_MissionCenterStr", [&](const char* k) { answer = k; });
    if (!entry) return answer;
    const QString path = entry->DocPath();
    if (!QFileInfo(path).isFile()) return "fileNotFound_MissionCenterStr";
    if (!presentationFile(path)) {
        Log::Warning(QStringLiteral("【MissionCenter.DoRemoteCommand】not a presentation, not opened: ") + loggable(path));
        return "openFileFailed_MissionCenterStr";
    }
    switch (openDocument(path)) {
    case OpenResult::Started: break;
    case OpenResult::Busy:
        broadcast(TQJsonContext::Default().Serialize(CmdObj(QStringLiteral("OpenAFile"), path)));
        break;
    case OpenResult::Failed:
        Log::Error(QStringLiteral("【MissionCenter.DoRemoteCommand】the system could not open ") + loggable(path));
        return "openFileFailed_MissionCenterStr";
    }
    return "fileOpenOK_MissionCenterStr";
}

const char* MissionCenter::remotePlayFile(const QString& cmd) {
    FocuseForgroundWindow();
    const char* answer = nullptr;
    const TimingFilesCfgPtr entry = listedEntry(cmd, "playFileFailed_MissionCenterStr", [&](const char* k) { answer = k; });
    if (!entry) return answer;
    const QString path = entry->DocPath();
    if (!showableBy(path, APP_BoundleID())) return "playFileOnlyPPT_MissionCenterStr";
    if (!QFileInfo(path).isFile()) return "fileNotFound_MissionCenterStr";
    // The accessibility permission is a macOS matter; elsewhere it is always there.
    const std::optional<Chord> chord = startShowChord(APP_BoundleID());
    // No chord is known for this program: nothing was started, so say so.
    if (!chord) return "playFileFailed_MissionCenterStr";
    strokeKeys(*chord);
    return "FilePlayOK_MissionCenterStr";
}

const char* MissionCenter::remoteCloseFile(const QString& cmd) {
    FocuseForgroundWindow();
    const char* answer = nullptr;
    const TimingFilesCfgPtr entry = listedEntry(cmd, "playFileFailed_MissionCenterStr", [&](const char* k) { answer = k; });
    if (!entry) return answer;
    if (!QFileInfo(entry->DocPath()).isFile()) return kNoReply;
    strokeKeys({keys::Escape});
    if (kMinimiseAfterShow) {
        tv::clock().sleepFor(500ms, std::stop_token());
        strokeKeys({keys::LeftMeta, keys::M});
    }
    return "EndPlayOK_MissionCenterStr";
}

void MissionCenter::DoRemoteCommand(const QString& command, const QString& sender) {
    m_commandSender = sender;
    auto forget = qScopeGuard([this] { m_commandSender.clear(); });
    static const RemoteCommand table[] = {
        {"AdCDS", false, [](MissionCenter& mc, const QString& cmd) { return mc.remoteAdjustDuration(cmd); }},
        {"OpenAFile", false, [](MissionCenter& mc, const QString& cmd) { return mc.remoteOpenFile(cmd); }},
        {"PlayAFile", false, [](MissionCenter& mc, const QString& cmd) { return mc.remotePlayFile(cmd); }},
        {"CloseAFile", false, [](MissionCenter& mc, const QString& cmd) { return mc.remoteCloseFile(cmd); }},
        {"SendKey_Esc", false, [](MissionCenter& mc, const QString&) -> const char* {
             mc.strokeKeys({keys::Escape});
             return kNoReply;
         }},
        {"SendKey_Close", false, [](MissionCenter& mc, const QString&) -> const char* {
             if (kCloseWindowKeys) mc.strokeKeys({keys::LeftMeta, keys::W});
             return kNoReply;
         }},
        {"PPTAddin:", false, [](MissionCenter& mc, const QString& cmd) -> const char* {
             mc.addinMessage(urlDecode(cmd.mid(9)));
             return kNoReply;
         }},
        {"SH", true, [](MissionCenter& mc, const QString&) -> const char* {
             if (ClockWndHelper::IsVisible())
                 mc.IF_HideWND(0);
             else
                 mc.IF_ShowDefault();
             return kNoReply;
         }},
        {"BW", true, [](MissionCenter& mc, const QString&) -> const char* {
             mc.IF_ToggleBlackScreen();
             return kNoReply;
         }},
        {"PR", true, [](MissionCenter& mc, const QString&) -> const char* {
             mc._TogglePauseManaual();
             return kNoReply;
         }},
        {"Reset", true, [](MissionCenter& mc, const QString&) -> const char* {
             if (!mc.machineClockRunning()) mc.IF_ResetWnd();
             return kNoReply;
         }},
        {"Shine", true, [](MissionCenter& mc, const QString&) -> const char* {
             if (!mc.machineClockRunning()) {
                 if (mc._blinkCts.load()) mc.IF_StopBlinkWnd();
                 install(mc._blinkCts);
                 mc.IF_BlinkWnd(1, true, true, 100, 100);
             }
             return kNoReply;
         }},
        {"StartStop", true, [](MissionCenter& mc, const QString&) -> const char* {
             if (mc.machineClockRunning()) mc.IF_ShowClock(false);   // stops the machine clock and shows the idle display
             mc._ToggleStartStopManaual();
             return kNoReply;
         }},
        {"IsTiming_F", true, [](MissionCenter&, const QString&) { return commitSetting([](Config& c) { c.setTiming_Down(true); }); }},
        {"IsTiming_T", true, [](MissionCenter&, const QString&) { return commitSetting([](Config& c) { c.setTiming_Down(false); }); }},
        {"CtrlHalfHand", true, [](MissionCenter&, const QString&) {
             _ctrlMode = 1;
             return commitSetting([](Config& c) { c.setcleanManualCtrol(false); });
         }},
        {"CtrlFullHand", true, [](MissionCenter&, const QString&) {
             _ctrlMode = 2;
             return commitSetting([](Config& c) { c.setcleanManualCtrol(true); });
         }},
        {"ShowMachineTime_T", true, [](MissionCenter& mc, const QString&) {
             commitSetting([](Config& c) { c.setShowMachineTime(true); });
             mc.IF_ShowClock(true);
             return kNoReply;
         }},
        {"ShowMachineTime_F", true, [](MissionCenter& mc, const QString&) {
             commitSetting([](Config& c) { c.setShowMachineTime(false); });
             mc.IF_ShowClock(false);
             return kNoReply;
         }},
    };

    const QString cmd = regexUnescape(command);
    Log::Information(QStringLiteral("[DoRemoteCommand]") + loggable(urlDecode(cmd)));
    for (const RemoteCommand& row : table) {
        const QLatin1String word(row.word);
        if (row.whole ? cmd != word : !cmd.startsWith(word)) continue;
        if (const char* answer = row.run(*this, cmd)) reply(answer);
        return;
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
        // Its waiting commands leave with the client: one that connects, sends and leaves
        // over and over would otherwise pile them up past every bound of a single client.
        std::lock_guard lock(m_remoteWorkerLock);
        if (m_remoteWorker) m_remoteWorker->dropLane(e.RemoteAddress);
        return;
    }
    TaskExtensions::FireAndForget([address = e.RemoteAddress] {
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
