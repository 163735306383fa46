#include "core/errors.h"
#include "core/settings.h"
#include "locate/monthhistory.h"
#include "tests/support/monthlist.h"
#include "tests/support/recordinghost.h"
#include "tests/support/testutil.h"

#include <QTemporaryDir>
#include <QtTest>

using namespace taly;
using namespace Qt::StringLiterals;
using taly::test::b5;
using taly::test::readAll;
using taly::test::RecordingHost;
using taly::test::SortedMonthList;
using taly::test::writeAll;

using Labels = QList<QByteArray>;

class tst_MonthHistory : public QObject {
    Q_OBJECT
    QTemporaryDir m_dir;
    QString ini() const { return m_dir.filePath(u"TALY.ini"_s); }
    RecordingHost m_host;

  private Q_SLOTS:
    void init() {
        QFile::remove(ini());
        m_host = {};
    }

    // The list's own order: ascending text, ASCII case ignored, whatever the order of adding.
    void sortOrder() {
        SortedMonthList list;
        for (const QByteArray& l :
             Labels{"11302", "11301(2)", "11301", "11301(10)", "11301(1)", "abc", "ABD", "Abc(1)"})
            list.add(l);
        QCOMPARE(list.items,
                 (Labels{"11301", "11301(1)", "11301(10)", "11301(2)", "11302", "abc", "Abc(1)", "ABD"}));
    }

    // Each row: the labels the list holds before, the claim month; the label taken.
    void addLabel_data() {
        QTest::addColumn<Labels>("before");
        QTest::addColumn<QByteArray>("ym");
        QTest::addColumn<QByteArray>("label");
        QTest::newRow("free") << Labels{"11302"} << QByteArray("11301") << QByteArray("11301");
        QTest::newRow("second") << Labels{"11301"} << QByteArray("11301") << QByteArray("11301(1)");
        QTest::newRow("third") << Labels{"11301", "11301(1)"} << QByteArray("11301")
                               << QByteArray("11301(2)");
        QTest::newRow("plain free again") << Labels{"11301(1)"} << QByteArray("11301") << QByteArray("11301");
        QTest::newRow("gap") << Labels{"11301", "11301(2)"} << QByteArray("11301") << QByteArray("11301(1)");
        QTest::newRow("case ignored") << Labels{"abc", "ABC(1)"} << QByteArray("Abc") << QByteArray("Abc(2)");
        QTest::newRow("Big5 trail byte is no letter")
            << Labels{b5("兀")} << b5("乙") << b5("乙"); // A4 61 / A4 41: trail bytes 'a' and 'A'
    }
    void addLabel() {
        QFETCH(Labels, before);
        QFETCH(QByteArray, ym);
        QFETCH(QByteArray, label);
        SortedMonthList list;
        for (const QByteArray& l : before) {
            list.add(l);
            IniFile(ini()).writeString(kMonthSection, l, "/claims/earlier");
        }
        AddMonthEntry(list, IniFile(ini()), m_host, ym, "/claims/x");
        QVERIFY(list.items.contains(label));
        QCOMPARE(list.items.size(), before.size() + 1);
        QCOMPARE(list.scrolls, 0);
        QCOMPARE(IniFile(ini()).readString(kMonthSection, label, "missing"), QByteArray("/claims/x"));
    }

    // AddMonthEntry never looks at stored paths: one month found twice at one place gets two labels.
    void addIgnoresStoredPaths() {
        SortedMonthList list;
        AddMonthEntry(list, IniFile(ini()), m_host, "11301", "/a");
        AddMonthEntry(list, IniFile(ini()), m_host, "11301", "/a");
        QCOMPARE(list.items, (Labels{"11301", "11301(1)"}));
        QCOMPARE(readAll(ini()), QByteArray("[TALYdata]\r\n11301=/a\r\n11301(1)=/a\r\n"));
    }

