/*
 * Turns log calls into spdlog events and writes them to a size-rolled main log, a monthly timing
 * log, the console and an error flag file. Write and RunLog::Information escape the text, copy the
 * current pair of loggers under g_mutex and log after releasing it. Configure and CloseAndFlush
 * swap the pair under that mutex, so a writer that already holds the old pair finishes on it. The
 * log files are opened by their sinks at the first event, not by Configure, and a failure to write
 * is not reported to the caller.
 */
#include "Log.h"

#include "CommonFuns.h"
#include "base/Clock.h"

#include <QDir>
#include <QFile>
#include <QRegularExpression>

#include <spdlog/logger.h>
#include <spdlog/pattern_formatter.h>
#include <spdlog/sinks/base_sink.h>
#include <spdlog/sinks/stdout_color_sinks.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <fcntl.h>
#include <memory>
#include <mutex>
#include <sys/stat.h>
#include <unistd.h>

namespace {

using spdlog::memory_buf_t;
using spdlog::details::log_msg;

std::tm localTm(spdlog::log_clock::time_point t) {
    const std::time_t secs = spdlog::log_clock::to_time_t(t);
    std::tm tm{};
    // localtime_r fills the caller's own struct; localtime's shared one could be overwritten by
    // another thread in mid-format.
    localtime_r(&secs, &tm);
    return tm;
}

void append(memory_buf_t& dest, const char* s, size_t n) { dest.append(s, s + n); }
void append(memory_buf_t& dest, const char* s) { append(dest, s, std::strlen(s)); }

// "yyyy-MM-dd HH:mm:ss"
void appendDateTime(memory_buf_t& dest, const std::tm& tm) {
    char buf[32];
    // tm_year counts from 1900 and tm_mon from 0, so December 2025 arrives as 125 and 11. The
    // result has 19 characters for a four-digit year.
    const int n = std::snprintf(buf, sizeof buf, "%04d-%02d-%02d %02d:%02d:%02d", tm.tm_year + 1900, tm.tm_mon + 1,
                                tm.tm_mday, tm.tm_hour, tm.tm_min, tm.tm_sec);
    append(dest, buf, static_cast<size_t>(n));
}

const char* levelName(spdlog::level::level_enum l) {
    switch (l) {
    case spdlog::level::warn: return "Warning";
    case spdlog::level::err: return "Error";
    case spdlog::level::critical: return "Fatal";
    case spdlog::level::debug: return "Debug";
    case spdlog::level::trace: return "Verbose";
    default: return "Information";
    }
}

// The level icon added to every main-log line.
const char* levelIcon(spdlog::level::level_enum l) {
    switch (l) {
    case spdlog::level::warn: return "⚠️";
    case spdlog::level::err: return "❌";
    case spdlog::level::critical: return "🚫";
    default: return "";
    }
}

// Main log line: "2025-12-01 09:30:05.123 [Warning]⚠️ message\n" (+ failure text and "\n").
// The failure text is already part of the payload, after a line break.
class MainLineFormatter final : public spdlog::formatter {
public:
    void format(const log_msg& msg, memory_buf_t& dest) override {
        appendDateTime(dest, localTm(msg.time));
        // Milliseconds within the second: 1500123 ms since the epoch gives 123, printed as ".123
        // ", which fits the buffer with its ending null.
        const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(msg.time.time_since_epoch()).count() % 1000;
        char buf[8];
        append(dest, buf, static_cast<size_t>(std::snprintf(buf, sizeof buf, ".%03d ", static_cast<int>(ms))));
        // The console sink colours the bytes between these two marks, here just the bracketed
        // level. They are offsets into dest, so they must be taken right around the appends.
        msg.color_range_start = dest.size();
        append(dest, "[");
        append(dest, levelName(msg.level));
        append(dest, "]");
        msg.color_range_end = dest.size();
        append(dest, levelIcon(msg.level));
        append(dest, " ");
        append(dest, msg.payload.data(), msg.payload.size());
        append(dest, "\n");
    }
    // The formatter holds no state, so a new object is as good as a copy.
    std::unique_ptr<spdlog::formatter> clone() const override { return std::make_unique<MainLineFormatter>(); }
};

// Timing-log line: "[2025-12-01 09:30:05]message\n".
class RunLineFormatter final : public spdlog::formatter {
public:
    void format(const log_msg& msg, memory_buf_t& dest) override {
        append(dest, "[");
        appendDateTime(dest, localTm(msg.time));
        append(dest, "]");
        append(dest, msg.payload.data(), msg.payload.size());
        append(dest, "\n");
    }
    std::unique_ptr<spdlog::formatter> clone() const override { return std::make_unique<RunLineFormatter>(); }
};

// An append-only file opened for shared writing: every write goes straight to the
// file (no buffer), O_APPEND keeps lines of several processes whole.
class AppendFile {
public:
    ~AppendFile() { close(); }
    bool open(const QString& path) {
        // Closing first means the object owns at most one descriptor. If the open then fails,
        // isOpen is false and the sinks try again at the next event.
        close();
        m_fd = ::open(QFile::encodeName(path).constData(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644);
        return m_fd >= 0;
    }
    void close() {
        if (m_fd >= 0) ::close(m_fd);
        m_fd = -1;
    }
    bool isOpen() const { return m_fd >= 0; }
    std::int64_t size() const {
        // Asks the file system instead of counting written bytes, so lines appended by another
        // process or an earlier run count towards the limit.
        struct stat st {};
        return (m_fd >= 0 && ::fstat(m_fd, &st) == 0) ? static_cast<std::int64_t>(st.st_size) : 0;
    }
    void write(const memory_buf_t& buf) {
        const char* p = buf.data();
        size_t left = buf.size();
        while (left > 0) {
            // One call may take only part of the line: if 60 of 100 bytes go out, p moves on by 60
            // and the loop writes the remaining 40. An interrupted call is simply repeated.
            const ssize_t n = ::write(m_fd, p, left);
            if (n < 0 && errno == EINTR) continue;
            if (n <= 0) return;  // the event stays unwritten
            p += n;
            left -= static_cast<size_t>(n);
        }
    }

private:
    int m_fd = -1;
};

// Deletes all but the `keep` newest of the files, given oldest first.
void deleteOldest(QStringList filesOldestFirst, int keep, const QDir& dir) {
    while (filesOldestFirst.size() > keep) QFile::remove(dir.filePath(filesOldestFirst.takeFirst()));
}

// The size-rolled main log: log.txt, log_001.txt, log_002.txt, ...; a file that has
// reached the limit is left for the next one; the newest `retained` files are kept.
// A new run goes on writing in the newest file of the series. Files are never renamed.
class RolledFileSink final : public spdlog::sinks::base_sink<std::mutex> {
public:
    // At least one file is kept, otherwise the clean-up in openSequence would delete the file just
    // opened.
    RolledFileSink(QString folder, std::int64_t limit, int retained)
        : m_dir(std::move(folder)), m_limit(limit), m_retained(std::max(1, retained)) {}

