#pragma once
// Helpers of the end-to-end tests: run a desktop tool, find windows by name, read their
// geometry, take screenshots. Every time limit they take bounds work (a tool running, a
// window showing, the program starting or answering) and grows with the suite's time scale
// (tests/tools/TimeScale.h): callers pass it as it would be on a quiet machine.

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QImage>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QList>
#include <QPainter>
#include <QPair>
#include <QPdfWriter>
#include <QProcess>
#include <QRect>
#include <QRegularExpression>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>
#include <QTest>

#include <optional>
#include <type_traits>

#include "../tools/TimeScale.h"

#include <signal.h>
#include <unistd.h>

namespace e2e {

struct Geometry {
    QRect rect;
    bool viewable = false;
};

inline QString runOut(const QString& program, const QStringList& args, int timeoutMs = 15000) {
    QProcess p;
    p.start(program, args);
    if (!p.waitForFinished(tvtest::scaled(timeoutMs))) {
        p.kill();
        p.waitForFinished(1000);
        return {};
    }
    return QString::fromUtf8(p.readAllStandardOutput());
}

// Window ids whose name matches the regular expression (xdotool's own syntax).
inline QStringList windowsNamed(const QString& pattern, bool onlyVisible) {
    QStringList args{QStringLiteral("search")};
    if (onlyVisible) args << QStringLiteral("--onlyvisible");
    args << QStringLiteral("--name") << pattern;
    return runOut(QStringLiteral("xdotool"), args).split('\n', Qt::SkipEmptyParts);
}

inline Geometry geometryOf(const QString& id) {
    const QString info = runOut(QStringLiteral("xwininfo"), {QStringLiteral("-id"), id});
    auto num = [&](const char* label) {
        QRegularExpression re(QStringLiteral("%1:\\s+(-?\\d+)").arg(QLatin1String(label)));
        auto m = re.match(info);
        return m.hasMatch() ? m.captured(1).toInt() : 0;
    };
    Geometry g;
    g.rect = QRect(num("Absolute upper-left X"), num("Absolute upper-left Y"), num("Width"), num("Height"));
    g.viewable = info.contains(QStringLiteral("IsViewable"));
    return g;
}

// The mapped window of that exact name, if any (the largest when there are several).
inline std::optional<Geometry> mappedWindow(const QString& pattern, int minSize = 20) {
    std::optional<Geometry> best;
    for (const QString& id : windowsNamed(pattern, false)) {
        Geometry g = geometryOf(id);
        if (!g.viewable || g.rect.width() <= minSize || g.rect.height() <= minSize) continue;
        if (!best || g.rect.width() * g.rect.height() > best->rect.width() * best->rect.height()) best = g;
    }
    return best;
}

inline void xdo(const QStringList& args) { runOut(QStringLiteral("xdotool"), args); }

// Moves the pointer there, lets the window under it see the move, then clicks.
inline void clickAt(const QPoint& p, int button = 1) {
    xdo({QStringLiteral("mousemove"), QString::number(p.x()), QString::number(p.y())});
    QTest::qWait(100);  // paces the input like a hand; the X server keeps the move before the click
    xdo({QStringLiteral("click"), QString::number(button)});
}

// The one wait of these tests on a condition: asks probe every 100 ms until its answer holds
// (true, or an optional with a value), for up to ms (scaled); its last answer.
template <typename Probe>
auto waitFor(Probe&& probe, int ms = 10000) -> std::decay_t<decltype(probe())> {
    QElapsedTimer t;
    t.start();
    for (;;) {
        auto answer = probe();
        if (answer || t.elapsed() >= tvtest::scaled(ms)) return answer;
        QTest::qWait(100);
    }
}

// The rectangle of the mapped window of that name, within the time (empty after it).
inline QRect waitMapped(const QString& pattern, int ms = 10000) {
    const auto g = waitFor([&] { return mappedWindow(pattern); }, ms);
    return g ? g->rect : QRect();
}

// Opens the settings window through the clock's menu ("Settings", its first row under the
// mode row); its rectangle, empty when it did not show.
inline QRect openSettingsFromClock(const QRect& clock) {
    clickAt(clock.center(), 3);
    const QRect menu = waitMapped(QStringLiteral("^SharedMenuWnd$"));
    if (menu.isEmpty()) return {};
    clickAt(menu.topLeft() + QPoint(60, 1 + 45 + 9 + 12));
    return waitMapped(QStringLiteral("^Tarnvel Settings$"));
}

// The window with the X input focus: its id and name ("none" when no window has it).
inline QString xFocus() {
    const QString id = runOut(QStringLiteral("xdotool"), {QStringLiteral("getwindowfocus")}).trimmed();
    if (id.isEmpty()) return QStringLiteral("none");
    return QStringLiteral("%1 \"%2\"").arg(id, runOut(QStringLiteral("xdotool"), {QStringLiteral("getwindowname"), id}).trimmed());
}

// For a step that failed: keeps a screenshot of the whole screen at shotPath and prints (and
// returns) which window has the X focus, with what the caller knows besides (e.g. the
// program's own focus widget).
inline QString reportFailedStep(const QString& step, const QString& shotPath, const QString& more = QString()) {
    QFile::remove(shotPath);
    runOut(QStringLiteral("import"), {QStringLiteral("-window"), QStringLiteral("root"), shotPath});
    const QString text = QStringLiteral("step \"%1\" failed; X focus on window %2%3; screenshot: %4")
                             .arg(step, xFocus(), more.isEmpty() ? QString() : QStringLiteral("; ") + more, shotPath);
    qWarning("%s", qPrintable(text));
    return text;
}

inline bool isFullScreen(const QString& id) {
    return runOut(QStringLiteral("xprop"), {QStringLiteral("-id"), id, QStringLiteral("_NET_WM_STATE")})
        .contains(QStringLiteral("_NET_WM_STATE_FULLSCREEN"));
}

// The clock window that is mapped, if any.
inline std::optional<Geometry> mappedClock() { return mappedWindow(QStringLiteral("^Tarnvel$")); }

inline QImage screenshot(const QString& path) {
    QFile::remove(path);
    runOut(QStringLiteral("import"), {QStringLiteral("-window"), QStringLiteral("root"), path});
    return QImage(path);
}

// What the clock shows: its normal colours, the prompt's text colour, or the overtime colours.
enum class Shade { Normal, Prompt, Alert, Other };

inline Shade clockShade(const QImage& shot, const QRect& r) {
    int blue = 0, red = 0, gold = 0;
    for (int y = r.top(); y <= r.bottom(); ++y) {
        for (int x = r.left(); x <= r.right(); ++x) {
            if (!shot.rect().contains(x, y)) continue;
            const QRgb c = shot.pixel(x, y);
            const int R = qRed(c), G = qGreen(c), B = qBlue(c);
            if (B > R + 25 && B > 50) ++blue;                      // dark blue background
            else if (R > 150 && G < 100 && B < 100) ++red;         // red overtime background
            else if (R > 200 && G > 160 && B < 90) ++gold;         // gold prompt text
        }
    }
    if (gold > 40) return Shade::Prompt;
    if (red > blue && red > 100) return Shade::Alert;
    if (blue > 100) return Shade::Normal;
    return Shade::Other;
}

// A PDF whose pages are filled with one colour each (page 1 red, 2 green, 3 blue), so a
// screenshot tells which page a viewer shows; title, when given, goes into its metadata.
inline void writeColourPdf(const QString& path, int pages, const QString& title = QString()) {
    QPdfWriter pdf(path);
    if (!title.isEmpty()) pdf.setTitle(title);
    pdf.setPageSize(QPageSize(QPageSize::A5));
    pdf.setPageOrientation(QPageLayout::Landscape);
    pdf.setPageMargins(QMarginsF(0, 0, 0, 0));
    QPainter p(&pdf);
    const QColor colours[] = {Qt::red, Qt::green, Qt::blue};
    for (int i = 0; i < pages; ++i) {
        if (i > 0) pdf.newPage();
        p.fillRect(QRect(QPoint(0, 0), QSize(pdf.width(), pdf.height())), colours[i % 3]);
    }
}

// The bytes of a file ("" when it cannot be read).
inline QByteArray fileBytes(const QString& path) {
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// The JSON object of a file such as the settings file (a leading byte-order mark skipped).
inline QJsonObject jsonFile(const QString& path) {
    QByteArray bytes = fileBytes(path);
    if (bytes.startsWith("\xEF\xBB\xBF")) bytes.remove(0, 3);
    return QJsonDocument::fromJson(bytes).object();
}

// Every timing-log file of the data folder, oldest first, as one text.
inline QString runLogText(const QString& dataDir) {
    QString all;
    const QDir dir(dataDir + QStringLiteral("/runlog"));
    for (const QString& name : dir.entryList({QStringLiteral("runinfo*.txt")}, QDir::Files, QDir::Name)) {
        QFile f(dir.filePath(name));
        if (f.open(QIODevice::ReadOnly)) all += QString::fromUtf8(f.readAll());
    }
    return all;
}

// Where one run of the program keeps its files: it runs with XDG_CONFIG_HOME at configHome
// (its data folder is "Tarnvel" in there) and writes its output to outFile.
struct ProgramHome {
    QString configHome;
    QString outFile;

    QString dataDir() const { return configHome + QStringLiteral("/Tarnvel"); }
    QString runLog() const { return runLogText(dataDir()); }
};

// Writes the settings file of dataDir: a default duration of 480 s, one count-down entry
// per document of docFolder with its duration, then the extra keys; false if it cannot.
inline bool writeTimingSettings(const QString& dataDir, const QString& docFolder,
                                const QList<QPair<QString, int>>& entries, const QJsonObject& extra = {}) {
    QDir().mkpath(dataDir);
    QJsonArray files;
    for (const auto& [title, seconds] : entries) {
        files.append(QJsonObject{{QStringLiteral("IsSelected"), false},
                                 {QStringLiteral("FileTitle"), title},
                                 {QStringLiteral("Timing_Duration"), seconds},
                                 {QStringLiteral("bTiming_Down"), true},
                                 {QStringLiteral("bTiming_OnePage"), false},
                                 {QStringLiteral("DocPath"), docFolder + QLatin1Char('/') + title}});
    }
    QJsonObject cfg{{QStringLiteral("Timing_Duration"), 480}, {QStringLiteral("Timing_Files"), files}};
    for (auto it = extra.begin(); it != extra.end(); ++it) cfg.insert(it.key(), it.value());
    QFile f(dataDir + QStringLiteral("/tqsettings.json"));
    return f.open(QIODevice::WriteOnly | QIODevice::Truncate) && f.write(QJsonDocument(cfg).toJson()) > 0;
}

// Writes a two-slide deck into folder and converts it with LibreOffice itself to talk.odp
// and talk.pdf; false when either is missing afterwards.
inline bool makeDeck(const QString& folder) {
    QFile fodp(folder + QStringLiteral("/talk.fodp"));
    if (!fodp.open(QIODevice::WriteOnly)) return false;
    fodp.write(R"(<?xml version="1.0" encoding="UTF-8"?>
<office:document xmlns:office="urn:oasis:names:tc:opendocument:xmlns:office:1.0" xmlns:draw="urn:oasis:names:tc:opendocument:xmlns:drawing:1.0" xmlns:text="urn:oasis:names:tc:opendocument:xmlns:text:1.0" xmlns:svg="urn:oasis:names:tc:opendocument:xmlns:svg-compatible:1.0" xmlns:presentation="urn:oasis:names:tc:opendocument:xmlns:presentation:1.0" office:version="1.2" office:mimetype="application/vnd.oasis.opendocument.presentation">
 <office:body><office:presentation>
  <draw:page draw:name="p1"><draw:frame svg:x="2cm" svg:y="2cm" svg:width="20cm" svg:height="5cm"><draw:text-box><text:p>Slide one</text:p></draw:text-box></draw:frame></draw:page>
  <draw:page draw:name="p2"><draw:frame svg:x="2cm" svg:y="2cm" svg:width="20cm" svg:height="5cm"><draw:text-box><text:p>Slide two</text:p></draw:text-box></draw:frame></draw:page>
 </office:presentation></office:body>
</office:document>
)");
    fodp.close();
    const QString profile = QStringLiteral("-env:UserInstallation=file://") + folder + QStringLiteral("/lo-convert");
    QProcess conv;
    conv.setWorkingDirectory(folder);
    conv.start(QStringLiteral("soffice"), {profile, QStringLiteral("--headless"), QStringLiteral("--convert-to"), QStringLiteral("odp"), QStringLiteral("talk.fodp")});
    conv.waitForFinished(tvtest::scaled(120000));
    conv.start(QStringLiteral("soffice"), {profile, QStringLiteral("--headless"), QStringLiteral("--convert-to"), QStringLiteral("pdf"), QStringLiteral("talk.odp")});
    conv.waitForFinished(tvtest::scaled(120000));
    return QFile::exists(folder + QStringLiteral("/talk.odp")) && QFile::exists(folder + QStringLiteral("/talk.pdf"));
}

// A LibreOffice profile in dir without the start-up tip dialog, which would sit above the
// show and take the Escape key; returns the option that selects it.
inline QString quietProfile(const QString& dir) {
    QDir().mkpath(dir + QStringLiteral("/user"));
    QFile::copy(QStringLiteral(TARNVEL_SOURCE_DIR "/tests/fixtures/lo-registrymodifications.xcu"),
                dir + QStringLiteral("/user/registrymodifications.xcu"));
    return QStringLiteral("-env:UserInstallation=file://") + dir;
}

// Starts the program with its data folder under configHome and its output added to outFile.
inline QProcess* startProgram(QObject* parent, const QString& exe, const QString& configHome, const QString& outFile) {
    auto* p = new QProcess(parent);
    auto env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("XDG_CONFIG_HOME"), configHome);
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("xcb"));
    p->setProcessEnvironment(env);
    p->setProcessChannelMode(QProcess::ForwardedErrorChannel);
    p->setStandardOutputFile(outFile, QIODevice::Append);
    p->start(exe, {});
    return p;
}

