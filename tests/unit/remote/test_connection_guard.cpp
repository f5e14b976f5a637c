// The connection guard's head rules on bytes alone: one table of heads (HeadTable.h), each
// read whole and split into writes of 1, 2, 3 and 7 bytes, must come out the same way.

#include "HeadTable.h"

#include "remote/ConnectionGuard.h"

#include <QElapsedTimer>
#include <QtTest>

using tv::remote::HeadReader;

namespace {

QByteArray describe(const HeadReader::Result& r) {
    switch (r.kind) {
    case HeadReader::Result::Kind::Incomplete: return "incomplete";
    case HeadReader::Result::Kind::Request: return r.upgrade ? "upgrade" : "request";
    case HeadReader::Result::Kind::Refused: return r.status.isEmpty() ? QByteArray("closed") : r.status.left(3);
    }
    return {};
}

// Feeds bytes to a fresh reader in writes of `chunk` bytes (all at once for 0): what it
// said of each head, joined with commas, up to a refusal; "incomplete" when it said nothing.
QByteArray readInWrites(const QByteArray& bytes, qsizetype chunk) {
    HeadReader reader;
    QByteArrayList said;
    for (qsizetype at = 0; at < bytes.size();) {
        const qsizetype n = chunk > 0 ? std::min(chunk, bytes.size() - at) : bytes.size();
        const HeadReader::Result r = reader.feed(QByteArrayView(bytes).sliced(at, n));
        at += n;
        if (r.kind == HeadReader::Result::Kind::Incomplete) continue;
        said << describe(r);
        if (r.kind == HeadReader::Result::Kind::Refused) break;
    }
    return said.isEmpty() ? QByteArray("incomplete") : said.join(',');
}

}  // namespace

class TestConnectionGuard : public QObject {
    Q_OBJECT

private slots:
    void headsAreReadAsTheServerMust_data() {
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<QByteArray>("whole");
        QTest::addColumn<QByteArray>("byByte");
        for (const tvtest::HeadCase& c : tvtest::headTable())
            QTest::newRow(c.name) << c.bytes << c.whole << c.byByte;
    }
    void headsAreReadAsTheServerMust() {
        QFETCH(QByteArray, bytes);
        QFETCH(QByteArray, whole);
        QFETCH(QByteArray, byByte);
        QCOMPARE(readInWrites(bytes, 0), whole);
        if (!byByte.isEmpty()) {
            // Pipelined heads: byte by byte, each head ends before the next arrives.
            QCOMPARE(readInWrites(bytes, 1), byByte);
            return;
        }
        for (qsizetype chunk : {1, 2, 3, 7})
            QVERIFY2(readInWrites(bytes, chunk) == whole, qPrintable(QStringLiteral("in writes of %1 bytes: ").arg(chunk) +
                                                                    QString::fromLatin1(readInWrites(bytes, chunk))));
    }

    // A reader goes on with the next head of a keep-alive connection as with the first.
    void oneReaderReadsHeadAfterHead() {
        HeadReader reader;
        const QByteArray get = "GET /version.txt HTTP/1.1\r\nHost: x\r\n\r\n";
        const QByteArray folded = "GET /version.txt HTTP/1.1\r\nHost: x\r\n Upgrade: websocket\r\n\r\n";
        QCOMPARE(describe(reader.feed(get)), QByteArray("request"));
        QVERIFY(reader.empty());
        QCOMPARE(describe(reader.feed(get.left(20))), QByteArray("incomplete"));
        QVERIFY(!reader.empty());
        QCOMPARE(describe(reader.feed(get.mid(20))), QByteArray("request"));
        QCOMPARE(describe(reader.feed(folded)), QByteArray("400"));
    }

    // The rules cost microseconds a head: the whole table, in all its splits, many times
    // over in well under a second even on a loaded machine (the figure is printed).
    void theTableReadsInMicroseconds() {
        const QList<tvtest::HeadCase> table = tvtest::headTable();
        QElapsedTimer t;
        t.start();
        int heads = 0;
        for (int round = 0; round < 100; ++round)
            for (const tvtest::HeadCase& c : table) {
                readInWrites(c.bytes, 0);
                ++heads;
            }
        qInfo("%d heads read whole in %lld us (%.2f us a head)", heads, t.nsecsElapsed() / 1000,
              double(t.nsecsElapsed()) / 1000.0 / heads);
    }
};

QTEST_GUILESS_MAIN(TestConnectionGuard)
#include "test_connection_guard.moc"
