// One detection pass as a table of window-list sequences, the program-path rule and
// the window-list text.

#include <QtTest>

#include "tracking/DetectionPass.h"
#include "tracking/wndInfoDetect.h"

namespace {

// "1:deck*" is window 1 titled "deck", in full screen; "~" stands for a blank title.
// The document name is the title in capitals, or what follows "=" in "1:p1=deck*".
QList<WndInfo> windows(const QString& layout) {
    QList<WndInfo> list;
    // Order is kept, so the first token is the front window of the pass. SkipEmptyParts turns the
    // layout "" into no tokens at all, which is how a row writes a pass without windows.
    for (const QString& token : layout.split(QLatin1Char(','), Qt::SkipEmptyParts)) {
        WndInfo w;
        const auto parts = token.split(QLatin1Char(':'));
        // A token must hold a colon: parts[0] is the handle and parts[1] the rest. The texts used
        // here therefore have no colon or comma of their own.
        w.WndH = parts[0].toLongLong();
        QString title = parts[1];
        w.IsFullScreen = title.endsWith(QLatin1Char('*'));
        // The star has to go before the title is compared with "~" or split at "=". Otherwise
        // "1:p1=deck*" would give the document name "deck*" instead of "deck".
        if (w.IsFullScreen) title.chop(1);
        // A blank title is two spaces, not an empty string, so WndTitle is not empty while the
        // document name, trimmed below, is.
        if (title == QLatin1String("~")) title = QStringLiteral("  ");
        const qsizetype eq = title.indexOf(QLatin1Char('='));
        w.WndTitle = eq < 0 ? title : title.left(eq);
        // "2:show a*" gives the title "show a" and the name "SHOW A"; "1:p1=deck*" gives "p1" and
        // "deck", with the name taken as written.
        w.WndTitleActual = eq < 0 ? title.trimmed().toUpper() : title.mid(eq + 1);
        list.append(w);
    }
    return list;
}

}  // namespace