// Starts the program of the build (or exe) in home; true once it has written one more
// "Program started" to its timing log (within 60 s, scaled: a sanitizer build on a loaded
// machine starts slowly), false when it did not start or write it.
inline bool startTarnvel(QProcess*& p, QObject* parent, const ProgramHome& home,
                         const QString& exe = QStringLiteral(TARNVEL_BIN_DIR "/Tarnvel")) {
    const auto started = [&home] { return home.runLog().count(QStringLiteral("Program started")); };
    const qsizetype before = started();
    p = startProgram(parent, exe, home.configHome, home.outFile);
    return p->waitForStarted(tvtest::scaled(5000)) && QTest::qWaitFor([&] { return started() > before; }, tvtest::scaled(60000));
}

// Ends the program (terminate, then kill) and forgets it.
inline void stopProgram(QProcess*& p) {
    if (!p) return;
    if (p->state() != QProcess::NotRunning) {
        p->terminate();
        if (!p->waitForFinished(tvtest::scaled(5000))) {
            p->kill();
            p->waitForFinished(tvtest::scaled(2000));
        }
    }
    delete p;
    p = nullptr;
}

// Starts a viewer in its own process group (soffice starts soffice.bin under a wrapper, so
// the whole group must go at the end); returns the id of its first visible window that
// matches titlePattern, or "" after 90 s (scaled).
inline QString startViewerProcess(QProcess*& viewer, QObject* parent, const QString& program, const QStringList& args,
                                  const QString& titlePattern) {
    viewer = new QProcess(parent);
    viewer->setProcessChannelMode(QProcess::MergedChannels);
    viewer->setStandardOutputFile(QProcess::nullDevice());
    viewer->setChildProcessModifier([] { ::setpgid(0, 0); });
    viewer->start(program, args);
    if (!viewer->waitForStarted(tvtest::scaled(10000))) return {};
    QElapsedTimer t;
    t.start();
    while (t.elapsed() < tvtest::scaled(90000)) {
        const QStringList ids = windowsNamed(titlePattern, true);
        if (!ids.isEmpty()) return ids.last();
        QTest::qWait(100);
    }
    return {};
}

