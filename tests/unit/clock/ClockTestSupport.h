/*
 * Stands in for the clock's window back end and reads back the log, so tests can check what the
 * clock code did. Calls may come from several threads, so one mutex guards the recorded calls and
 * images, and the readers return copies that stay valid while recording goes on. Log text is
 * complete only once the log is closed, so a test reads it after the work it checks.
 */
#pragma once
// Shared pieces of the clock tests: a recording back end and a log reader.

#include "clock/IClockWndProvider.h"
#include "settings/WindowRect.h"
#include "base/Log.h"

#include <QDir>
#include <QFile>
#include <QImage>
#include <QString>
#include <QTemporaryDir>
#include <QThread>
#include <QVariantList>

#include <mutex>
#include <vector>

// Records every call with its arguments and the thread it came on.
class RecordingProvider final : public IClockWndProvider {
public:
    struct Call {
        QString op;
        QVariantList args;
        QThread* thread = nullptr;
    };

    void showClockWnd(int x, int y, int w, int h, double bg, double fg) override {
        add("showClockWnd", {x, y, w, h, bg, fg});
    }
    void showClockWndEx(int x, int y, int w, int h, double bg, double fg) override {
        add("showClockWndEx", {x, y, w, h, bg, fg});
    }
    // The image goes into its own list and the call is recorded without arguments, both under one
    // lock. The deep copy keeps the pixels even if the caller's buffer changes later.
    void SetImage(const QImage& bitmap) override {
        std::lock_guard lock(m_mutex);
        m_images.push_back(bitmap.copy());
        m_calls.push_back({QStringLiteral("SetImage"), {}, QThread::currentThread()});
    }
    void closeClockWnd() override { add("closeClockWnd", {}); }
    void closeClockWndEx() override { add("closeClockWndEx", {}); }
    std::shared_ptr<WindowRect> getClockRect() override {
        // add() releases the mutex before it is taken again below; holding it across both would
        // deadlock, as std::mutex is not recursive.
        add("getClockRect", {});
        auto r = std::make_shared<WindowRect>();
        std::lock_guard lock(m_mutex);
        r->setX(rect.x());
        r->setY(rect.y());
        r->setWidth(rect.width());
        r->setHeight(rect.height());
        return r;
    }
    // Recorded as "getClockRect", so a search for "getClockRectEx" finds nothing.
    std::shared_ptr<WindowRect> getClockRectEx() override { return getClockRect(); }
    void EnterOrQuitFS(bool enter) override { add("EnterOrQuitFS", {enter}); }
    void setWndOpacity(double opacity) override { add("setWndOpacity", {opacity}); }
    void ShowWndNow(double opacity, const QString& caller, const QString& member) override {
        add("ShowWndNow", {opacity, caller, member});
    }

    // A null op returns all calls in the order they arrived.
    std::vector<Call> calls(const QString& op = QString()) const {
        std::lock_guard lock(m_mutex);
        std::vector<Call> out;
        for (const Call& c : m_calls)
            if (op.isNull() || c.op == op) out.push_back(c);
        return out;
    }
    int count(const QString& op) const { return static_cast<int>(calls(op).size()); }
    // Locks only inside calls(). Opacities passed to ShowWndNow are left out.
    std::vector<double> opacities() const {
        std::vector<double> out;
        for (const Call& c : calls(QStringLiteral("setWndOpacity"))) out.push_back(c.args[0].toDouble());
        return out;
    }
    std::vector<QImage> images() const {
        std::lock_guard lock(m_mutex);
        return m_images;
    }
    // Leaves rect as it was.
    void clear() {
        std::lock_guard lock(m_mutex);
        m_calls.clear();
        m_images.clear();
    }

    QRect rect{0, 0, 0, 0};

private:
    void add(const char* op, QVariantList args) {
        std::lock_guard lock(m_mutex);
        m_calls.push_back({QString::fromLatin1(op), std::move(args), QThread::currentThread()});
    }

    mutable std::mutex m_mutex;
    std::vector<Call> m_calls;
    std::vector<QImage> m_images;
};

// Points the main log at a temporary folder; text() closes it and returns what was written.
class LogCapture {
public:
    LogCapture() { Log::Configure(m_dir.path()); }
    // Runs before m_dir is destroyed, so the log is closed before its folder is removed.
    ~LogCapture() { Log::CloseAndFlush(); }
    QString text() {
        Log::CloseAndFlush();
        QString all;
        const QDir logs(m_dir.path() + QStringLiteral("/logs"));
        // Files are joined in name order; one that cannot be opened is skipped.
        for (const QString& name : logs.entryList({QStringLiteral("log*.txt")}, QDir::Files, QDir::Name)) {
            QFile f(logs.filePath(name));
            if (f.open(QIODevice::ReadOnly)) all += QString::fromUtf8(f.readAll());
        }
        return all;
    }

private:
    QTemporaryDir m_dir;
};