// The rules are called directly on hand-made WndInfo records, so no real window is needed. Slots
// whose names end in _data fill the table for the slot of the same name without that ending, and
// Qt Test runs that slot once for each row.
class TestDetectionPass : public QObject {
    Q_OBJECT
private slots:
    // In each row, passes holds the window lists in time order, messages what all passes together
    // must send, and dumps the reasons they give. A message reads "message|title|document
    // name|window id", and the title part drops out when the title is empty.
    void sequence_data() {
        QTest::addColumn<QStringList>("passes");
        QTest::addColumn<QStringList>("messages");
        QTest::addColumn<QStringList>("dumps");
        // All three calls get two empty lists, so among the arguments only firstRun can tell the
        // first from the later ones. The text ends in "||0" because the title is left out, the
        // document name is empty and the window id is 0.
        QTest::newRow("no document at start: sent once") << QStringList{"", "", ""} << QStringList{"Mess_NoDocOpenWhenStart||0"}
                                                         << QStringList{};
        QTest::newRow("open after none") << QStringList{"", "1:a,2:b"}
                                         << QStringList{"Mess_NoDocOpenWhenStart||0", "M_Doc_OpenDoc|a|A|1"} << QStringList{};
        // The third pass repeats the second and must add nothing: a switch is told when the front
        // window changes, not for as long as it stays in front.
        QTest::newRow("switch") << QStringList{"1:a,2:b", "2:b,1:a", "2:b,1:a"}
                                << QStringList{"M_Doc_OpenDoc|a|A|1", "M_Doc_SwitchDoc|b|B|2"} << QStringList{"SwitchDoc"};
        QTest::newRow("switch to a blank title: dump only") << QStringList{"1:a,2:~", "2:~,1:a"}
                                                            << QStringList{"M_Doc_OpenDoc|a|A|1"} << QStringList{"SwitchDoc"};
        // The handle stays 1 and only the title changes, yet this counts as a switch to another
        // document.
        QTest::newRow("front window retitled") << QStringList{"1:a", "1:b"}
                                               << QStringList{"M_Doc_OpenDoc|a|A|1", "M_Doc_SwitchDoc|b|B|1"} << QStringList{"SwitchDoc"};
        // In this table the reason is FullScreen1 when the pass before had windows, and
        // FullScreen2 when it had none or there was no pass before.
        QTest::newRow("enter full screen once") << QStringList{"1:a", "1:a*", "1:a*", "1:a*"}
                                                << QStringList{"M_Doc_OpenDoc|a|A|1", "M_Doc_FullScreen|a|A|1"}
                                                << QStringList{"FullScreen1"};
        QTest::newRow("full screen from no window") << QStringList{"", "1:a*"}
                                                    << QStringList{"Mess_NoDocOpenWhenStart||0", "M_Doc_FullScreen|a|A|1"}
                                                    << QStringList{"FullScreen2"};
        // Title and document name both change here, from A to B, so a second message is due. In
        // the next row only the title changes while the name stays "deck", and one message is
        // enough.
        QTest::newRow("again after the title changes")
            << QStringList{"1:a*", "1:b*", "1:b*"} << QStringList{"M_Doc_FullScreen|a|A|1", "M_Doc_FullScreen|b|B|1"}
            << QStringList{"FullScreen2", "FullScreen1"};
        QTest::newRow("page turns retitle the show: one message")
            << QStringList{"1:p1=deck*", "1:p2=deck*", "1:p3=deck*"} << QStringList{"M_Doc_FullScreen|p1|deck|1"}
            << QStringList{"FullScreen2"};
        QTest::newRow("full-screen window behind the front one")
            << QStringList{"1:a", "1:a,2:b*"} << QStringList{"M_Doc_OpenDoc|a|A|1", "M_Doc_FullScreen|b|B|2"}
            << QStringList{"FullScreen1"};
        // Window 2 is gone from the second list, so the title and id in the exit message can only
        // come from the pass before. The new front window 3 brings no switch message in that pass.
        QTest::newRow("exit full screen: the previous record")
            << QStringList{"2:show a*,3:b", "3:b,1:a"}
            << QStringList{"M_Doc_FullScreen|show a|SHOW A|2", "M_Doc_ExitFullScreen|show a|SHOW A|2"}
            << QStringList{"FullScreen2", "ExitFullScreen"};
        // Closing the last window takes two passes to report: the second sends M_Doc_CloseAllDoc,
        // the third says that no document is open, and the fourth is silent.
        QTest::newRow("close all, then no document once")
            << QStringList{"1:a", "", "", ""}
            << QStringList{"M_Doc_OpenDoc|a|A|1", "M_Doc_CloseAllDoc||0", "Mess_NoDocOpenWhenStart||0"} << QStringList{};
        // The first pass has already sent Mess_NoDocOpenWhenStart, so the last pass, again without
        // windows, must not send it a second time.
        QTest::newRow("close all after no document was sent")
            << QStringList{"", "1:a", "", ""}
            << QStringList{"Mess_NoDocOpenWhenStart||0", "M_Doc_OpenDoc|a|A|1", "M_Doc_CloseAllDoc||0"} << QStringList{};
        QTest::newRow("enter and leave within one pass: nothing")
            << QStringList{"1:a", "1:a", "1:a"} << QStringList{"M_Doc_OpenDoc|a|A|1"} << QStringList{};
    }
    void sequence() {
        QFETCH(QStringList, passes);
        QFETCH(QStringList, messages);
        QFETCH(QStringList, dumps);
        QList<WndInfo> previous;
        // One variable serves the whole row, so what a call leaves in it reaches the next call.
        // Setting it anew for each pass would make each look like the first.
        bool firstRun = true;
        QStringList sent, dumped;
        for (const QString& pass : passes) {
            const QList<WndInfo> current = windows(pass);
            const tv::PassResult r = tv::detectionPass(previous, current, firstRun);
            if (r.message) {
                const auto& m = *r.message;
                // Builds the text the table uses. Window 1 with title "a" and name "A" gives
                // "M_Doc_OpenDoc|a|A|1"; an empty title gives "M_Doc_CloseAllDoc||0", where the
                // gap is the empty document name.
                sent << (m.title.isEmpty() ? QStringLiteral("%1|%2").arg(m.message, m.docName)
                                           : QStringLiteral("%1|%2|%3").arg(m.message, m.title, m.docName)) +
                            QStringLiteral("|%1").arg(m.wndId);
            }
            // The reason is collected apart from the message, because a pass may give one without
            // the other, as the switch to a blank title does.
            if (!r.dumpReason.isEmpty()) dumped << r.dumpReason;
            previous = current;
        }
        // Whole lists are compared, so a message too many or in the wrong order fails the row as
        // surely as one that was not sent.
        QCOMPARE(sent, messages);
        QCOMPARE(dumped, dumps);
    }