// Kills the viewer's process group, and its windows with it. A killed LibreOffice leaves
// its lock file beside the deck (in deckFolder), which would make the next show ask questions.
inline void stopViewerProcess(QProcess*& viewer, const QString& deckFolder) {
    if (!viewer) return;
    const qint64 pid = viewer->processId();
    if (pid > 0) ::kill(-static_cast<pid_t>(pid), SIGKILL);
    viewer->waitForFinished(tvtest::scaled(5000));
    QFile::remove(deckFolder + QStringLiteral("/.~lock.talk.odp#"));
    delete viewer;
    viewer = nullptr;
}

// The fixture of a desktop test class: its work folder (kept after a failed case, or with
// TARNVEL_KEEP_E2E set), a program home per run of the program in it (settings under
// "config-<run>", output in "tarnvel-<run>.out"; without a run: "config", "tarnvel.out"),
// the program and one viewer. endCase() after each case ends the program and the viewer.
class Fixture {
public:
    explicit Fixture(QObject* owner) : m_owner(owner) {}
    ~Fixture() {
        stopViewer();
        stopProgram();
    }
    Fixture(const Fixture&) = delete;
    Fixture& operator=(const Fixture&) = delete;

    bool isValid() const { return m_work.isValid(); }
    QString path() const { return m_work.path(); }
    QString filePath(const QString& name) const { return m_work.filePath(name); }

