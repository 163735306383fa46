#include "core/conditions.h"
#include "core/defaults.h"
#include "core/errors.h"
#include "core/indicatortable.h"
#include "core/settings.h"
#include "platform/filelock.h"
#include "tests/support/hostile.h"
#include "tests/support/hostsystem.h"
#include "tests/support/selfexec.h"
#include "tests/support/smalltmpfs.h"
#include "tests/support/storagefaults.h"
#include "tests/support/testutil.h"

#include <QDir>
#include <QElapsedTimer>
#include <QProcess>
#include <QRandomGenerator>
#include <QTemporaryDir>
#include <QThread>
#include <QtTest>

using namespace taly;
using namespace taly::test;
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
    void unchangedWriteLeavesFileAlone();
    void noTruncationOfLongValuesOrManyKeys();

    // A document gives the bytes and reads of the single operations, one after the other.
    void documentMatchesSingleOperations_data();
    void documentMatchesSingleOperations();
    // Whatever the writer takes reads back as itself; whatever it refuses would not.
    void keysThatReadBack_data();
    void keysThatReadBack();
    void sectionsAndValuesThatReadBack();
    // A failed step anywhere in the write leaves the old file, or no file, and nothing else.
    void failedStepKeepsOldFile_data();
    void failedStepKeepsOldFile();
    void fullFileSystem_data();
    void fullFileSystem();
    void unreadableFileIsNeverWrittenOver();
    void lockHeldByAnotherRun();
    void specialFileAtTheLockPath();
    void threeProcessesKeepEveryKey();
    void killedSaveLeavesOldOrNew();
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
        << QByteArray("[A]\r\na=1\r\n\r\n[B]\r\n") << "w" << QByteArray("A") << QByteArray("z")
        << QByteArray("9") << QByteArray("[A]\r\na=1\r\nz=9\r\n\r\n[B]\r\n");
    QTest::newRow("new section at file end, no final line end")
        << QByteArray("[A]\r\na=1") << "w" << QByteArray("C") << QByteArray("c") << QByteArray("3")
        << QByteArray("[A]\r\na=1\r\n[C]\r\nc=3\r\n");
    QTest::newRow("existing key replaced in place, case ignored, name kept")
        << QByteArray("[OPD]\r\nAbc=1\r\nx=2\r\n") << "w" << QByteArray("opd") << QByteArray("ABC")
        << QByteArray("7") << QByteArray("[OPD]\r\nAbc=7\r\nx=2\r\n");
    QTest::newRow("empty value") << QByteArray("[A]\r\nk=1\r\n") << "w" << QByteArray("A") << QByteArray("k")
                                 << QByteArray() << QByteArray("[A]\r\nk=\r\n");
    QTest::newRow("big5 passes through") << QByteArray() << "w" << b5("TALYgauge") << b5("科別") << b5("眼科")
                                         << b5("[TALYgauge]\r\n科別=眼科\r\n");
    QTest::newRow("erase removes header and entries, every copy")
        << QByteArray("[A]\r\na=1\r\n[B]\r\nb=2\r\n[a]\r\nq=3\r\n") << "e" << QByteArray("A") << QByteArray()
        << QByteArray() << QByteArray("[B]\r\nb=2\r\n");
    QTest::newRow("yes") << QByteArray() << "b1" << QByteArray("CheckItem") << QByteArray("noC1")
                         << QByteArray() << QByteArray("[CheckItem]\r\nnoC1=1\r\n");
    QTest::newRow("no") << QByteArray("[CheckItem]\r\nnoC1=1\r\n") << "b0" << QByteArray("CheckItem")
                        << QByteArray("NOC1") << QByteArray() << QByteArray("[CheckItem]\r\nnoC1=0\r\n");
    QTest::newRow("hand-edited lines and stray bytes kept")
        << QByteArray("junk line\n[A]\n; note\na = 1\n\xff\xfe\n") << "w" << QByteArray("A")
        << QByteArray("b") << QByteArray("2")
        << QByteArray("junk line\r\n[A]\r\n; note\r\na = 1\r\n\xff\xfe\r\nb=2\r\n");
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
    if (op == QLatin1String("w"))
        ini.writeString(section, key, value);
    else if (op == QLatin1String("e"))
        ini.eraseSection(section);
    else
        ini.writeBool(section, key, op == QLatin1String("b1"));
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
    QTest::newRow("empty value is not the default")
        << f << QByteArray("A") << QByteArray("empty") << QByteArray("");
    QTest::newRow("blanks around = and value")
        << f << QByteArray("A") << QByteArray("spaced") << QByteArray("x y");
    QTest::newRow("line without = is no key")
        << f << QByteArray("A") << QByteArray("noequals") << QByteArray("<def>");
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

