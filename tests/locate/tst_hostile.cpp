// Hostile input to the claim commands: special files where claim files are expected, and
// archives that would unpack to far more than they hold or whose names collide.

#include "claims/claimset10.h"
#include "core/errors.h"
#include "core/settings.h"
#include "core/settingskeys.h"
#include "core/text.h"
#include "locate/claimcommands.h"
#include "locate/session.h"
#include "tests/support/claimset10writer.h"
#include "tests/support/hostile.h"
#include "tests/support/monthlist.h"
#include "tests/support/recordinghost.h"
#include "tests/support/smalltmpfs.h"
#include "tests/support/testutil.h"
#include "tests/support/zipwriter.h"

#include <QDir>
#include <QProcess>
#include <QStorageInfo>
#include <QTemporaryDir>
#include <QtTest>

using namespace taly;
using namespace taly::test;
using namespace Qt::StringLiterals;

namespace {

const QString kSystem7zz = u"/usr/bin/7zz"_s;

// A set of four cases, one order of A001 among them; cases gives the number of case records.
bool writeSet(const QString& folder, int cases = 4) {
    ClaimSet10Writer w;
    w.month = "11402";
    w.setClaimed(4);
    w.addCases(cases);
    w.orders << OrderRecord("01", {OrderSlot{'1', "A001"}});
    return QDir().mkpath(folder) && w.write(folder);
}

QByteArray setFile(const char* name, int cases = 4) {
    QTemporaryDir dir;
    return writeSet(dir.path(), cases) ? readAll(dir.filePath(QLatin1String(name))) : QByteArray();
}

ZipEntry entry(const QByteArray& name, const QByteArray& data) {
    ZipEntry e;
    e.name = name;
    e.data = data;
    return e;
}

QList<ZipEntry> setEntries(const QByteArray& prefix = {}) {
    QList<ZipEntry> r;
    for (const char* n : {"totfa.10", "dtlfa.10", "ordfa.10"})
        r << entry(prefix + n, setFile(n));
    return r;
}

// Packs the given paths (relative to from): with the system's 7-Zip, or with GNU tar when the
// type is "sparse" (7-Zip stores no holes; a tar of a 5 GiB hole takes a few kilobytes).
bool pack(const QString& archive, const QString& from, const QStringList& paths, const QString& type) {
    QProcess p;
    p.setWorkingDirectory(from);
    if (type == u"sparse")
        p.start(u"tar"_s, QStringList{u"--sparse"_s, u"-cf"_s, archive, u"--"_s} + paths);
    else
        p.start(kSystem7zz, QStringList{u"a"_s, u"-t"_s + type, u"--"_s, archive} + paths);
    return p.waitForFinished(60000) && p.exitStatus() == QProcess::NormalExit && p.exitCode() == 0;
}

// A file of size bytes that takes no room (a hole), in a folder made when missing.
bool writeHole(const QString& path, qint64 size) {
    QFile f(path);
    return QDir().mkpath(QFileInfo(path).path()) && f.open(QIODevice::WriteOnly) && f.resize(size);
}

QStringList entriesOf(const QString& folder) {
    return QDir(folder).entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot);
}

} // namespace

class tst_Hostile : public QObject {
    Q_OBJECT
    QTemporaryDir m_dir;
    QString m_root;
    std::unique_ptr<Session> m_session;
    RecordingHost m_host;
    SortedMonthList m_months;
    ClaimControlsState m_controls;

    Session& s() { return *m_session; }
    QString claims() const { return m_root + u"claims/"_s; }
    QString temp() const { return m_session->tempFolder(); }

    void setProgramFolder(const QString& folder) {
        s().programFolder = folder;
        QVERIFY(QDir().mkpath(folder));
    }
    // Runs a command; the text of the error it raised, empty when none.
    template <class F> QByteArray run(F&& command) {
        try {
            command();
        } catch (const Error& e) {
            return e.message();
        }
        return {};
    }
    QByteArray open(const QString& picked) {
        return run([&] { CopenClick(s(), {}, m_host, m_months, m_controls, picked); });
    }
    QByteArray recalculate(const QString& fileText) {
        return run([&] { CresetClick(s(), {}, m_host, fileText); });
    }
    QString zip(const QString& name, const QList<ZipEntry>& entries) {
        QString error;
        const QString path = claims() + name;
        if (!writeZip(path, entries, &error)) qWarning("%s", qPrintable(error));
        return path;
    }
    // The table's first row, "count percent".
    QByteArray counted() const { return m_session->table.count(0) + ' ' + m_session->table.percent(0); }

