/*
 * Prints both logs to stderr under one shared mutex, so events from different threads do not mix;
 * the timing log differs by its prefix.
 */
#include "Log.h"

#include <cstdio>
#include <mutex>

// Console-only logging; the file sinks replace this.
namespace {
std::mutex g_mutex;
const char* levelName(LogLevel l) {
    switch (l) {
    case LogLevel::Debug: return "Debug";
    case LogLevel::Information: return "Information";
    case LogLevel::Warning: return "Warning";
    case LogLevel::Error: return "Error";
    case LogLevel::Fatal: return "Fatal";
    }
    // Reached only by a value outside the enumeration, which then prints as "[]".
    return "";
}
}  // namespace

namespace Log {
void Write(LogLevel level, const QString& message, const QString& exceptionText) {
    if (level == LogLevel::Debug) return;
    // Held over both prints, so the exception text stays directly below its message.
    std::lock_guard lock(g_mutex);
    std::fprintf(stderr, "[%s] %s\n", levelName(level), message.toUtf8().constData());
    if (!exceptionText.isEmpty()) std::fprintf(stderr, "%s\n", exceptionText.toUtf8().constData());
}
void CloseAndFlush() { std::fflush(stderr); }
}  // namespace Log

namespace RunLog {
void Information(const QString& message) {
    std::lock_guard lock(g_mutex);
    std::fprintf(stderr, "[RunLog] %s\n", message.toUtf8().constData());
}
}  // namespace RunLog