// Writing back the value a key holds (each start does it for the two options) replaces nothing:
// the file stays the one it was, with its own inode.
void tst_Settings::unchangedWriteLeavesFileAlone() {
    const QByteArray old = "[CheckItem]\r\nunuseDT05=1\r\n";
    QVERIFY(writeAll(path(), old));
    const quint64 before = fileIdentity(path());
    QVERIFY(before != 0);
    IniFile(path()).writeBool("CheckItem", "unuseDT05", true);
    QCOMPARE(fileIdentity(path()), before);
    QCOMPARE(readAll(path()), old);
    // A value that differs in any byte is written.
    IniFile(path()).writeString("CheckItem", "unuseDT05", "01");
    QCOMPARE(readAll(path()), QByteArray("[CheckItem]\r\nunuseDT05=01\r\n"));
}

void tst_Settings::refusedWriteKeepsOldFile_data() {
    QTest::addColumn<bool>("readOnlyFolder");
    QTest::newRow("read-only file") << false;
    QTest::newRow("read-only folder") << true;
}

void tst_Settings::refusedWriteKeepsOldFile() {
    QFETCH(bool, readOnlyFolder);
    if (runsAsRoot() && readOnlyFolder) QSKIP("root writes into read-only folders");
    QTemporaryDir dir;
    const QString p = dir.filePath(QStringLiteral("TALY.ini"));
    const QByteArray old = "[A]\r\nk=1\r\n";
    QVERIFY(writeAll(p, old));
    if (readOnlyFolder)
        QFile::setPermissions(dir.path(), QFileDevice::ReadOwner | QFileDevice::ExeOwner);
    else
        QFile::setPermissions(p, QFileDevice::ReadOwner);
    const IniFile ini(p);
    for (int op = 0; op < 2; ++op) {
        try {
            if (op == 0)
                ini.writeString("A", "k", "2");
            else
                ini.eraseSection("A");
            QFAIL("write was not refused");
        } catch (const Error& e) {
            QCOMPARE(e.message(), "Unable to write to " + QFile::encodeName(p));
        }
    }
    QFile::setPermissions(dir.path(),
                          QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    QCOMPARE(readAll(p), old);
    QCOMPARE(ini.readString("A", "k", ""), QByteArray("1"));
    // Erasing a section that is not there, or writing what the file already holds, writes
    // nothing, so it is no error: a start-up on a read-only file still reads everything.
    ini.eraseSection("absent");
    ini.writeString("A", "k", "1");
    QCOMPARE(readAll(p), old);
}

void tst_Settings::noTruncationOfLongValuesOrManyKeys() {
    const IniFile ini(path());
    const QByteArray longValue(5000, 'x');
    ini.writeString("S", "long", longValue);
    QCOMPARE(ini.readString("S", "long", ""), longValue);
    QByteArray file = "[Many]\r\n";
    for (int i = 0; i < 3000; ++i)
        file += "CODE" + QByteArray::number(i) + "XYZ=" + QByteArray::number(i) + "\r\n";
    QVERIFY(writeAll(path(), file));
    const auto keys = ini.readSection("Many");
    QCOMPARE(keys.size(), 3000);
    QCOMPARE(keys.last(), QByteArray("CODE2999XYZ"));
}

namespace {

// A department of 2,000 codes, one per row, with notes; two versions that differ in every value.
void fillDepartment(IndicatorTable& t, char version) {
    t.clear();
    for (int i = 0; i < 2000; ++i)
        t.append({"C" + QByteArray::number(i) + version, "note " + QByteArray::number(i), "0", "0%"});
}

QByteArray savedDepartment(char version) {
    QTemporaryDir dir;
    IndicatorTable t;
    CodeIndex idx;
    Conditions c(t, idx);
    fillDepartment(t, version);
    c.SaveConditions(dir.filePath(QStringLiteral("TALY.ini")), "D");
    return readAll(dir.filePath(QStringLiteral("TALY.ini")));
}

// What a write leaves beside the settings file, but for the lock file, which stays by design.
QStringList folderEntries(const QString& folder) {
    QStringList entries =
        QDir(folder).entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot);
    entries.removeAll(QStringLiteral(".TALY.ini.lock"));
    return entries;
}

// What the copies of this program do when the tests start them.
int childMain(const QStringList& args) {
    const QString mode = args.value(0), path = args.value(1);
    try {
        if (mode == QLatin1String("write")) { // write <path> <prefix> <n>: n keys, one write each
            const IniFile ini(path);
            for (int i = 0, n = args.value(3).toInt(); i < n; ++i)
                ini.writeString("Keys", args.value(2).toLatin1() + QByteArray::number(i),
                                QByteArray::number(i));
            return 0;
        }
        if (mode == QLatin1String("save")) {
            // save <path> <mark> ["fresh lock"]: makes the file mark, then saves the department's
            // two versions in turn, for good; with "fresh lock" it removes the lock file before
            // each save, so that every save makes it anew (only while no other run uses the file).
            const bool freshLock = args.value(3) == QLatin1String("fresh lock");
            const QString lock = QFileInfo(path).dir().filePath(QStringLiteral(".TALY.ini.lock"));
            IndicatorTable t;
            CodeIndex idx;
            Conditions c(t, idx);
            writeAll(args.value(2), ""); // says that the saves begin
            for (int round = 0;; ++round) {
                fillDepartment(t, round % 2 ? 'A' : 'B');
                if (freshLock) QFile::remove(lock);
                c.SaveConditions(path, "D");
            }
        }
        if (mode == QLatin1String("lock")) {
            // lock <path> <mark>: makes the file mark, then makes the lock file, takes the lock
            // and lets it go, for good; each turn reads the file and changes nothing.
            const QString lock = QFileInfo(path).dir().filePath(QStringLiteral(".TALY.ini.lock"));
            writeAll(args.value(2), "");
            for (const IniFile ini(path);;) {
                QFile::remove(lock);
                ini.update([](IniDocument&) {});
            }
        }
        if (mode == QLatin1String("unreadable")) { // as another user, on a file it may write but not read
            const IniFile ini(path);
            if (ini.readString("CheckItem", "noC1", "default") != "default") return 3;
            try {
                ini.writeBool("CheckItem", "noC1", true);
                return 4;
            } catch (const Error& e) {
                return e.message() == "Unable to write to " + QFile::encodeName(path) ? 0 : 5;
            }
        }
    } catch (const Error& e) {
        qWarning("%s", e.message().constData());
        return 2;
    }
    return 1;
}

} // namespace

