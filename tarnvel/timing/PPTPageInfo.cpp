/*
 * Gets a slide status by running an automation script in a separate process and reading the JSON
 * it prints. QueryWith first has ensureCopy place the script in the temporary folder, then runs it
 * and parses the output. The copy is kept between calls, so repeated queries for one script write
 * it once. Failures are logged and come back as an empty status.
 */
#include "timing/PPTPageInfo.h"

#include "base/Log.h"
#include "platform/ProcessRunner.h"
#include "settings/TQJsonContext.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <stdexcept>

const QString PPTPageInfo::kPowerPointScript = QStringLiteral(":/Assets/Scripts/GetPPTInfo.scpt");
const QString PPTPageInfo::kKeynoteScript = QStringLiteral(":/Assets/Scripts/GetKeyNoteInfo.scpt");

#if !defined(Q_OS_MACOS)
// The scripts drive macOS programs through osascript (macos/PPTPageInfoMac.cpp); elsewhere
// there is nothing to ask, and an empty status is no failure worth a log line.
PPTStatus PPTPageInfo::Query(const QString&) { return PPTStatus{}; }
#endif

// A ":/" path exists only inside this process, so the runner needs a real file. The copy is reused
// only if it came from the same asset and is still on disk, as a temporary folder may be emptied
// between queries.
bool PPTPageInfo::ensureCopy(const QString& scriptAsset) {
    if (_lastScriptUri == scriptAsset && _tempScriptPath && QFileInfo::exists(*_tempScriptPath)) return true;
    try {
        if (_tempScriptPath && QFileInfo::exists(*_tempScriptPath)) QFile::remove(*_tempScriptPath);
        _tempScriptPath = QDir(QDir::tempPath()).filePath(QFileInfo(scriptAsset).fileName());
        QFile source(scriptAsset);
        if (!source.open(QIODevice::ReadOnly)) throw std::runtime_error(source.errorString().toStdString());
        QFile target(*_tempScriptPath);
        if (!target.open(QIODevice::WriteOnly | QIODevice::Truncate))
            throw std::runtime_error(target.errorString().toStdString());
        char buffer[4096];
        for (;;) {
            const qint64 got = source.read(buffer, sizeof buffer);
            if (got < 0) throw std::runtime_error(source.errorString().toStdString());
            if (got == 0) break;
            // A short write counts as a failure, because a truncated script must not reach the
            // runner.
            if (target.write(buffer, got) != got) throw std::runtime_error(target.errorString().toStdString());
        }
        // QFile buffers its writes, so a full disk may show only here; closing in the destructor
        // would report nothing.
        if (!target.flush()) throw std::runtime_error(target.errorString().toStdString());
        _lastScriptUri = scriptAsset;
        return true;
    } catch (const std::exception& ex) {
        Log::Error(QStringLiteral("临时文件写入失败: ") + QString::fromUtf8(ex.what()));
        return false;
    }
}

PPTStatus PPTPageInfo::QueryWith(const QString& runner, const QString& scriptAsset,
                                 std::chrono::milliseconds guardLimit) {
    if (scriptAsset.isEmpty()) return PPTStatus{};
    if (!ensureCopy(scriptAsset)) return PPTStatus{};
    try {
        tv::process::RunOptions options;
        options.afterOutputClosed = std::chrono::milliseconds(1000);
        options.timeout = guardLimit;
        options.captureOutput = true;
        options.captureError = true;
        // The path is one argument as it is: blanks and quotes in it need no quoting.
        const auto run = tv::process::run(runner, {*_tempScriptPath}, options);
        if (!run.started) throw std::runtime_error(run.error.toStdString());
        if (!run.exited()) {
            Log::Error(QStringLiteral("osascript 执行超时，已强制结束进程"));
            return PPTStatus{};
        }
        const QByteArray output = run.output.trimmed();
        PPTStatus status;
        if (!output.isEmpty()) {
            // Output that does not parse leaves the default status in place.
            if (auto parsed = TQJsonContext::Default().DeserializePPTStatus(output)) status = *parsed;
        }
        // Set after parsing, so the script's error text replaces any message that came with the
        // JSON.
        status.ResultMessage = QString::fromUtf8(run.errorOutput).trimmed();
        return status;
    } catch (const std::exception& ex) {
        Log::Error(QStringLiteral("PPT 查询致命异常: ") + QString::fromUtf8(ex.what()));
        return PPTStatus{};
    }
}
