#include <QtTest>
class TestClockX11 : public QObject {
    Q_OBJECT
};
QTEST_MAIN(TestClockX11)
#include "test_clock_x11.moc"
