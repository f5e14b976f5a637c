// The key file behind the pairing key: a missing or damaged file gets a new key, a stored
// key is read, and a file that is there but cannot be read is never written over (a new
// key would unpair every phone).

#include "remote/RemoteAccess.h"

#include <QDir>
#include <QFile>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QtTest>

#include <sys/stat.h>
#include <unistd.h>

namespace {

QByteArray readAll(const QString& path) {
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

bool writeAll(const QString& path, const QByteArray& bytes) {
    QFile f(path);
    return f.open(QIODevice::WriteOnly | QIODevice::Truncate) && f.write(bytes) == bytes.size();
}

bool isKey(const QString& text) { return QRegularExpression(QStringLiteral("^[0-9a-f]{32}$")).match(text).hasMatch(); }

mode_t modeOf(const QString& path) {
    struct stat st {};
    return ::stat(QFile::encodeName(path).constData(), &st) == 0 ? st.st_mode & 0777 : 0;
}

}  // namespace

class TestPairingKey : public QObject {
    Q_OBJECT
private slots:
    void init() {
        m_dir = std::make_unique<QTemporaryDir>();
        QVERIFY(m_dir->isValid());
        m_key = m_dir->filePath(QStringLiteral("data/pairing.key"));
    }

    void missingOrDamagedGetsANewKey_data() {
        QTest::addColumn<QByteArray>("stored");  // "-": no file
        QTest::newRow("missing") << QByteArray("-");
        QTest::newRow("empty") << QByteArray("");
        QTest::newRow("not a key") << QByteArray("0123456789abcdef0123456789abcdeZ");
        QTest::newRow("too short") << QByteArray("0123456789abcdef");
    }
    void missingOrDamagedGetsANewKey() {
        QFETCH(QByteArray, stored);
        if (stored != "-") {
            QVERIFY(QDir().mkpath(QFileInfo(m_key).absolutePath()));
            QVERIFY(writeAll(m_key, stored));
        }
        const QString key = tv::remote::loadOrCreateKey(m_key);
        QVERIFY2(isKey(key), qPrintable(key));
        QCOMPARE(readAll(m_key), key.toLatin1());
        QCOMPARE(modeOf(m_key), mode_t(0600));
        QCOMPARE(tv::remote::loadOrCreateKey(m_key), key);  // read back, not made again
    }

    void storedKeyIsKept() {
        QVERIFY(QDir().mkpath(QFileInfo(m_key).absolutePath()));
        const QByteArray stored = "00112233445566778899aabbccddeeff";
        QVERIFY(writeAll(m_key, stored + "\n"));
        QVERIFY(QFile::setPermissions(m_key, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ReadOther));
        QCOMPARE(tv::remote::loadOrCreateKey(m_key), QString::fromLatin1(stored));
        QCOMPARE(modeOf(m_key), mode_t(0600));
        QCOMPARE(readAll(m_key), stored + "\n");
    }

    // A key file that cannot be read now gives no key, and stays as it is for a later read.
    void unreadableFileIsLeftAlone_data() {
        QTest::addColumn<QString>("kind");
        QTest::newRow("input/output error") << QStringLiteral("eio");  // opens, every read fails
        QTest::newRow("no permission") << QStringLiteral("noaccess");
    }
    void unreadableFileIsLeftAlone() {
        QFETCH(QString, kind);
        QVERIFY(QDir().mkpath(QFileInfo(m_key).absolutePath()));
        const QByteArray stored = "00112233445566778899aabbccddeeff";
        if (kind == QLatin1String("eio")) {
            QVERIFY(QFile::link(QStringLiteral("/proc/self/mem"), m_key));
        } else {
            if (::geteuid() == 0) QSKIP("the superuser reads any file");
            QVERIFY(writeAll(m_key, stored));
            QVERIFY(QFile::setPermissions(m_key, QFileDevice::Permissions()));
        }
        const QStringList before = QDir(QFileInfo(m_key).absolutePath()).entryList(QDir::AllEntries | QDir::System | QDir::NoDotAndDotDot);
        QCOMPARE(tv::remote::loadOrCreateKey(m_key), QString());
        QCOMPARE(tv::remote::loadOrCreateKey(m_key), QString());
        QCOMPARE(QDir(QFileInfo(m_key).absolutePath()).entryList(QDir::AllEntries | QDir::System | QDir::NoDotAndDotDot), before);
        if (kind == QLatin1String("eio")) {
            QCOMPARE(QFileInfo(m_key).symLinkTarget(), QStringLiteral("/proc/self/mem"));
            return;
        }
        // readable again: the same key, so every paired phone still pairs
        QVERIFY(QFile::setPermissions(m_key, QFileDevice::ReadOwner | QFileDevice::WriteOwner));
        QCOMPARE(tv::remote::loadOrCreateKey(m_key), QString::fromLatin1(stored));
    }

private:
    std::unique_ptr<QTemporaryDir> m_dir;
    QString m_key;
};

QTEST_GUILESS_MAIN(TestPairingKey)
#include "test_pairing_key.moc"