void tst_Settings::documentMatchesSingleOperations_data() {
    QTest::addColumn<QByteArray>("start");
    QTest::addColumn<quint32>("seed");
    QTest::newRow("no file") << QByteArray() << 1u;
    QTest::newRow("written file") << QByteArray("[A]\r\nk=1\r\nx=2\r\n\r\n[OPD]\r\nk=Use\r\n") << 2u;
    QTest::newRow("hand-edited") << QByteArray(
                                        "junk\n[a]\n; c\n K = 1 \nk=2\n\n\n[B]\r\n[A]\r\nx=3\r[b]\nq\n=v")
                                 << 3u;
    QTest::newRow("big5 names") << b5("[眼科Check]\r\n23401C=0\r\n[眼科TALYMark]\r\n0=細隙燈檢查") << 4u;
}

void tst_Settings::documentMatchesSingleOperations() {
    QFETCH(QByteArray, start);
    QFETCH(quint32, seed);
    const QList<QByteArray> sections{"A", "a", "B", "OPD", b5("眼科Check")};
    const QList<QByteArray> keys{"k", "K", "x", "q", "23401C", "23401c", b5("科別")};
    const QList<QByteArray> values{"1", "", "v w", " padded ", "0,3"};
    QRandomGenerator random(seed);
    const auto pick = [&random](const QList<QByteArray>& l) { return l[random.bounded(l.size())]; };

    struct Op {
        int kind;
        QByteArray section, key, value;
    };
    QList<Op> ops;
    for (int i = 0; i < 60; ++i)
        ops.append({int(random.bounded(5)), pick(sections), pick(keys), pick(values)});
    const auto apply = [](const Op& op, auto& target) {
        if (op.kind == 0)
            target.eraseSection(op.section);
        else if (op.kind == 1)
            target.writeBool(op.section, op.key, op.value.size() % 2);
        else
            target.writeString(op.section, op.key, op.value);
    };

    if (!start.isNull()) QVERIFY(writeAll(path(), start));
    const IniFile ini(path());
    IniDocument doc(start);
    for (const Op& op : ops) {
        apply(op, ini);
        apply(op, doc);
        // Until the first change the file stays as it was, line ends included.
        QCOMPARE(readAll(path()), doc.changed() ? doc.bytes() : start);
    }
    for (const QByteArray& section : sections) {
        QCOMPARE(doc.readSection(section), ini.readSection(section));
        for (const QByteArray& key : keys) {
            QCOMPARE(doc.readString(section, key, "<def>"), ini.readString(section, key, "<def>"));
            QCOMPARE(doc.readBool(section, key, true), ini.readBool(section, key, true));
        }
    }

    // The whole sequence as one change of the file.
    const QByteArray singly = readAll(path());
    QFile::remove(path());
    if (!start.isNull()) QVERIFY(writeAll(path(), start));
    ini.update([&](IniDocument& d) {
        for (const Op& op : ops)
            apply(op, d);
    });
    QCOMPARE(readAll(path()), singly);
}

