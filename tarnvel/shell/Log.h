#pragma once
// The main log (logs/log.txt, also echoed to the console) and the timing log (runlog/).

#include <QString>
#include <exception>

enum class LogLevel { Debug, Information, Warning, Error, Fatal };

namespace Log {

// Writes one event; exceptionText, when not empty, is written on the line after the message.
void Write(LogLevel level, const QString& message, const QString& exceptionText = QString());

inline void Debug(const QString& m) { Write(LogLevel::Debug, m); }
inline void Information(const QString& m) { Write(LogLevel::Information, m); }
inline void Warning(const QString& m) { Write(LogLevel::Warning, m); }
inline void Warning(const QString& m, const std::exception& ex) { Write(LogLevel::Warning, m, QString::fromUtf8(ex.what())); }
inline void Error(const QString& m) { Write(LogLevel::Error, m); }
inline void Error(const QString& m, const std::exception& ex) { Write(LogLevel::Error, m, QString::fromUtf8(ex.what())); }
inline void Fatal(const QString& m) { Write(LogLevel::Fatal, m); }
inline void Fatal(const QString& m, const std::exception& ex) { Write(LogLevel::Fatal, m, QString::fromUtf8(ex.what())); }

// Flushes and closes both logs (end of the program, before any forced exit).
void CloseAndFlush();

}  // namespace Log

// The timing log (App.RunLogger): plain lines at level Information.
namespace RunLog {
void Information(const QString& message);
}