    // The open command's variant. Each row: the settings file before, the list before, the
    // month and path opened; the list and the file after.
    void recordOpened_data() {
        QTest::addColumn<QByteArray>("file");
        QTest::addColumn<Labels>("before");
        QTest::addColumn<QByteArray>("path");
        QTest::addColumn<Labels>("after");
        QTest::addColumn<QByteArray>("fileAfter");
        const QByteArray two = "[TALYdata]\r\n11301=/a\r\n11301(1)=/b\r\n";
        QTest::newRow("new month") << QByteArray() << Labels{} << QByteArray("/a") << Labels{"11301"}
                                   << QByteArray("[TALYdata]\r\n11301=/a\r\n");
        QTest::newRow("same place again: nothing")
            << two << Labels{"11301", "11301(1)"} << QByteArray("/b") << Labels{"11301", "11301(1)"} << two;
        QTest::newRow("third place") << two << Labels{"11301", "11301(1)"} << QByteArray("/c")
                                     << Labels{"11301", "11301(1)", "11301(2)"} << two + "11301(2)=/c\r\n";
        QTest::newRow("path compared with case")
            << QByteArray("[TALYdata]\r\n11301=/A\r\n") << Labels{"11301"} << QByteArray("/a")
            << Labels{"11301", "11301(1)"} << QByteArray("[TALYdata]\r\n11301=/A\r\n11301(1)=/a\r\n");
        QTest::newRow("listed without key: the file's labels listed")
            << QByteArray() << Labels{"11301", "11209"} << QByteArray("/a") << Labels{"11301"}
            << QByteArray("[TALYdata]\r\n11301=/a\r\n");
        QTest::newRow("stored None") << QByteArray("[TALYdata]\r\n11301=None\r\n") << Labels{"11301"}
                                     << QByteArray("/a") << Labels{"11301"}
                                     << QByteArray("[TALYdata]\r\n11301=/a\r\n");
        // Another window recorded the month after this list was filled: its label stays its own.
        QTest::newRow("another window's month is kept")
            << QByteArray("[TALYdata]\r\n11301=/old\r\n") << Labels{} << QByteArray("/a")
            << Labels{"11301", "11301(1)"} << QByteArray("[TALYdata]\r\n11301=/old\r\n11301(1)=/a\r\n");
    }
    void recordOpened() {
        QFETCH(QByteArray, file);
        QFETCH(Labels, before);
        QFETCH(QByteArray, path);
        QFETCH(Labels, after);
        QFETCH(QByteArray, fileAfter);
        if (!file.isEmpty()) QVERIFY(writeAll(ini(), file));
        SortedMonthList list;
        for (const QByteArray& l : before)
            list.add(l);
        const bool recorded = RecordOpenedMonth(list, IniFile(ini()), m_host, "11301", path);
        QCOMPARE(list.items, after);
        QCOMPARE(recorded, readAll(ini()) != file);
        QCOMPARE(list.scrolls, recorded ? 1 : 0);
        QCOMPARE(readAll(ini()), fileAfter);
    }

    // A claim month that would not read back as the same key, or that the reopen would not find
    // again, is not recorded by either command: the list and the file stay, a message says so.
    void unrecordableLabel_data() {
        QTest::addColumn<QByteArray>("ym");
        QTest::newRow("=") << QByteArray("114=03");
        QTest::newRow("section-like") << QByteArray("[OPD]");
        QTest::newRow("[ at start") << QByteArray("[11403");
        QTest::newRow("blank before") << QByteArray(" 11403");
        QTest::newRow("blank after") << QByteArray("11403 ");
        QTest::newRow("control byte after") << QByteArray("11403\x01");
        QTest::newRow("empty") << QByteArray();
        QTest::newRow("line end") << QByteArray("114\r\n03");
    }
    void unrecordableLabel() {
        QFETCH(QByteArray, ym);
        QVERIFY(!isRecordableMonthLabel(ym));
        const QByteArray file = "[TALYdata]\r\n11302=/old\r\n";
        QVERIFY(writeAll(ini(), file));
        SortedMonthList list;
        list.add("11302");
        for (int again = 0; again < 2; ++again) {
            QVERIFY(!RecordOpenedMonth(list, IniFile(ini()), m_host, ym, "/a"));
            AddMonthEntry(list, IniFile(ini()), m_host, ym, "/b");
        }
        QCOMPARE(list.items, Labels{"11302"});
        QCOMPARE(list.scrolls, 0);
        QCOMPARE(readAll(ini()), file);
        QCOMPARE(m_host.boxes.size(), 4);
        for (const auto& box : m_host.boxes) {
            QCOMPARE(box.kind, RecordingHost::Kind::Information);
            QVERIFY(box.text.contains(ym));
        }
        QVERIFY(isRecordableMonthLabel("11403") && isRecordableMonthLabel("11403(1)") &&
                isRecordableMonthLabel(b5("一一四年三月")));
    }

    // A refused write reaches the caller; the label is in the list by then.
    void refusedWrite() {
        QVERIFY(writeAll(ini(), "[TALYdata]\r\n"));
        QVERIFY(QFile::setPermissions(ini(), QFileDevice::ReadOwner | QFileDevice::ReadGroup |
                                                 QFileDevice::ReadOther));
        SortedMonthList list;
        QVERIFY_THROWS_EXCEPTION(Error, RecordOpenedMonth(list, IniFile(ini()), m_host, "11301", "/a"));
        QCOMPARE(list.items, Labels{"11301"});
        // The next one lists the file's labels first, where the refused one is not.
        QVERIFY_THROWS_EXCEPTION(Error, AddMonthEntry(list, IniFile(ini()), m_host, "11301", "/a"));
        QCOMPARE(list.items, Labels{"11301"});
    }
};

QTEST_GUILESS_MAIN(tst_MonthHistory)
#include "tst_monthhistory.moc"