void tst_Settings::keysThatReadBack_data() {
    QTest::addColumn<QByteArray>("key");
    QTest::addColumn<bool>("storable");
    QTest::newRow("code") << QByteArray("23401C") << true;
    QTest::newRow("month") << QByteArray("11403") << true;
    QTest::newRow("blank inside") << QByteArray("114 03") << true;
    QTest::newRow("] and [ inside") << QByteArray("a[b]") << true;
    QTest::newRow("control byte at the end")
        << QByteArray("11403\x01") << true; // the reader strips only blanks and tabs
    QTest::newRow("big5") << b5("眼科") << true;
    QTest::newRow("empty") << QByteArray("") << false;
    QTest::newRow("=") << QByteArray("114=03") << false;
    QTest::newRow("section-like") << QByteArray("[OPD]") << false;
    QTest::newRow("[ at start") << QByteArray("[x") << false;
    QTest::newRow("blank before") << QByteArray(" 11403") << false;
    QTest::newRow("blank after") << QByteArray("11403 ") << false;
    QTest::newRow("tab after") << QByteArray("11403\t") << false;
    QTest::newRow("line feed") << QByteArray("114\n03") << false;
    QTest::newRow("carriage return") << QByteArray("114\r03") << false;
}

void tst_Settings::keysThatReadBack() {
    QFETCH(QByteArray, key);
    QFETCH(bool, storable);
    QCOMPARE(isStorableKey(key), storable);
    const QByteArray before = "[S]\r\nold=1\r\n";
    QVERIFY(writeAll(path(), before));
    const IniFile ini(path());
    // A value with "]" would turn a line that starts with "[" into a header.
    const QByteArray value = "v]";
    if (storable) {
        ini.writeString("S", key, value);
        QCOMPARE(ini.readSection("S"), (QList<QByteArray>{"old", key}));
        QCOMPARE(ini.readString("S", key, "<def>"), value);
    } else {
        try {
            ini.writeString("S", key, value);
            QFAIL("the key was written");
        } catch (const Error& e) {
            QCOMPARE(e.message(), "Unable to write to " + QFile::encodeName(path()));
        }
        QCOMPARE(readAll(path()), before);
        // Written as it stands, the line would read back as something else.
        const IniDocument raw(before + key + '=' + value + "\r\n");
        QVERIFY(raw.readSection("S") != (QList<QByteArray>{"old", key}) ||
                raw.readString("S", key, "") != value);
    }
}