    // Three digits are the minimum width, not the maximum: 7 gives log_007.txt and 1000 gives
    // log_1000.txt.
    static QString fileName(int sequence) {
        return sequence == 0 ? QStringLiteral("log.txt")
                             : QStringLiteral("log_%1.txt").arg(sequence, 3, 10, QLatin1Char('0'));
    }

protected:
    // base_sink calls this with its mutex held, so the members need no lock of their own.
    void sink_it_(const log_msg& msg) override {
        memory_buf_t line;
        formatter_->format(msg, line);
        // Reached at the first event and again after a failed open; the series is then picked up
        // from what is in the folder.
        if (!m_file.isOpen()) openSequence(newestSequence());
        // The size is checked before writing, so a line is never split between files: at a limit
        // of 307200, a file of 307199 bytes still takes the whole line and the next event opens
        // the following file.
        if (m_file.isOpen() && m_file.size() >= m_limit) openSequence(m_sequence + 1);
        if (m_file.isOpen()) m_file.write(line);
    }
    // Nothing to do, as AppendFile keeps no buffer.
    void flush_() override {}

private:
    // Sequence numbers of the series' files in the folder, ascending.
    QList<int> sequences() const {
        // Stricter than the "log*.txt" filter below, so a file such as log_old.txt or log_12.txt
        // is neither counted nor deleted. The number group is empty for log.txt, which stands for
        // 0.
        static const QRegularExpression re(QStringLiteral("^log(?:_(\\d{3,}))?\\.txt$"));
        QList<int> result;
        for (const QString& name : m_dir.entryList({QStringLiteral("log*.txt")}, QDir::Files)) {
            const auto m = re.match(name);
            if (m.hasMatch()) result.append(m.captured(1).isEmpty() ? 0 : m.captured(1).toInt());
        }
        // Sorted as numbers, because by name log_1000.txt would come before log_999.txt and be
        // deleted as older.
        std::sort(result.begin(), result.end());
        return result;
    }
    int newestSequence() const {
        const QList<int> seqs = sequences();
        return seqs.isEmpty() ? 0 : seqs.last();
    }
    void openSequence(int sequence) {
        m_sequence = sequence;
        if (!m_file.open(m_dir.filePath(fileName(sequence)))) return;
        QStringList names;
        // Listed after the open, so the new file counts among those kept: with three retained and
        // log.txt, log_001.txt and log_002.txt present, opening log_003.txt removes log.txt. After
        // a failed open nothing is deleted.
        for (int s : sequences()) names.append(fileName(s));
        deleteOldest(names, m_retained, m_dir);
    }