  private Q_SLOTS:
    void init() {
        static int n = 0;
        m_root = m_dir.filePath(QString::number(++n)) + u"/"_s;
        m_session = std::make_unique<Session>();
        setProgramFolder(m_root + u"program/"_s);
        QVERIFY(QDir().mkpath(claims()));
        s().excluded.fill();
        s().table.append({"A001", "", "-", "-"});
        auto g = std::make_unique<TgroupNo>();
        g->rows = {0};
        s().index.append("A001", std::move(g));
        m_host = RecordingHost();
        m_months = SortedMonthList();
        m_controls = ClaimControlsState();
    }
    void cleanup() { QCOMPARE(m_host.busyDepth, 0); }

    // A FIFO where a claim file or an archive is expected is taken as missing: the command
    // ends with the missing file's message or error and never waits on it.
    void specialFileIsMissing_data() {
        QTest::addColumn<QString>("fifo");    // made in claims/, beside a set in claims/set/
        QTest::addColumn<QString>("command"); // "open" or "recalculate", on claims/ + target
        QTest::addColumn<QString>("target");
        QTest::addColumn<QStringList>("boxes"); // %1: the target's path
        QTest::addColumn<QString>("error");
        QTest::newRow("totfa.10, open") << u"set/totfa.10"_s << u"open"_s << u"set/dtlfa.10"_s
                                        << QStringList{u"同檔案目錄中找不到totfa.10(總表)"_s} << QString();
        QTest::newRow("dtlfa.10, open")
            << u"set/dtlfa.10"_s << u"open"_s << u"set/totfa.10"_s
            << QStringList{u"同檔案目錄中找不到dtlfa.10(點數清單表)"_s} << QString();
        QTest::newRow("dtlfa.10, recalculation")
            << u"set/dtlfa.10"_s << u"recalculate"_s << u"set/"_s << QStringList() << u"File not found"_s;
        QTest::newRow("ordfa.10, recalculation")
            << u"set/ordfa.10"_s << u"recalculate"_s << u"set/"_s << QStringList() << u"File not found"_s;
        QTest::newRow("XML claim, open") << u"a.xml"_s << u"open"_s << u"a.xml"_s
                                         << QStringList{u"選擇檔案錯誤:申報資料不符"_s} << QString();
        QTest::newRow("XML claim, recalculation")
            << u"a.xml"_s << u"recalculate"_s << u"a.xml"_s << QStringList{u"找不到檔案:%1"_s} << QString();
        QTest::newRow("zip archive, open")
            << u"a.zip"_s << u"open"_s << u"a.zip"_s << QStringList() << u"找不到壓縮檔:%1"_s;
        QTest::newRow("zip archive, recalculation") << u"a.zip"_s << u"recalculate"_s << u"a.zip"_s
                                                    << QStringList{u"檔案內未含申報檔資料"_s} << QString();
        QTest::newRow("other archive, open")
            << u"a.7z"_s << u"open"_s << u"a.7z"_s << QStringList{u"檔案內未含申報檔資料"_s} << QString();
    }
    void specialFileIsMissing() {
        QFETCH(QString, fifo);
        QFETCH(QString, command);
        QFETCH(QString, target);
        QFETCH(QStringList, boxes);
        QFETCH(QString, error);
        if (fifo.endsWith(u".7z"_s)) {
            if (!QFileInfo(kSystem7zz).isExecutable()) QSKIP("7zz (Debian package 7zip) is not installed");
            QVERIFY(QFile::link(kSystem7zz, s().programFolder + u"7zz"_s));
        }
        QVERIFY(writeSet(claims() + u"set"_s));
        QFile::remove(claims() + fifo);
        QVERIFY(makeFifo(claims() + fifo));
        const QString path = claims() + target;
        s().claimDataFolder = claims() + u"set/"_s;

        QByteArray raised;
        bool needed;
        {
            FifoUnblocker unblocker(claims() + fifo);
            raised = command == u"open" ? open(path) : recalculate(path);
            needed = unblocker.needed();
        }
        QVERIFY2(!needed, "the command waited on the FIFO");
        for (QString& b : boxes)
            b = b.arg(QDir::toNativeSeparators(path));
        QCOMPARE(m_host.boxTexts(), boxes);
        QCOMPARE(text::fromBig5(raised), error.isEmpty() ? error : error.arg(path));
        QVERIFY(m_months.items.isEmpty());
    }

