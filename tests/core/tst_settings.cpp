#include "core/errors.h"
#include "core/settings.h"
#include "tests/support/testutil.h"

#include <QTemporaryDir>
#include <QtTest>

using namespace taly;
using taly::test::b5;
using taly::test::readAll;
using taly::test::writeAll;

class tst_Settings : public QObject {
    Q_OBJECT
    QTemporaryDir m_dir;
    QString path() const { return m_dir.filePath(QStringLiteral("TALY.ini")); }

private Q_SLOTS:
    void init() { QFile::remove(path()); }

    // Each row: the file before, one operation, the file after.
    void writes_data();
    void writes();
    void reads_data();
    void reads();
    void listKeys();
    void big5NamesDoNotFoldTrailBytes();
    void severalWritersSeeEachOther();
    void refusedWriteKeepsOldFile_data();
    void refusedWriteKeepsOldFile();
    void noTruncationOfLongValuesOrManyKeys();
};

void tst_Settings::writes_data() {
    QTest::addColumn<QByteArray>("before");
    QTest::addColumn<QString>("op"); // "w" write, "e" erase, "b1"/"b0" write yes/no
    QTest::addColumn<QByteArray>("section");
    QTest::addColumn<QByteArray>("key");
    QTest::addColumn<QByteArray>("value");
    QTest::addColumn<QByteArray>("after");

    QTest::newRow("new file") << QByteArray() << "w" << QByteArray("S") << QByteArray("k") << QByteArray("v")
                              << QByteArray("[S]\r\nk=v\r\n");
    QTest::newRow("new key at section end")
        << QByteArray("[A]\r\na=1\r\n[B]\r\nb=2\r\n") << "w" << QByteArray("a") << QByteArray("z")
        << QByteArray("9") << QByteArray("[A]\r\na=1\r\nz=9\r\n[B]\r\nb=2\r\n");
    QTest::newRow("new key before blank lines")
        << QByteArray("[A]\r\na=1\r\n\r\n[B]\r\n") << "w" << QByteArray("A") << QByteArray("z") << QByteArray("9")
        << QByteArray("[A]\r\na=1\r\nz=9\r\n\r\n[B]\r\n");
    QTest::newRow("new section at file end, no final line end")
        << QByteArray("[A]\r\na=1") << "w" << QByteArray("C") << QByteArray("c") << QByteArray("3")
        << QByteArray("[A]\r\na=1\r\n[C]\r\nc=3\r\n");
    QTest::newRow("existing key replaced in place, case ignored, name kept")
        << QByteArray("[OPD]\r\nAbc=1\r\nx=2\r\n") << "w" << QByteArray("opd") << QByteArray("ABC")
        << QByteArray("7") << QByteArray("[OPD]\r\nAbc=7\r\nx=2\r\n");
    QTest::newRow("empty value") << QByteArray("[A]\r\nk=1\r\n") << "w" << QByteArray("A") << QByteArray("k")
                                 << QByteArray() << QByteArray("[A]\r\nk=\r\n");
    QTest::newRow("big5 passes through")
        << QByteArray() << "w" << b5("TALYgauge") << b5("科別") << b5("眼科") << b5("[TALYgauge]\r\n科別=眼科\r\n");
    QTest::newRow("erase removes header and entries, every copy")
        << QByteArray("[A]\r\na=1\r\n[B]\r\nb=2\r\n[a]\r\nq=3\r\n") << "e" << QByteArray("A") << QByteArray()
        << QByteArray() << QByteArray("[B]\r\nb=2\r\n");
    QTest::newRow("yes") << QByteArray() << "b1" << QByteArray("CheckItem") << QByteArray("noC1") << QByteArray()
                         << QByteArray("[CheckItem]\r\nnoC1=1\r\n");
    QTest::newRow("no") << QByteArray("[CheckItem]\r\nnoC1=1\r\n") << "b0" << QByteArray("CheckItem")
                        << QByteArray("NOC1") << QByteArray() << QByteArray("[CheckItem]\r\nnoC1=0\r\n");
    QTest::newRow("hand-edited lines and stray bytes kept")
        << QByteArray("junk line\n[A]\n; note\na = 1\n\xff\xfe\n") << "w" << QByteArray("A") << QByteArray("b")
        << QByteArray("2") << QByteArray("junk line\r\n[A]\r\n; note\r\na = 1\r\n\xff\xfe\r\nb=2\r\n");
    QTest::newRow("duplicate key: the first is replaced")
        << QByteArray("[A]\r\nk=1\r\nk=2\r\n") << "w" << QByteArray("A") << QByteArray("k") << QByteArray("3")
        << QByteArray("[A]\r\nk=3\r\nk=2\r\n");
}

