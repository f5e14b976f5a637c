#pragma once
// The local stand-in of the problem-report service (report_receiver.py beside this file) as
// seen by a test: started on 127.0.0.1 with the given options, it records every form it
// receives; posts() reads them back, part by part.

#include <QByteArray>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QList>
#include <QProcess>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>
#include <QUrl>

#include "TimeScale.h"

namespace reportreceiver {

struct Part {
    QString name, filename, type;
    QByteArray body;
};

class Receiver {
public:
    explicit Receiver(const QStringList& args = {}) {
        m_process.setProgram(QStringLiteral("python3"));
        m_process.setArguments(QStringList{QStringLiteral(TARNVEL_SOURCE_DIR "/tests/tools/report_receiver.py"),
                                           QStringLiteral("--record"), record()} + args);
        m_process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        m_process.start();
        if (m_process.waitForReadyRead(tvtest::scaled(20000))) m_port = m_process.readLine().trimmed().toInt();
    }
    ~Receiver() {
        m_process.kill();
        m_process.waitForFinished(tvtest::scaled(5000));
    }
    Receiver(const Receiver&) = delete;
    Receiver& operator=(const Receiver&) = delete;

    QUrl url() const { return QUrl(QStringLiteral("http://127.0.0.1:%1/upInfoKWX.php").arg(m_port)); }
    int port() const { return m_port; }
    // Every form received so far, in order of arrival.
    QList<QList<Part>> posts() const {
        QList<QList<Part>> all;
        QFile f(record());
        if (!f.open(QIODevice::ReadOnly)) return all;
        for (const QByteArray& line : f.readAll().split('\n')) {
            if (line.isEmpty()) continue;
            QList<Part> parts;
            for (const QJsonValue& v : QJsonDocument::fromJson(line).object().value(QStringLiteral("parts")).toArray()) {
                const QJsonObject o = v.toObject();
                parts << Part{o.value(QStringLiteral("name")).toString(), o.value(QStringLiteral("filename")).toString(),
                              o.value(QStringLiteral("type")).toString(),
                              QByteArray::fromHex(o.value(QStringLiteral("body")).toString().toLatin1())};
            }
            all << parts;
        }
        return all;
    }
    // The part of that name in a form (an empty part when there is none).
    static Part part(const QList<Part>& parts, const QString& name) {
        for (const Part& p : parts)
            if (p.name == name) return p;
        return {};
    }

private:
    QString record() const { return m_dir.filePath(QStringLiteral("posts.jsonl")); }
    QTemporaryDir m_dir;
    QProcess m_process;
    int m_port = 0;
};

}  // namespace reportreceiver