void tst_Settings::sectionsAndValuesThatReadBack() {
    QVERIFY(isStorableSection(b5("眼科Check")) && isStorableSection("[x") && isStorableSection("a=b"));
    const QByteArray before = "[S]\r\nk=1\r\n";
    QVERIFY(writeAll(path(), before));
    const IniFile ini(path());
    for (const auto& [section, value] : QList<QPair<QByteArray, QByteArray>>{
             {"a]b", "v"}, {" S", "v"}, {"S\n", "v"}, {"S", "one\r\n[OPD]\r\nx=Use"}, {"S", "line\nend"}}) {
        QVERIFY_THROWS_EXCEPTION(Error, ini.writeString(section, "k", value));
        QCOMPARE(readAll(path()), before);
    }
    ini.writeString("[x", "k", "a=b]");
    QCOMPARE(ini.readString("[x", "k", ""), QByteArray("a=b]"));
}

void tst_Settings::failedStepKeepsOldFile_data() {
    QTest::addColumn<int>("step"); // a StorageSeam::Step, or -1 for a failing device
    QTest::addColumn<qint64>("budget");
    QTest::addColumn<bool>("firstStart");
    using Step = StorageSeam::Step;
    for (const bool first : {false, true}) {
        const char* when = first ? "first start, " : "";
        QTest::addRow("%sno byte taken", when) << -1 << qint64(0) << first;
        QTest::addRow("%sfirst bytes taken", when) << -1 << qint64(100) << first;
        QTest::addRow("%sall but the last byte", when) << -1 << qint64(5506) << first;
        QTest::addRow("%sflush", when) << int(Step::Flush) << qint64(-1) << first;
        QTest::addRow("%ssync", when) << int(Step::Sync) << qint64(-1) << first;
        QTest::addRow("%srename", when) << int(Step::Rename) << qint64(-1) << first;
    }
}

void tst_Settings::failedStepKeepsOldFile() {
    QFETCH(int, step);
    QFETCH(qint64, budget);
    QFETCH(bool, firstStart);
    QTemporaryDir dir;
    const QString p = dir.filePath(QStringLiteral("TALY.ini"));
    const QByteArray old = defaultSettings();
    QCOMPARE(old.size(), 5507);
    if (!firstStart) QVERIFY(writeAll(p, old));
    {
        std::optional<ScopedStorageFault> fault;
        if (step < 0)
            fault.emplace(budget);
        else
            fault.emplace(StorageSeam::Step(step));
        try {
            if (firstStart)
                writeDefaultSettingsIfMissing(dir.path() + QLatin1Char('/'));
            else
                IniFile(p).writeString("X", "k", "v");
            QFAIL("the write was taken for a good one");
        } catch (const Error& e) {
            if (firstStart)
                QVERIFY2(e.message().startsWith("Cannot create file \"" + QFile::encodeName(p) + "\". "),
                         e.what());
            else
                QCOMPARE(e.message(), "Unable to write to " + QFile::encodeName(p));
        }
    }
    if (firstStart)
        QCOMPARE(folderEntries(dir.path()), QStringList());
    else
        QCOMPARE(folderEntries(dir.path()), QStringList{QStringLiteral("TALY.ini")});
    if (!firstStart) QCOMPARE(readAll(p), old);
    // Once the disk takes it again, the write goes through.
    if (firstStart)
        writeDefaultSettingsIfMissing(dir.path() + QLatin1Char('/'));
    else
        IniFile(p).writeString("X", "k", "v");
    QCOMPARE(readAll(p), firstStart ? old : old + "\r\n[X]\r\nk=v\r\n");
}