void tst_Settings::writes() {
    QFETCH(QByteArray, before);
    QFETCH(QString, op);
    QFETCH(QByteArray, section);
    QFETCH(QByteArray, key);
    QFETCH(QByteArray, value);
    QFETCH(QByteArray, after);
    if (!before.isNull()) QVERIFY(writeAll(path(), before));
    const IniFile ini(path());
    if (op == QLatin1String("w")) ini.writeString(section, key, value);
    else if (op == QLatin1String("e")) ini.eraseSection(section);
    else ini.writeBool(section, key, op == QLatin1String("b1"));
    QCOMPARE(readAll(path()), after);
}

void tst_Settings::reads_data() {
    QTest::addColumn<QByteArray>("file");
    QTest::addColumn<QByteArray>("section");
    QTest::addColumn<QByteArray>("key");
    QTest::addColumn<QByteArray>("expected"); // "<def>" stands for the default
    const QByteArray f = "[A]\r\nk=v\r\nempty=\r\nspaced = x y \r\nnoequals\r\nk=second\r\n[B]\r\nk=b";
    QTest::newRow("value") << f << QByteArray("A") << QByteArray("k") << QByteArray("v");
    QTest::newRow("case ignored") << f << QByteArray("a") << QByteArray("K") << QByteArray("v");
    QTest::newRow("empty value is not the default") << f << QByteArray("A") << QByteArray("empty") << QByteArray("");
    QTest::newRow("blanks around = and value") << f << QByteArray("A") << QByteArray("spaced") << QByteArray("x y");
    QTest::newRow("line without = is no key") << f << QByteArray("A") << QByteArray("noequals")
                                              << QByteArray("<def>");
    QTest::newRow("absent key") << f << QByteArray("A") << QByteArray("zz") << QByteArray("<def>");
    QTest::newRow("absent section") << f << QByteArray("C") << QByteArray("k") << QByteArray("<def>");
    QTest::newRow("last line without line end") << f << QByteArray("B") << QByteArray("k") << QByteArray("b");
    QTest::newRow("no file") << QByteArray() << QByteArray("A") << QByteArray("k") << QByteArray("<def>");
}

void tst_Settings::reads() {
    QFETCH(QByteArray, file);
    QFETCH(QByteArray, section);
    QFETCH(QByteArray, key);
    QFETCH(QByteArray, expected);
    if (!file.isNull()) QVERIFY(writeAll(path(), file));
    const QByteArray got = IniFile(path()).readString(section, key, "<def>");
    QCOMPARE(got, expected);
}

void tst_Settings::listKeys() {
    QVERIFY(writeAll(path(), "[A]\r\nz=1\r\nb=2\r\n\r\nx\r\nB=3\r\na=4\r\n[C]\r\nq=1\r\n"));
    const IniFile ini(path());
    QCOMPARE(ini.readSection("a"), (QList<QByteArray>{"z", "b", "a"}));
    QVERIFY(ini.readSection("missing").isEmpty());
    // yes/no reads as a whole number; anything else is the default
    QVERIFY(writeAll(path(), "[F]\r\none=1\r\nzero=0\r\nhex=$10\r\nyes=yes\r\nneg=-3\r\n"));
    QCOMPARE(ini.readBool("F", "one", false), true);
    QCOMPARE(ini.readBool("F", "zero", true), false);
    QCOMPARE(ini.readBool("F", "hex", false), true);
    QCOMPARE(ini.readBool("F", "yes", true), true);
    QCOMPARE(ini.readBool("F", "yes", false), false);
    QCOMPARE(ini.readBool("F", "neg", false), true);
    QCOMPARE(ini.readBool("F", "absent", true), true);
}

