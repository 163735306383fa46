/*
 * Compares percentage text from taly::percentText with fixed strings, one table row per count and
 * denominator, and checks the error text for a zero denominator.
 */
#include "claims/percent.h"
#include "core/errors.h"

#include <QtTest>

class tst_Percent : public QObject {
    Q_OBJECT
  private Q_SLOTS:
    void text_data() {
        QTest::addColumn<int>("count");
        QTest::addColumn<int>("denominator");
        QTest::addColumn<QByteArray>("expected");
        // 1/32 is exactly 3.125%, so this row pins a half going up, and also the whole part being
        // padded to two digits.
        QTest::newRow("1/32") << 1 << 32 << QByteArray("03.13%");
        QTest::newRow("1/3") << 1 << 3 << QByteArray("33.33%");
        QTest::newRow("2/3") << 2 << 3 << QByteArray("66.67%");
        QTest::newRow("60/40") << 60 << 40 << QByteArray("150.00%");
        QTest::newRow("1/-2") << 1 << -2 << QByteArray("-50.00%");
        QTest::newRow("5/40") << 5 << 40 << QByteArray("12.50%");
        QTest::newRow("11/200") << 11 << 200 << QByteArray("05.50%");
        QTest::newRow("3/8") << 3 << 8 << QByteArray("37.50%");
        QTest::newRow("0/7") << 0 << 7 << QByteArray("00.00%");
        // Halves where the binary double lies just below the half and would round down.
        QTest::newRow("23/160") << 23 << 160 << QByteArray("14.38%");
        QTest::newRow("1/1600") << 1 << 1600 << QByteArray("00.06%");
        // 29/800 is 3.625%, again an exact half, and has to end as 3.63.
        QTest::newRow("29/800") << 29 << 800 << QByteArray("03.63%");
        // The value is about -0.0033%; once rounded to zero it must lose its minus sign too.
        QTest::newRow("tiny negative rounds to zero") << -1 << 30000 << QByteArray("00.00%");
        QTest::newRow("negative half away from zero") << -1 << 1600 << QByteArray("-00.06%");
        // 2147483647 times 100 does not fit in 32 bits, so the scaling must not be done in int.
        QTest::newRow("large") << 2147483647 << 1 << QByteArray("214748364700.00%");
    }
    void text() {
        QFETCH(int, count);
        QFETCH(int, denominator);
        QFETCH(QByteArray, expected);
        QCOMPARE(taly::percentText(count, denominator), expected);
    }
    void divisionByZero() {
        try {
            taly::percentText(1, 0);
            QFAIL("no error");
        } catch (const taly::Error& e) {
            // The text is compared in full, so rewording the error breaks this test.
            QCOMPARE(e.message(), QByteArray("Floating point division by zero"));
        }
    }
};

QTEST_GUILESS_MAIN(tst_Percent)
#include "tst_percent.moc"