void tst_Settings::fullFileSystem_data() {
    QTest::addColumn<bool>("firstStart");
    QTest::newRow("write") << false;
    QTest::newRow("first start") << true;
}

// One page is left; the new file needs two (the lock file is empty and takes none).
void tst_Settings::fullFileSystem() {
    QFETCH(bool, firstStart);
    SmallTmpfs fs(64 * 1024);
    if (!fs.mounted()) QSKIP(qPrintable(fs.reason()));
    const QString p = fs.filePath(QStringLiteral("TALY.ini"));
    const QByteArray old = defaultSettings();
    if (!firstStart) QVERIFY(writeAll(p, old));
    QVERIFY(fs.fillLeaving(1));
    try {
        if (firstStart)
            writeDefaultSettingsIfMissing(fs.path() + QLatin1Char('/'));
        else
            IniFile(p).writeString("TALYgauge", b5("科別"), b5("內科"));
        QFAIL("the write was taken for a good one");
    } catch (const Error& e) {
        if (firstStart)
            QCOMPARE(e.message(),
                     "Cannot create file \"" + QFile::encodeName(p) + "\". No space left on device");
        else
            QCOMPARE(e.message(), "Unable to write to " + QFile::encodeName(p));
    }
    QStringList expected{QStringLiteral(".filler")};
    if (!firstStart) expected.append(QStringLiteral("TALY.ini"));
    QCOMPARE(folderEntries(fs.path()), expected);
    if (!firstStart) QCOMPARE(readAll(p), old);
}

void tst_Settings::unreadableFileIsNeverWrittenOver() {
    const QByteArray old = "[CheckItem]\r\nunuseDT05=0\r\n[OPD]\r\n" + b5("眼科") + "=Use\r\n";
    QVERIFY(writeAll(path(), old));
    const QString expected = QStringLiteral("Unable to write to ") + path();
    // Through the seam: the read fails however the file is.
    {
        ScopedStorageFault fault(StorageSeam::Step::Read);
        const IniFile ini(path());
        QCOMPARE(ini.readBool("CheckItem", "unuseDT05", true), true); // the default
        QCOMPARE(ini.readSection("OPD"), QList<QByteArray>());
        const std::function<void()> writes[] = {
            [&] { ini.writeBool("CheckItem", "noC1", true); },
            [&] { ini.eraseSection("absent"); },
            [&] {
                IndicatorTable t;
                CodeIndex idx;
                Conditions(t, idx).SaveConditions(path(), "D");
            },
        };
        for (const auto& write : writes) {
            try {
                write();
                QFAIL("written over a file that could not be read");
            } catch (const Error& e) {
                QCOMPARE(text::fromBig5(e.message()), expected);
            }
        }
    }
    QCOMPARE(readAll(path()), old);

    // Something that is no regular file is not read (a FIFO would wait for a writer for good),
    // and never replaced.
    QVERIFY(QFile::remove(path()));
    QVERIFY(makeFifo(path()));
    QCOMPARE(IniFile(path()).readString("OPD", b5("眼科"), "default"), QByteArray("default"));
    QVERIFY_THROWS_EXCEPTION(Error, IniFile(path()).writeString("OPD", "x", "Use"));
    QVERIFY(QFileInfo(path()).isReadable() && !QFileInfo(path()).isFile());
    QVERIFY(QFile::remove(path()));

    // For real: a file that its user may write but not read (mode 0222), in a folder it may
    // write. Root reads every file, so the check runs as another user.
    QTemporaryDir dir;
    const QString p = dir.filePath(QStringLiteral("TALY.ini"));
    QVERIFY(writeAll(p, old));
    QVERIFY(QFile::setPermissions(dir.path(), QFileDevice::Permissions(0x7777)));
    QVERIFY(QFile::setPermissions(p, QFileDevice::WriteOwner | QFileDevice::WriteGroup |
                                         QFileDevice::WriteOther));
    if (runsAsRoot()) {
        if (!canRunAsNobody()) QSKIP("no user nobody to run the check as");
        QCOMPARE(runChild({QStringLiteral("unreadable"), p}, true), 0);
    } else {
        QCOMPARE(childMain({QStringLiteral("unreadable"), p}), 0);
    }
    QVERIFY(QFile::setPermissions(p, QFileDevice::ReadOwner | QFileDevice::WriteOwner));
    QCOMPARE(readAll(p), old);
}