    // The strings of a fresh WndInfo are null, which isEmpty() alone does not tell from empty
    // ones. The message must carry strings that are empty but not null.
    void absentTextsAreSentEmpty() {
        WndInfo w;  // title and document name absent
        w.WndH = 7;
        bool firstRun = false;
        const auto r = tv::detectionPass({}, {w}, firstRun);
        QVERIFY(r.message);
        QVERIFY(!r.message->title.isNull() && r.message->title.isEmpty());
        QVERIFY(!r.message->docName.isNull() && r.message->docName.isEmpty());
    }

    void programPath_data() {
        QTest::addColumn<QStringList>("docPaths");   // one record each, AppPath "/app/<index>"
        QTest::addColumn<QString>("current");
        QTest::addColumn<QString>("expected");        // "" none, else "path|bundle"
        QTest::newRow("capital .PPTX") << QStringList{"/d/Talk.PPTX"} << "/old" << "/app/0|bundle0";
        QTest::newRow(".key") << QStringList{"/d/x.key"} << "/old" << "/app/0|bundle0";
        // Record 0 gets the path "/app/0", which is the current path already, so there is nothing
        // to update.
        QTest::newRow("same path") << QStringList{"/d/x.ppt"} << "/app/0" << "";
        QTest::newRow("empty DocPath never") << QStringList{"", "/d/x.pdf"} << "/old" << "";
        // Both documents qualify, but the search ends at "/d/a.ppt", whose program is the current
        // one. "/app/1" differs from the current path and is still not returned.
        QTest::newRow("only the first match counts") << QStringList{"/d/a.ppt", "/d/b.key"} << "/app/0" << "";
        QTest::newRow("later record when the first has no match") << QStringList{"/d/a.pdf", "/d/b.ppt"} << "/old" << "/app/1|bundle1";
    }
    void programPath() {
        QFETCH(QStringList, docPaths);
        QFETCH(QString, current);
        QFETCH(QString, expected);
        QList<WndInfo> list;
        for (int i = 0; i < docPaths.size(); ++i) {
            WndInfo w;
            w.DocPath = docPaths[i];
            w.AppPath = QStringLiteral("/app/%1").arg(i);
            w.BundleID = QStringLiteral("bundle%1").arg(i);
            list.append(w);
        }
        const auto r = tv::programPathUpdate(list, current);
        // An empty result becomes QString(), which compares equal to the "" of the table since
        // QCOMPARE does not tell a null QString from an empty one.
        QCOMPARE(r ? r->first + QLatin1Char('|') + r->second : QString(), expected);
    }

    // On Linux the program's own show format names the program too (its F5 starts the show).
    void programPathOfOwnFormats_data() {
        QTest::addColumn<QString>("docPath");
        QTest::addColumn<QString>("bundle");
        QTest::addColumn<bool>("recorded");
        QTest::newRow("LibreOffice, odp") << "/d/talk.odp" << "org.libreoffice.script" << true;
        QTest::newRow("LibreOffice, ODP") << "/d/TALK.ODP" << "org.libreoffice.script" << true;
        QTest::newRow("LibreOffice, odt") << "/d/notes.odt" << "org.libreoffice.script" << false;
        // The format and the program must belong together: dps counts under the two WPS bundles
        // and not under this one, and for odp it is the other way round.
        QTest::newRow("LibreOffice, dps") << "/d/talk.dps" << "org.libreoffice.script" << false;
        QTest::newRow("WPS, dps") << "/d/talk.dps" << "com.kingsoft.wpsoffice.mac.global" << true;
        QTest::newRow("WPS mainland, dps") << "/d/talk.dps" << "com.kingsoft.wpsoffice.mac" << true;
        QTest::newRow("WPS, odp") << "/d/talk.odp" << "com.kingsoft.wpsoffice.mac.global" << false;
        QTest::newRow("PDF viewer, odp") << "/d/talk.odp" << "" << false;
    }
    void programPathOfOwnFormats() {
        QFETCH(QString, docPath);
        QFETCH(QString, bundle);
        QFETCH(bool, recorded);
        WndInfo w;
        w.DocPath = docPath;
        w.AppPath = QStringLiteral("/usr/lib/program");
        w.BundleID = bundle;
        const auto r = tv::programPathUpdate({w}, QStringLiteral("/old"));
        QCOMPARE(r ? r->first + QLatin1Char('|') + r->second : QString(), recorded ? w.AppPath + QLatin1Char('|') + bundle : QString());
    }

    void debugTextOfNoWindows() { QCOMPARE(wndInfoDetect::getWndsDebugInfo(QList<WndInfo>{}), QString()); }