    // The program home of the current run.
    ProgramHome home() const {
        const QString suffix = m_run.isEmpty() ? QString() : QLatin1Char('-') + m_run;
        return {m_work.filePath(QStringLiteral("config") + suffix), m_work.filePath(QStringLiteral("tarnvel") + suffix + QStringLiteral(".out"))};
    }
    // Moves on to the program home of that run (a fresh one: nothing is in it yet).
    ProgramHome freshHome(const QString& run) {
        m_run = run;
        return home();
    }
    ProgramHome freshHome(int run) { return freshHome(QString::number(run)); }

    // The settings file of the current home: that JSON object as it is.
    bool writeSettings(const QJsonObject& cfg) const {
        QDir().mkpath(home().dataDir());
        QFile f(home().dataDir() + QStringLiteral("/tqsettings.json"));
        return f.open(QIODevice::WriteOnly | QIODevice::Truncate) && f.write(QJsonDocument(cfg).toJson()) > 0;
    }
    // The settings file of the current home with one count-down entry per document of the
    // work folder (see e2e::writeTimingSettings).
    bool writeTimingSettings(const QList<QPair<QString, int>>& entries, const QJsonObject& extra = {}) const {
        return e2e::writeTimingSettings(home().dataDir(), path(), entries, extra);
    }