void tst_Settings::lockHeldByAnotherRun() {
    QVERIFY(writeAll(path(), "[S]\r\nk=1\r\n"));
    const auto wait = IniFile::lockWait();
    IniFile::setLockWait(std::chrono::milliseconds(200));
    // A lock of its own open conflicts like another run's would.
    platform::FileLock other;
    QCOMPARE(other.tryLock(m_dir.filePath(QStringLiteral(".TALY.ini.lock")), true),
             platform::FileLock::State::Held);
    const IniFile ini(path());
    QElapsedTimer waited;
    waited.start();
    QVERIFY_THROWS_EXCEPTION(Error, ini.writeString("S", "k", "2"));
    QVERIFY(waited.elapsed() >= 200);
    // A read waits as long, then reads without the lock: it still sees one whole file.
    QCOMPARE(ini.readString("S", "k", ""), QByteArray("1"));
    other.release();
    ini.writeString("S", "k", "2");
    IniFile::setLockWait(wait);
    QCOMPARE(readAll(path()), QByteArray("[S]\r\nk=2\r\n"));
    // The lock file stays, empty: a removed one would let a second run lock a new file.
    QCOMPARE(readAll(m_dir.filePath(QStringLiteral(".TALY.ini.lock"))), QByteArray());
}

// A FIFO at the lock path would block an open for good, a link would lock a file elsewhere:
// neither is used or waited on. Reads go on without the lock, writes are refused, and a first
// start says why it cannot write the file.
void tst_Settings::specialFileAtTheLockPath() {
    const QString lock = m_dir.filePath(QStringLiteral(".TALY.ini.lock"));
    QFile::remove(lock); // the earlier tests' lock file
    QVERIFY(makeFifo(lock));
    const IniFile ini(path());
    QElapsedTimer t;
    t.start();
    QString why;
    QVERIFY(!ini.createIfMissing("[S]\r\nk=1\r\n", &why));
    QCOMPARE(why, lock + QStringLiteral(" is not a regular file."));
    QVERIFY(!QFileInfo::exists(path()));
    QVERIFY(writeAll(path(), "[S]\r\nk=1\r\n"));
    QCOMPARE(ini.readString("S", "k", ""), QByteArray("1"));
    try {
        ini.writeString("S", "k", "2");
        QFAIL("written without the lock");
    } catch (const Error& e) {
        QCOMPARE(e.message(), "Unable to write to " + QFile::encodeName(path()));
    }
    QVERIFY2(t.elapsed() < IniFile::lockWait().count() / 2, qPrintable(QString::number(t.elapsed())));
    QCOMPARE(readAll(path()), QByteArray("[S]\r\nk=1\r\n"));
    QVERIFY(QFile::remove(lock));

    // A link that points nowhere: following it would make a file elsewhere.
    const QString elsewhere = m_dir.filePath(QStringLiteral("elsewhere"));
    QVERIFY(QFile::link(elsewhere, lock));
    QVERIFY_THROWS_EXCEPTION(Error, ini.writeString("S", "k", "2"));
    QVERIFY(!QFileInfo::exists(elsewhere));
    QVERIFY(QFile::remove(lock));
    ini.writeString("S", "k", "2");
    QCOMPARE(readAll(path()), QByteArray("[S]\r\nk=2\r\n"));
}