    void debugTextOfOneWindow() {
        WndInfo w;
        w.WndH = 42;
        w.PID = 7;
        w.Layer = 0;
        w.AppName = QStringLiteral("evince");
        w.WndTitle = QStringLiteral("deck.pdf");
        w.WndTitleActual = QStringLiteral("deck.pdf");
        w.IsFullScreen = true;
        w.WndRect = {0, 0, 1920, 1080};
        // Lines of 40 "=" enclose the list of windows, and a line of 40 "-" closes each record.
        // The comparison below is exact, so a changed label, line break or field order fails.
        const QString sep = QString(40, '=') + '\n';
        const QString expected = QStringLiteral("窗口总数: 1\n根窗口数: 1\n") + sep +
                                 "ParentWndH: 0\nWndH: 42\nPID: 7\nLayer: 0\nBundleID: \nAppName: evince\nAppPath: \nDocPath: \n"
                                 "Title: deck.pdf\nTitleActual: deck.pdf\nIs Full Screen: True\n"
                                 "Rectangles(Left: 0, Top: 0, Right: 1920, Bottom: 1080)\nAddiInfos: \n" +
                                 QString(40, '-') + '\n' + sep + QStringLiteral("实际打印窗口数: 1\n窗口总数: 1\n");
        QCOMPARE(wndInfoDetect::getWndsDebugInfo(QList<WndInfo>{w}), expected);
    }

    void debugTextOfHierarchyWithDuplicate() {
        auto rec = [](qint64 id, qint64 parent, const char* title) {
            WndInfo w;
            w.WndH = id;
            w.ParentWndH = parent;
            w.WndTitle = QString::fromUtf8(title);
            return w;
        };
        // Parent 99 is not in the list, so window 3 counts as a root beside window 1, which makes
        // two roots. The second record with id 2 counts in the total of 4 but is not printed
        // again, which leaves 3 printed and a difference of 1.
        const QList<WndInfo> list{rec(1, 0, "root"), rec(2, 1, "child"), rec(3, 99, "orphan"), rec(2, 1, "child again")};
        const QString text = wndInfoDetect::getWndsDebugInfo(list);
        QVERIFY(text.startsWith(QStringLiteral("窗口总数: 4\n根窗口数: 2\n")));
        QVERIFY(text.contains(QStringLiteral("\n    WndH: 2\n")));                           // child indented once
        QVERIFY(text.contains(QStringLiteral("    ") + QString(40, '-') + QStringLiteral("\n    ") + QString(40, '-') + '\n'));  // second id 2 seen already
        QVERIFY(text.contains(QStringLiteral("实际打印窗口数: 3\n窗口总数: 4\n警告：打印窗口数与总窗口数不匹配，差异: 1\n")));
        QVERIFY(text.endsWith(QStringLiteral("发现重复的窗口句柄数量: 1\n重复句柄: 2, 出现次数: 2\n  标题: child, 父句柄: 1\n"
                                             "  标题: child again, 父句柄: 1\n")));
        // A repeated handle is reported as a duplicate only. It must not show up as a window
        // outside the hierarchy as well.
        QVERIFY(!text.contains(QStringLiteral("未在层级结构中处理的窗口数")));
    }

    // Titles are text: placeholders in them are not filled with the other fields.
    void debugTextKeepsPlaceholdersInTitles() {
        auto rec = [](qint64 id, qint64 parent, const QString& title) {
            WndInfo w;
            w.WndH = id;
            w.ParentWndH = parent;
            w.WndTitle = title;
            return w;
        };
        // "%2" and "%1" are what QString::arg replaces. If the title were put in first and a later
        // arg call ran over the result, another field would land inside the title.
        const QString title = QStringLiteral("100%2 sure %1.pdf");
        // 5 twice (a duplicate), 8 and 9 each other's parents (outside the hierarchy)
        const QList<WndInfo> list{rec(5, 0, title), rec(5, 0, title), rec(8, 9, title), rec(9, 8, title)};
        const QString text = wndInfoDetect::getWndsDebugInfo(list);
        QVERIFY2(text.contains(QStringLiteral("未处理窗口: Handle=8, ParentHandle=9, Title=100%2 sure %1.pdf\n")),
                 qPrintable(text));
        QVERIFY2(text.contains(QStringLiteral("  标题: 100%2 sure %1.pdf, 父句柄: 0\n")), qPrintable(text));
        QVERIFY2(text.contains(QStringLiteral("Title: 100%2 sure %1.pdf\n")), qPrintable(text));
    }
};

QTEST_GUILESS_MAIN(TestDetectionPass)
#include "test_detection_pass.moc"