void tst_Settings::big5NamesDoNotFoldTrailBytes() {
    // 0xA4 0x41 and 0xA4 0x61 are two different characters whose trail bytes are 'A' and 'a'.
    const QByteArray one("\xa4\x41"), other("\xa4\x61");
    const IniFile ini(path());
    ini.writeString(one, "k", "1");
    QCOMPARE(ini.readString(other, "k", "none"), QByteArray("none"));
    QCOMPARE(ini.readString(one, "K", "none"), QByteArray("1"));
}

void tst_Settings::severalWritersSeeEachOther() {
    const IniFile a(path()), b(path());
    a.writeString("S", "k", "1");
    QCOMPARE(b.readString("S", "k", ""), QByteArray("1"));
    b.writeString("S", "k", "2");
    QCOMPARE(a.readString("S", "k", ""), QByteArray("2"));
    // A file deleted meanwhile is not brought back: only what is written from then on.
    QFile::remove(path());
    a.writeString("T", "x", "y");
    QCOMPARE(readAll(path()), QByteArray("[T]\r\nx=y\r\n"));
}

void tst_Settings::refusedWriteKeepsOldFile_data() {
    QTest::addColumn<bool>("readOnlyFolder");
    QTest::newRow("read-only file") << false;
    QTest::newRow("read-only folder") << true;
}

void tst_Settings::refusedWriteKeepsOldFile() {
    QFETCH(bool, readOnlyFolder);
    if (::geteuid() == 0 && readOnlyFolder) QSKIP("root writes into read-only folders");
    QTemporaryDir dir;
    const QString p = dir.filePath(QStringLiteral("TALY.ini"));
    const QByteArray old = "[A]\r\nk=1\r\n";
    QVERIFY(writeAll(p, old));
    if (readOnlyFolder) QFile::setPermissions(dir.path(), QFileDevice::ReadOwner | QFileDevice::ExeOwner);
    else QFile::setPermissions(p, QFileDevice::ReadOwner);
    const IniFile ini(p);
    for (int op = 0; op < 2; ++op) {
        try {
            if (op == 0) ini.writeString("A", "k", "2");
            else ini.eraseSection("A");
            QFAIL("write was not refused");
        } catch (const Error& e) {
            QCOMPARE(e.message(), "Unable to write to " + QFile::encodeName(p));
        }
    }
    QFile::setPermissions(dir.path(), QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    QCOMPARE(readAll(p), old);
    QCOMPARE(ini.readString("A", "k", ""), QByteArray("1"));
    // Erasing a section that is not there writes nothing, so it is no error.
    ini.eraseSection("absent");
}

void tst_Settings::noTruncationOfLongValuesOrManyKeys() {
    const IniFile ini(path());
    const QByteArray longValue(5000, 'x');
    ini.writeString("S", "long", longValue);
    QCOMPARE(ini.readString("S", "long", ""), longValue);
    QByteArray file = "[Many]\r\n";
    for (int i = 0; i < 3000; ++i) file += "CODE" + QByteArray::number(i) + "XYZ=" + QByteArray::number(i) + "\r\n";
    QVERIFY(writeAll(path(), file));
    const auto keys = ini.readSection("Many");
    QCOMPARE(keys.size(), 3000);
    QCOMPARE(keys.last(), QByteArray("CODE2999XYZ"));
}

QTEST_GUILESS_MAIN(tst_Settings)
#include "tst_settings.moc"