    // Starts the program of the build in the current home (see e2e::startTarnvel).
    bool start() { return startTarnvel(m_program, m_owner, home()); }
#ifdef SHELL_DRIVER
    // Starts the program's entry with a test hand (tests/x11/app/shell_driver.cpp) in its
    // place: the same program, which also answers ask() about its widgets.
    bool startWithHand() { return startTarnvel(m_program, m_owner, home(), QStringLiteral(SHELL_DRIVER)); }
#endif
    // The hand's reply to cmd: what follows prefix on the first line of the program's output
    // after the command that starts with it ("" when none came within ms, scaled).
    QString ask(const QString& cmd, const QString& prefix, int ms = 30000) {
        if (!m_program) return {};
        const qsizetype from = fileBytes(home().outFile).size();
        m_program->write(cmd.toUtf8() + '\n');
        m_program->waitForBytesWritten(tvtest::scaled(1000));
        QString reply;
        const bool answered = QTest::qWaitFor(
            [&] {
                const QByteArray out = fileBytes(home().outFile).mid(from);
                for (const QByteArray& line : out.left(out.lastIndexOf('\n') + 1).split('\n')) {
                    if (!line.startsWith(prefix.toUtf8())) continue;
                    reply = QString::fromUtf8(line.mid(prefix.toUtf8().size())).trimmed();
                    return true;
                }
                return false;
            },
            tvtest::scaled(ms));
        return answered ? reply : QString();
    }
    // Where that widget is on the screen: its place in its window (the hand's "where") from
    // the window's place as the X server has it; empty when the program does not show it.
    QRect where(const QString& widget) {
        const QStringList r = ask(QStringLiteral("where ") + widget, QStringLiteral("where %1:").arg(widget)).split(QLatin1Char(' '));
        if (r.size() != 5) return {};
        const Geometry window = geometryOf(r[4]);
        if (!window.viewable) return {};
        return QRect(window.rect.topLeft() + QPoint(r[0].toInt(), r[1].toInt()), QSize(r[2].toInt(), r[3].toInt()));
    }
    // A real click in the middle of that widget (or, for a check box, on its box at the left
    // end: a box's row may be wider than its text, and a click past the text does not tick
    // it); false (said as a failed step) when the program does not show the widget.
    bool clickOn(const QString& widget, bool onTheBox = false) {
        const QRect r = where(widget);
        if (!stepDone(!r.isEmpty(), QStringLiteral("find-") + widget)) return false;
        clickAt(onTheBox ? QPoint(r.left() + r.height() / 2, r.center().y()) : r.center());
        return true;
    }
    // A click on that check box, then its tick waited for.
    bool tick(const QString& widget) {
        const QString prefix = QStringLiteral("checked %1:").arg(widget);
        return clickOn(widget, true) &&
               stepDone(QTest::qWaitFor([&] { return ask(QStringLiteral("checked ") + widget, prefix) == QLatin1String("1"); }, tvtest::scaled(20000)),
                        QStringLiteral("tick-") + widget);
    }
    // Brings tab `index` of that tab widget to the front; true once the program says so.
    bool showTab(const QString& tabs, int index) {
        const QString reply = ask(QStringLiteral("setindex %1 %2").arg(tabs).arg(index), QStringLiteral("index %1:").arg(tabs));
        return stepDone(reply.startsWith(QString::number(index) + QLatin1Char(' ')), QStringLiteral("%1-%2").arg(tabs).arg(index));
    }
    // The window named like windowPattern active and the keyboard focus in that widget of it.
    bool focusOn(const QString& widget, const QString& windowPattern) {
        const bool ok = QTest::qWaitFor(
            [&] {
                if (const QString id = windowsNamed(windowPattern, true).value(0); !id.isEmpty())
                    xdo({QStringLiteral("windowactivate"), QStringLiteral("--sync"), id});
                const QStringList focus = ask(QStringLiteral("setfocus ") + widget, QStringLiteral("focus:")).split(QLatin1Char('|'));
                return focus.size() == 3 && focus[1] == widget.section(QLatin1Char('/'), -1);
            },
            tvtest::scaled(20000));
        return stepDone(ok, QStringLiteral("focus-") + widget);
    }
    // The tray menu's "Settings" (its first row; the tray icon sits first in trayer's strip at
    // the top left), each step checked: the menu open, its row active, the window shown. A
    // try whose step fails is left (Escape) and made again, for up to 60 s (scaled); the window's id,
    // "" when it did not show.
    QString openSettingsFromTray() {
        const auto menuRow = [this] { return ask(QStringLiteral("menu"), QStringLiteral("menu:")); };
        QElapsedTimer t;
        t.start();
        while (t.elapsed() < tvtest::scaled(60000)) {
            xdo({QStringLiteral("mousemove"), QStringLiteral("12"), QStringLiteral("12"), QStringLiteral("click"), QStringLiteral("3")});
            if (!QTest::qWaitFor([&] { return menuRow() != QLatin1String("none"); }, tvtest::scaled(5000))) continue;  // no icon there yet
            xdo({QStringLiteral("key"), QStringLiteral("Down")});
            if (!QTest::qWaitFor([&] { return menuRow() == QLatin1String("SettingsAction"); }, tvtest::scaled(20000))) {
                xdo({QStringLiteral("key"), QStringLiteral("Escape")});
                continue;
            }
            xdo({QStringLiteral("key"), QStringLiteral("Return")});
            QString id;
            if (QTest::qWaitFor([&] { return !(id = windowsNamed(QStringLiteral("^Tarnvel Settings$"), true).value(0)).isEmpty(); }, tvtest::scaled(20000)))
                return id;
        }
        stepDone(false, QStringLiteral("settings-from-tray"));
        return {};
    }
    // The text of that field as the program has it.
    QString textOf(const QString& widget) { return ask(QStringLiteral("text ") + widget, QStringLiteral("text %1:").arg(widget)); }