    QDir m_dir;
    std::int64_t m_limit;
    int m_retained;
    int m_sequence = 0;
    AppendFile m_file;
};

// The monthly timing log: runinfoyyyyMM.txt after the event's local month; lines past
// the month's size limit are dropped; the newest `retained` months are kept.
class MonthlyFileSink final : public spdlog::sinks::base_sink<std::mutex> {
public:
    MonthlyFileSink(QString folder, std::int64_t limit, int retained)
        : m_dir(std::move(folder)), m_limit(limit), m_retained(std::max(1, retained)) {}

protected:
    void sink_it_(const log_msg& msg) override {
        const std::tm tm = localTm(msg.time);
        // Year and month as one number, e.g. 2025 * 100 + 11 + 1 = 202512, which is also the
        // number in the file name.
        const int month = (tm.tm_year + 1900) * 100 + tm.tm_mon + 1;
        // A change of month closes the old file through open; a file that could not be opened is
        // tried again at each event.
        if (month != m_month || !m_file.isOpen()) {
            m_month = month;
            if (m_file.open(m_dir.filePath(QStringLiteral("runinfo%1.txt").arg(month)))) {
                static const QRegularExpression re(QStringLiteral("^runinfo\\d{6}\\.txt$"));
                // The month has a fixed six digits, so name order is age order, as deleteOldest
                // needs. The filter on the next line keeps other runinfo files out of the
                // deletion.
                QStringList names = m_dir.entryList({QStringLiteral("runinfo*.txt")}, QDir::Files, QDir::Name);
                names = names.filter(re);
                deleteOldest(names, m_retained, m_dir);
            }
        }
        // A full file stays open and drops lines until an event of another month selects a
        // different file.
        if (!m_file.isOpen() || m_file.size() >= m_limit) return;
        memory_buf_t line;
        formatter_->format(msg, line);
        m_file.write(line);
    }
    void flush_() override {}

private:
    QDir m_dir;
    std::int64_t m_limit;
    int m_retained;
    // 0 matches no real month, so the first event opens a file.
    int m_month = 0;
    AppendFile m_file;
};

// Writes no text: every Error or Fatal event creates (or empties) ErrorFlag.txt.
class ErrorFlagSink final : public spdlog::sinks::sink {
public:
    explicit ErrorFlagSink(QString path) : m_path(QFile::encodeName(path)) {}
    void log(const log_msg& msg) override {
        if (msg.level != spdlog::level::err && msg.level != spdlog::level::critical) return;
        // This class derives from sink, not base_sink, and so gets no mutex from it. A static one
        // also covers two sinks alive at once, as when Configure replaces a logger still in use.
        static std::mutex flagLock;  // process-wide
        std::lock_guard lock(flagLock);
        const int fd = ::open(m_path.constData(), O_RDWR | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
        if (fd < 0) {
            // Saved at once, since the output calls may change errno. The message goes to standard
            // output because logging it as an Error would lead back into this sink.
            const int err = errno;
            std::fprintf(stdout, "【ErrorUploadSink】Failed to write error flag: %s\n", std::strerror(err));
            std::fflush(stdout);
            return;
        }
        ::close(fd);
    }
    void flush() override {}
    void set_pattern(const std::string&) override {}
    void set_formatter(std::unique_ptr<spdlog::formatter>) override {}

private:
    QByteArray m_path;
};

// A copy shares the loggers rather than duplicating them, and holding one keeps them and their
// sinks alive.
struct Loggers {
    std::shared_ptr<spdlog::logger> main;
    std::shared_ptr<spdlog::logger> run;  // none until configured
};

// Guards the pair behind loggers(), not the writing itself; the sinks have their own locks, so a
// slow disk does not block a thread fetching the pair.
std::mutex g_mutex;

// One sink for the process, shared by successive main loggers. Its formatter is set before any
// logger can use it.
std::shared_ptr<spdlog::sinks::sink> consoleSink() {
    static const auto sink = [] {
        auto s = std::make_shared<spdlog::sinks::stdout_color_sink_mt>();
        s->set_formatter(std::make_unique<MainLineFormatter>());
        return s;
    }();
    return sink;
}

std::shared_ptr<spdlog::logger> makeLogger(const char* name, spdlog::sinks_init_list sinks) {
    auto logger = std::make_shared<spdlog::logger>(name, sinks);
    logger->set_level(spdlog::level::info);
    logger->set_error_handler([](const std::string&) {});  // a log never throws into its caller
    return logger;
}

// Gives the live pair, so callers hold g_mutex while using the reference. The pair is never
// deleted, which lets destructors of other statics still log at exit.
Loggers& loggers() {
    static Loggers* l = new Loggers{makeLogger("main", {consoleSink()}), nullptr};  // lives to the end
    return *l;
}

Loggers current() {
    std::lock_guard lock(g_mutex);
    return loggers();
}

spdlog::level::level_enum toSpd(LogLevel l) {
    switch (l) {
    case LogLevel::Debug: return spdlog::level::debug;
    case LogLevel::Information: return spdlog::level::info;
    case LogLevel::Warning: return spdlog::level::warn;
    case LogLevel::Error: return spdlog::level::err;
    case LogLevel::Fatal: return spdlog::level::critical;
    }
    // Reached only by a value outside the enumeration.
    return spdlog::level::info;
}

}  // namespace

namespace Log {

namespace {

// The bidirectional formatting characters: marks, embeddings, overrides, isolates.
bool bidiFormatting(char16_t c) {
    return c == 0x200E || c == 0x200F || c == 0x061C || (c >= 0x202A && c <= 0x202E) || (c >= 0x2066 && c <= 0x2069);
}

template <typename Special>
QString escapeWhere(const QString& text, Special special) {
    // The usual case, with nothing to escape, returns the text without building a new one.
    if (std::none_of(text.begin(), text.end(), [&](QChar c) { return special(c.unicode()); })) return text;
    QString out;
    out.reserve(text.size() + 16);
    for (const QChar qc : text) {
        const char16_t c = qc.unicode();
        if (!special(c)) {
            out += qc;
        } else if (c == u'\n') {
            out += QLatin1String("\\n");
        } else if (c == u'\r') {
            out += QLatin1String("\\r");
        } else if (c == u'\t') {
            out += QLatin1String("\\t");
        } else if (c <= 0xFF) {
            out += QStringLiteral("\\x%1").arg(int(c), 2, 16, QLatin1Char('0'));
        } else {
            out += QStringLiteral("\\u%1").arg(int(c), 4, 16, QLatin1Char('0'));
        }
    }
    return out;
}

}  // namespace

QString Escaped(const QString& text) {
    // The bidirectional formatting characters too: a name holding one would otherwise turn
    // the rest of its line around wherever the line is shown.
    return escapeWhere(text, [](char16_t c) {
        return c < 0x20 || (c >= 0x7F && c <= 0x9F) || c == 0x2028 || c == 0x2029 || bidiFormatting(c);
    });
}

// Line breaks and tabs do not match this predicate, so they pass through unchanged.
QString EscapedBidi(const QString& text) { return escapeWhere(text, bidiFormatting); }

void Write(LogLevel level, const QString& message, const QString& exceptionText) {
    if (level == LogLevel::Debug) return;
    try {
        // A line break at the very end only ends the line (reports built line by line).
        QString body = message;
        while (body.endsWith(QLatin1Char('\n')) || body.endsWith(QLatin1Char('\r'))) body.chop(1);
        QByteArray text = Escaped(body).toUtf8();
        // Each part is escaped on its own and the raw break added between them, so an event takes
        // at most two lines: message "a\nb" with failure "c\nd" puts the escaped forms on one line
        // each.
        if (!exceptionText.isEmpty()) text += '\n' + Escaped(exceptionText).toUtf8();
        const auto logger = current().main;
        // The passed time is the one the formatters print. The text goes in as a string view, not
        // as a format string, so braces in a message are printed as they are.
        logger->log(tv::clock().wallNow(), spdlog::source_loc{}, toSpd(level),
                    spdlog::string_view_t(text.constData(), static_cast<size_t>(text.size())));
    } catch (...) {
    }
}

void Configure(const QString& dataFolder, const Options& options) {
    QDir dir(dataFolder);
    // The folders must exist before the first event, because opening a log file creates the file
    // but not its folder.
    dir.mkpath(QStringLiteral("logs"));
    dir.mkpath(QStringLiteral("runlog"));

    auto fileSink = std::make_shared<RolledFileSink>(dir.filePath(QStringLiteral("logs")), options.mainFileLimit,
                                                     options.mainRetained);
    fileSink->set_formatter(std::make_unique<MainLineFormatter>());
    auto flagSink = std::make_shared<ErrorFlagSink>(dir.filePath(QStringLiteral("ErrorFlag.txt")));
    auto runSink = std::make_shared<MonthlyFileSink>(dir.filePath(QStringLiteral("runlog")), options.runFileLimit,
                                                     options.runRetained);
    runSink->set_formatter(std::make_unique<RunLineFormatter>());

    // The sinks are served in this order, so the line of an Error is handed to the file before the
    // flag file is made.
    auto mainLogger = options.console ? makeLogger("main", {fileSink, consoleSink(), flagSink})
                                : makeLogger("main", {fileSink, flagSink});
    // Built completely before the lock is taken, so other threads see either the old pair or the
    // finished new one.
    Loggers next{std::move(mainLogger), makeLogger("run", {runSink})};
    std::lock_guard lock(g_mutex);
    loggers() = std::move(next);
}

void Configure() { Configure(commonFuns::DataFolder()); }

void CloseAndFlush() {
    // With no timing logger in the new pair, RunLog::Information drops its lines from here on.
    Loggers next{makeLogger("main", {consoleSink()}), nullptr};
    Loggers old;
    {
        std::lock_guard lock(g_mutex);
        // Moved out so that the old loggers are flushed and released after the lock has ended,
        // without holding up other writers.
        old = std::exchange(loggers(), std::move(next));
    }
    try {
        if (old.main) old.main->flush();
        if (old.run) old.run->flush();
    } catch (...) {
    }
    // The files close when the last writer lets go of the old loggers.
}

}  // namespace Log

namespace RunLog {

void Information(const QString& message) {
    try {
        const auto logger = current().run;
        // Without a timing logger, before Configure or after CloseAndFlush, the line is dropped
        // and not sent to the console.
        if (!logger) return;
        const QByteArray text = Log::Escaped(message).toUtf8();
        // This time also selects the month's file in MonthlyFileSink, so the stamp and the file
        // agree.
        logger->log(tv::clock().wallNow(), spdlog::source_loc{}, spdlog::level::info,
                    spdlog::string_view_t(text.constData(), static_cast<size_t>(text.size())));
    } catch (...) {
    }
}

}  // namespace RunLog