void tst_Settings::threeProcessesKeepEveryKey() {
    // On a tmpfs where one may be mounted: a sync there costs nothing, so the runs meet more often.
    SmallTmpfs fs(16 * 1024 * 1024);
    const QString p = fs.mounted() ? fs.filePath(QStringLiteral("TALY.ini")) : path();
    QVERIFY(writeAll(p, "[Keys]\r\n"));
    QProcess children[3];
    for (int i = 0; i < 3; ++i)
        startChild(children[i],
                   {QStringLiteral("write"), p, QStringLiteral("p%1_").arg(i), QStringLiteral("300")});
    for (QProcess& c : children) {
        QVERIFY(c.waitForFinished(120000));
        QCOMPARE(c.exitCode(), 0);
    }
    const IniDocument doc = IniFile(p).load();
    QCOMPARE(doc.readSection("Keys").size(), 900);
    for (int i = 0; i < 3; ++i)
        for (int k = 0; k < 300; ++k)
            QCOMPARE(
                doc.readString("Keys", "p" + QByteArray::number(i) + '_' + QByteArray::number(k), "lost"),
                QByteArray::number(k));
}

// A save killed at any moment, also while it makes or takes the lock, leaves one whole
// department, the one before or the one after, and the next write goes through at once: the
// lock never outlives its holder. A third of the rounds kill saves, one in which every save
// makes the lock file anew, and one a run that does nothing but make the lock file and take
// and drop the lock, so that kills meet every step of that too.
void tst_Settings::killedSaveLeavesOldOrNew() {
    const QByteArray a = savedDepartment('A'), b = savedDepartment('B');
    QVERIFY(writeAll(path(), a));
    const auto wait = IniFile::lockWait();
    IniFile::setLockWait(std::chrono::milliseconds(0)); // a lock left behind fails the write at once
    IndicatorTable t;
    CodeIndex idx;
    Conditions c(t, idx);
    fillDepartment(t, 'A');
    QRandomGenerator random(7);
    QTemporaryDir marks;
    constexpr int rounds = 120;
    int sawB = 0, failed = 0;
    for (int round = 0; round < rounds && !failed; ++round) {
        QProcess child;
        const QString started = marks.filePath(QString::number(round));
        const int kind = round % 3;
        startChild(child, {kind == 2 ? QStringLiteral("lock") : QStringLiteral("save"), path(), started,
                           kind == 1 ? QStringLiteral("fresh lock") : QString()});
        QElapsedTimer sinceStart;
        sinceStart.start();
        while (!QFileInfo::exists(started) && sinceStart.elapsed() < 30000) // its first save begins
            QThread::usleep(1000);
        QThread::usleep(random.bounded(kind == 2 ? 20000 : 120000)); // a few saves, many locks
        child.kill();                                                // without warning (SIGKILL)
        QVERIFY(child.waitForFinished());
        const QByteArray now = readAll(path());
        QVERIFY2(now == a || now == b,
                 qPrintable(QStringLiteral("round %1: %2 bytes").arg(round).arg(now.size())));
        sawB += now == b;
        try {
            c.SaveConditions(path(), "D");
        } catch (const Error& e) {
            qWarning("round %d: %s", round, e.message().constData());
            ++failed;
        }
        QCOMPARE(readAll(path()), a);
    }
    IniFile::setLockWait(wait);
    QCOMPARE(failed, 0);
    qInfo("the department after was in place %d times of %d", sawB, rounds);
    // The next write also clears what the killed writes left (a kill between the new file's
    // creation and its rename leaves one).
    QVERIFY(writeAll(m_dir.filePath(QStringLiteral(".TALY.ini.a1B2c3")), "[D"));
    IniFile(path()).writeString("S", "k", "1");
    QCOMPARE(IniFile(path()).readString("S", "k", ""), QByteArray("1"));
    QCOMPARE(folderEntries(m_dir.path()), QStringList{QStringLiteral("TALY.ini")});
}

TALY_TEST_MAIN_WITH_CHILD(tst_Settings, childMain)
#include "tst_settings.moc"