    // Only entries that can be claim data come out of an archive, wherever they lie in it;
    // the count is the same as before.
    void onlyClaimDataExtracted() {
        QList<ZipEntry> entries = junk(300, 16 << 10);
        entries << setEntries("deep/set/") << entry("readme.txt", "x") << entry("claim.xml.bak", "x")
                << entry("a/Claim.XML", "<?xml?>") << zeros("big.bin", 8 << 20);
        const QString archive = zip(u"a.zip"_s, entries);
        QCOMPARE(recalculate(archive), QByteArray());
        QVERIFY(m_host.boxes.isEmpty());
        QCOMPARE(counted(), QByteArray("1 25.00%"));
        QCOMPARE(entriesOf(temp()),
                 (QStringList{u"Claim.XML"_s, u"dtlfa.10"_s, u"ordfa.10"_s, u"totfa.10"_s}));
    }

    // Names that differ only in letter case are one file: the later entry replaces the
    // earlier, whichever case each has. The stale one has 3 case records against 4 claimed.
    void caseVariantsAreOneFile_data() {
        QTest::addColumn<QByteArray>("stale");
        QTest::addColumn<QByteArray>("fresh");
        QTest::newRow("lower, then upper") << QByteArray("dtlfa.10") << QByteArray("DTLFA.10");
        QTest::newRow("upper, then lower") << QByteArray("DTLFA.10") << QByteArray("dtlfa.10");
        QTest::newRow("other folder, mixed") << QByteArray("a/DtlFa.10") << QByteArray("b/dTLFA.10");
    }
    void caseVariantsAreOneFile() {
        QFETCH(QByteArray, stale);
        QFETCH(QByteArray, fresh);
        const QString archive =
            zip(u"a.zip"_s, {entry("totfa.10", setFile("totfa.10")), entry(stale, setFile("dtlfa.10", 3)),
                             entry("ordfa.10", setFile("ordfa.10")), entry(fresh, setFile("dtlfa.10"))});
        QCOMPARE(open(archive), QByteArray());
        QCOMPARE(m_host.boxTexts(), QStringList()); // no "總件數不符" from the stale one
        QCOMPARE(counted(), QByteArray("1 25.00%"));
        QCOMPARE(entriesOf(temp()), (QStringList{QString::fromLatin1(fresh.mid(fresh.lastIndexOf('/') + 1)),
                                                 u"ordfa.10"_s, u"totfa.10"_s}));
    }

    // Claim entries that declare more than 4 GiB in all are refused before anything is
    // written, by every command that extracts, with a message that says why.
    void over4GiBRefused_data() {
        QTest::addColumn<QString>("command");
        QTest::newRow("open") << u"open"_s;
        QTest::newRow("recalculation") << u"recalculate"_s;
    }
    void over4GiBRefused() {
        QFETCH(QString, command);
        const QString archive = zip(u"a.zip"_s, setEntries() << entry("a.xml", "x") << entry("b.xml", "y"));
        QVERIFY(patchDeclaredSize(archive, "a.xml", 0xF0000000u));
        QVERIFY(patchDeclaredSize(archive, "b.xml", 0xF0000000u));
        const QByteArray raised = command == u"open" ? open(archive) : recalculate(archive);
        QVERIFY2(raised.startsWith(text::big5("壓縮檔內的檔案解壓縮後合計超過4GB,不予解壓縮:")),
                 qPrintable(text::fromBig5(raised)));
        QVERIFY(m_host.boxes.isEmpty());
        QCOMPARE(entriesOf(temp()), QStringList());
        QVERIFY(m_months.items.isEmpty());
    }

    // An entry that holds more than it declares (and so than the room checked for it) is
    // not written: it counts as damaged.
    void entryLargerThanDeclared() {
        const QString archive = zip(u"a.zip"_s, setEntries());
        QVERIFY(patchDeclaredSize(archive, "dtlfa.10", 100));
        QCOMPARE(recalculate(archive), QByteArray("File not found"));
        QCOMPARE(entriesOf(temp()), (QStringList{u"ordfa.10"_s, u"totfa.10"_s}));
    }

    // On a small volume: claim data that would not leave the margin free is refused before
    // anything is written; what cannot be claim data is never written, however large.
    void smallVolume_data() {
        QTest::addColumn<bool>("refused");
        QTest::newRow("claim entry too large") << true;
        QTest::newRow("junk larger than the volume") << false;
    }
    void smallVolume() {
        QFETCH(bool, refused);
        SmallTmpfs volume(32 << 20, m_root + u"volume"_s);
        if (!volume.mounted()) QSKIP("no tmpfs can be mounted here (needs root)");
        setProgramFolder(m_root + u"volume/program/"_s);
        // Before anything else, junk that would take most of the volume.
        QList<ZipEntry> entries{zeros("pad.bin", 20 << 20)};
        entries << setEntries();
        if (refused) entries << zeros("b.xml", 26 << 20); // with the margin more than 32 MiB
        const QString archive = zip(u"a.zip"_s, entries);
        const qint64 before = QStorageInfo(s().programFolder).bytesAvailable();

        const QByteArray raised = recalculate(archive);
        if (refused) {
            QVERIFY2(raised.startsWith(text::big5("磁碟空間不足,不予解壓縮(需要")),
                     qPrintable(text::fromBig5(raised)));
            QCOMPARE(entriesOf(temp()), QStringList());
        } else {
            QCOMPARE(raised, QByteArray());
            QCOMPARE(m_host.boxTexts(), QStringList());
            QCOMPARE(counted(), QByteArray("1 25.00%"));
        }
        QVERIFY(QStorageInfo(s().programFolder).bytesAvailable() > before - (1 << 20));
    }