    // ok as it is; when false (a step of the test that did not take effect), says what has the
    // focus and keeps a screenshot of the screen in the work folder, named after the step;
    // the work folder is then kept.
    bool stepDone(bool ok, const QString& step) {
        if (ok) return true;
        m_work.setAutoRemove(false);
        const QString file = QString(step).replace(QRegularExpression(QStringLiteral("[/:]")), QStringLiteral("-"));
        reportFailedStep(step, filePath(QStringLiteral("failed-") + file + QStringLiteral(".png")),
                         QStringLiteral("the program's active window|focus widget|class: ") +
                             ask(QStringLiteral("focus"), QStringLiteral("focus:"), 5000));
        return false;
    }
    QProcess* program() const { return m_program; }
    void stopProgram() { e2e::stopProgram(m_program); }

    // Starts a viewer (see e2e::startViewerProcess): its window's id, "" when none showed.
    QString startViewer(const QString& program, const QStringList& args, const QString& titlePattern) {
        return startViewerProcess(m_viewer, m_owner, program, args, titlePattern);
    }
    QProcess* viewer() const { return m_viewer; }
    // Ends the viewer; a deck's lock file in the work folder goes with it.
    void stopViewer() { stopViewerProcess(m_viewer, path()); }

    // Keeps the work folder for a look when the case failed (or TARNVEL_KEEP_E2E is set).
    void keepWorkIfFailed() {
        if (!QTest::currentTestFailed() && !qEnvironmentVariableIsSet("TARNVEL_KEEP_E2E")) return;
        if (m_work.autoRemove()) qInfo("work folder kept in %s", qPrintable(m_work.path()));
        m_work.setAutoRemove(false);
    }
    // After a case: viewer and program ended, the work folder kept when the case failed.
    void endCase() {
        stopViewer();
        stopProgram();
        keepWorkIfFailed();
    }

private:
    QObject* m_owner;
    QTemporaryDir m_work;
    QString m_run;
    QProcess* m_program = nullptr;
    QProcess* m_viewer = nullptr;
};

}  // namespace e2e
