#pragma once
// The main log (logs/log.txt, also echoed to the console) and the timing log (runlog/).
// Until Log::Configure has run, events only go to the console.

#include <QString>
#include <cstdint>
#include <exception>

enum class LogLevel { Debug, Information, Warning, Error, Fatal };

namespace Log {

// Writes one event; exceptionText, when not empty, is written on the line after the message.
// Both are written through Escaped, so names taken from outside (window titles, file
// names) can neither split an event nor forge another one. Debug events are dropped.
// Never throws.
void Write(LogLevel level, const QString& message, const QString& exceptionText = QString());

inline void Debug(const QString& m) { Write(LogLevel::Debug, m); }
inline void Information(const QString& m) { Write(LogLevel::Information, m); }
inline void Warning(const QString& m) { Write(LogLevel::Warning, m); }
inline void Warning(const QString& m, const std::exception& ex) { Write(LogLevel::Warning, m, QString::fromUtf8(ex.what())); }
inline void Error(const QString& m) { Write(LogLevel::Error, m); }
inline void Error(const QString& m, const std::exception& ex) { Write(LogLevel::Error, m, QString::fromUtf8(ex.what())); }
inline void Fatal(const QString& m) { Write(LogLevel::Fatal, m); }
inline void Fatal(const QString& m, const std::exception& ex) { Write(LogLevel::Fatal, m, QString::fromUtf8(ex.what())); }

// The text with its line breaks and other control characters written as escapes: "\n",
// "\r", "\t", other C0/C1 controls and DEL as "\xHH", the Unicode line and paragraph
// separators as "\u2028"/"\u2029", and the bidirectional formatting characters (marks,
// embeddings, overrides, isolates: U+200E, U+200F, U+061C, U+202A-U+202E, U+2066-U+2069) as
// "\uHHHH", so a name can never turn the text after it around. Everything else, backslashes
// included, is kept.
QString Escaped(const QString& text);
// Only the bidirectional formatting characters of Escaped written as "\uHHHH": for text
// that is shown as it is otherwise (a name in a list, the lines of an older log).
QString EscapedBidi(const QString& text);

// Limits of the log files; the defaults are the program's.
struct Options {
    std::int64_t mainFileLimit = 307200;        // bytes per log file before the next one starts
    int mainRetained = 3;                       // newest log files kept
    std::int64_t runFileLimit = 1073741824;     // bytes per monthly timing-log file; later lines are dropped
    int runRetained = 31;                       // newest monthly files kept
    bool console = true;                        // echo the main log to standard output
};

// Sets up both logs in dataFolder: logs/log.txt (+ console + ErrorFlag.txt) and
// runlog/runinfoyyyyMM.txt; creates both sub-folders. Replaces an earlier set-up.
// Line times come from tv::clock().wallNow().
void Configure(const QString& dataFolder, const Options& options = Options());
// The same in the program's data folder (commonFuns::DataFolder()).
void Configure();

// Flushes and closes both logs (end of the program, before any forced exit).
// Later events go to the console only.
void CloseAndFlush();

}  // namespace Log

// The timing log (App.RunLogger): plain lines at level Information, one line per record
// (the message goes through Log::Escaped).
namespace RunLog {
void Information(const QString& message);
}