    // The same bound for an archive that 7-Zip extracts, by the open command and by the month
    // list: the files its listing shows for the claim-data switches count; junk, and what lies
    // in a folder named like claim data, is neither extracted nor counted.
    void sevenZipBound_data() {
        QTest::addColumn<QString>("type");       // 7-Zip's archive type, or "sparse" for GNU tar
        QTest::addColumn<QString>("command");    // "open" or "reopen"
        QTest::addColumn<QString>("big");        // the large file beside the set
        QTest::addColumn<qint64>("size");        // its size
        QTest::addColumn<QByteArray>("refusal"); // how the message starts; empty: counted
        const QByteArray full = text::big5("磁碟空間不足,不予解壓縮(需要");
        QTest::newRow("7z, claim file too large, open")
            << u"7z"_s << u"open"_s << u"b.xml"_s << qint64(26 << 20) << full;
        QTest::newRow("tar, claim file too large, month list")
            << u"tar"_s << u"reopen"_s << u"sub/B.XML"_s << qint64(26 << 20) << full;
        QTest::newRow("7z, junk larger than the volume")
            << u"7z"_s << u"open"_s << u"big.bin"_s << qint64(64 << 20) << QByteArray();
        QTest::newRow("tar, junk in a folder named like claim data")
            << u"tar"_s << u"reopen"_s << u"c.xml/totfa.10"_s << qint64(40 << 20) << QByteArray();
        QTest::newRow("tar, over 4 GiB in all, open")
            << u"sparse"_s << u"open"_s << u"c.xml"_s << (qint64(5) << 30)
            << text::big5("壓縮檔內的檔案解壓縮後合計超過4GB,不予解壓縮:");
    }
    void sevenZipBound() {
        QFETCH(QString, type);
        QFETCH(QString, command);
        QFETCH(QString, big);
        QFETCH(qint64, size);
        QFETCH(QByteArray, refusal);
        if (!QFileInfo(kSystem7zz).isExecutable()) QSKIP("7zz (Debian package 7zip) is not installed");
        SmallTmpfs volume(32 << 20, m_root + u"volume"_s);
        if (!volume.mounted()) QSKIP("no tmpfs can be mounted here (needs root)");
        setProgramFolder(m_root + u"volume/program/"_s);
        QVERIFY(QFile::link(kSystem7zz, s().programFolder + u"7zz"_s));
        const QString src = m_root + u"src/"_s;
        QVERIFY(writeSet(src + u"set"_s));
        QVERIFY(writeHole(src + big, size));
        const QString archive = claims() + u"a."_s + (type == u"sparse" ? u"tar"_s : type);
        QVERIFY(pack(archive, src, {u"set"_s, big.section(u'/', 0, 0)}, type));
        const qint64 before = QStorageInfo(s().programFolder).bytesAvailable();

        QByteArray raised;
        if (command == u"open") {
            raised = open(archive);
        } else {
            IniFile(s().settingsFile()).writeString(kMonthSection, "11402", archive.toUtf8());
            raised = run([&] { CmonthListClick(s(), {}, m_host, m_controls, QByteArray("11402")); });
        }
        if (!refusal.isEmpty()) {
            QVERIFY2(raised.startsWith(refusal), qPrintable(text::fromBig5(raised)));
            QVERIFY(raised.endsWith(archive.toUtf8()));
            QCOMPARE(m_host.boxTexts(), QStringList());
            QCOMPARE(entriesOf(temp()), QStringList());
            QVERIFY(m_months.items.isEmpty());
        } else {
            QCOMPARE(raised, QByteArray());
            QCOMPARE(m_host.boxTexts(), QStringList());
            QCOMPARE(counted(), QByteArray("1 25.00%"));
        }
        // Nothing large was written, refused or not.
        QVERIFY(QStorageInfo(s().programFolder).bytesAvailable() > before - (1 << 20));
    }
};

QTEST_GUILESS_MAIN(tst_Hostile)
#include "tst_hostile.moc"
