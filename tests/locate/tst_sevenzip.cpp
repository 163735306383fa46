#include "core/text.h"
#include "locate/session.h"
#include "locate/sevenzip.h"
#include "locate/tempfolder.h"
#include "tests/support/recordinghost.h"
#include "tests/support/scopedenv.h"
#include "tests/support/testutil.h"

#include <QDir>
#include <QDirIterator>
#include <QProcess>
#include <QTemporaryDir>
#include <QThread>
#include <QTimer>
#include <QtTest>

#ifdef Q_OS_UNIX
#include <signal.h>
#endif

using namespace taly;
using namespace Qt::StringLiterals;
using taly::test::readAll;
using taly::test::RecordingHost;
using taly::test::writeAll;

namespace {

const QString kSystem7zz = u"/usr/bin/7zz"_s;

bool makeSet(const QString& folder) {
    return QDir().mkpath(folder) && writeAll(folder + u"/totfa.10"_s, "t") &&
           writeAll(folder + u"/dtlfa.10"_s, "d") && writeAll(folder + u"/ordfa.10"_s, "o");
}

// Packs the given paths (relative to from) with the system's 7-Zip.
bool pack(const QString& archive, const QString& from, const QStringList& paths,
          const QString& type = QString()) {
    QProcess p;
    p.setWorkingDirectory(from);
    QStringList args{u"a"_s};
    if (!type.isEmpty()) args << u"-t"_s + type;
    args << u"--"_s << archive << paths;
    p.start(kSystem7zz, args);
    return p.waitForFinished(60000) && p.exitStatus() == QProcess::NormalExit && p.exitCode() == 0;
}

bool writeScript(const QString& path, const QByteArray& body) {
    return writeAll(path, "#!/bin/sh\n" + body) &&
           QFile::setPermissions(path,
                                 QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
}

} // namespace

class tst_SevenZip : public QObject {
    Q_OBJECT
    QTemporaryDir m_dir;
    QString m_root;
    Session m_session;
    RecordingHost m_host;

    QString temp() const { return m_session.programFolder + u"temp/"_s; }
    QString src() const { return m_root + u"/src"_s; }
    // What the open command does before it hands an archive over.
    bool extract(const QString& archive) {
        m_session.claimDataFolder = temp();
        ResetTempFolder(m_session);
        return ExtractWith7Zip(m_session, m_host, archive);
    }

  private Q_SLOTS:
    void initTestCase() {
        if (!QFileInfo(kSystem7zz).isExecutable()) QSKIP("7zz (Debian package 7zip) is not installed");
    }
    void init() {
        static int n = 0;
        m_root = m_dir.filePath(QString::number(++n));
        // Blanks in the program folder must not split anything.
        m_session.programFolder = m_root + u"/program folder/"_s;
        QVERIFY(QDir().mkpath(m_session.programFolder));
        QVERIFY(QDir().mkpath(src()));
        QVERIFY(QFile::link(kSystem7zz, m_session.programFolder + u"7zz"_s));
        m_host = RecordingHost();
    }

    // Each row: where the set lies in the archive, the archive's name and type; the
    // claim-data folder found (relative to temp).
    void extracts_data() {
        QTest::addColumn<QString>("setFolder");
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("type");
        QTest::addColumn<QString>("found");
        QTest::newRow("7z, nested") << u"a/b"_s << u"claims.7z"_s << u"7z"_s << u"a/b/"_s;
        QTest::newRow("tar, root") << u"."_s << u"claims.tar"_s << u"tar"_s << u""_s;
        QTest::newRow("wim, subfolder") << u"11301"_s << u"claims.wim"_s << u"wim"_s << u"11301/"_s;
        QTest::newRow("blanks in names")
            << u"my claims/11301"_s << u"my claims 11301.7z"_s << u"7z"_s << u"my claims/11301/"_s;
        QTest::newRow("no set: temp stays") << u""_s << u"other.7z"_s << u"7z"_s << u""_s;
    }
    void extracts() {
        QFETCH(QString, setFolder);
        QFETCH(QString, name);
        QFETCH(QString, type);
        QFETCH(QString, found);
        if (setFolder.isEmpty()) {
            QVERIFY(writeAll(src() + u"/readme.txt"_s, "no claims"));
            setFolder = u"readme.txt"_s;
        } else {
            QVERIFY(makeSet(src() + u"/"_s + setFolder));
        }
        const QString archive = m_root + u"/"_s + name;
        QVERIFY(pack(archive, src(), {setFolder == u"."_s ? u"*"_s : setFolder.section(u'/', 0, 0)}, type));

        QVERIFY(extract(archive));
        QCOMPARE(m_session.claimDataFolder, temp() + found);
        QVERIFY(m_host.boxes.isEmpty());
        QVERIFY(m_host.processEventsCalls >= 1);
        QCOMPARE(m_host.busyDepth, 0);
        QCOMPARE(m_host.maxBusyDepth, 1);
    }

    // A name that reads like a switch or a list file stays a file name, relative too.
    void switchLikeNames_data() {
        QTest::addColumn<QString>("name");
        QTest::newRow("leading -") << u"-x.7z"_s;
        QTest::newRow("-o") << u"-ofolder.7z"_s;
        QTest::newRow("@ list file") << u"@list.7z"_s;
        QTest::newRow("wildcard") << u"c*.7z"_s;
    }
    void switchLikeNames() {
        QFETCH(QString, name);
        QVERIFY(makeSet(src() + u"/set"_s));
        QVERIFY(pack(m_root + u"/"_s + name, src(), {u"set"_s}));
        // A second archive that a wildcard would also take, with another set in it.
        QVERIFY(makeSet(src() + u"/decoy"_s));
        QVERIFY(pack(m_root + u"/claims.7z"_s, src(), {u"decoy"_s}));
        const QString before = QDir::currentPath();
        QVERIFY(QDir::setCurrent(m_root));
        const bool ok = extract(name);
        QDir::setCurrent(before);
        QVERIFY(ok);
        QCOMPARE(m_session.claimDataFolder, temp() + u"set/"_s);
        QVERIFY(!QFileInfo::exists(temp() + u"decoy"_s));
        QVERIFY(!QFileInfo::exists(m_root + u"/folder"_s));
    }

    // The exact command lines, as a stand-in program sees them: the listing, then the
    // extraction, both with the same name switches.
    void argumentList() {
        QFile::remove(m_session.programFolder + u"7zz"_s);
        QVERIFY(writeScript(m_session.programFolder + u"7zz"_s,
                            "for a in \"$@\"; do printf '%s\\n' \"$a\"; done >> \"$(dirname \"$0\")/args\"\n"
                            "echo >> \"$(dirname \"$0\")/args\"\n"));
        QVERIFY(extract(u"/claims/a b.7z"_s));
        QByteArray names = "-ssc-\n";
        for (const char* n : {"totfa.10", "dtlfa.10", "ordfa.10", "*.xml"})
            names += QByteArray("-i!") + n + "\n";
        for (const char* n : {"totfa.10", "dtlfa.10", "ordfa.10", "*.xml"})
            names += QByteArray("-x!") + n + "/*\n-x!*/" + n + "/*\n";
        names += "--\n/claims/a b.7z\n\n";
        QCOMPARE(readAll(m_session.programFolder + u"args"_s), "l\n-slt\n-ba\n-r\n" + names + "x\n-o" +
                                                                   temp().chopped(1).toUtf8() +
                                                                   "\n-r\n-aoa\n" + names);
    }

    // Only what can be claim data comes out, at any depth and in any letter case; nothing
    // below a folder named like claim data does.
    void onlyClaimDataComesOut() {
        QVERIFY(makeSet(src() + u"/a/b"_s));
        QVERIFY(QFile::rename(src() + u"/a/b/totfa.10"_s, src() + u"/a/b/TOTFA.10"_s));
        for (const QString& f : {u"a/junk.bin"_s, u"readme.txt"_s, u"a/b/totfa.10.bak"_s, u"c/claim.Xml"_s,
                                 u"d.xml/inner.txt"_s, u"d.xml/sub/deeper.bin"_s, u"e/ordfa.10/x.bin"_s}) {
            QVERIFY(QDir().mkpath(QFileInfo(src() + u"/"_s + f).path()));
            QVERIFY(writeAll(src() + u"/"_s + f, "x"));
        }
        QVERIFY(pack(m_root + u"/x.7z"_s, src(), {u"a"_s, u"c"_s, u"d.xml"_s, u"e"_s, u"readme.txt"_s}));
        QVERIFY(extract(m_root + u"/x.7z"_s));
        QStringList files;
        QDirIterator it(temp(), QDir::Files | QDir::Hidden | QDir::System, QDirIterator::Subdirectories);
        while (it.hasNext())
            files << it.next().mid(temp().size());
        files.sort();
        QCOMPARE(files,
                 (QStringList{u"a/b/TOTFA.10"_s, u"a/b/dtlfa.10"_s, u"a/b/ordfa.10"_s, u"c/claim.Xml"_s}));
        QCOMPARE(m_session.claimDataFolder, temp() + u"a/b/"_s);
    }

    // Each wait is one: it sleeps until 7-Zip ends, handling window messages meanwhile, and
    // does not come back to look every few milliseconds.
    void waitBlocksWithoutPolling() {
        QFile::remove(m_session.programFolder + u"7zz"_s);
        QVERIFY(writeScript(m_session.programFolder + u"7zz"_s,
                            "sleep 0.5\nexec " + kSystem7zz.toUtf8() + " \"$@\"\n"));
        QVERIFY(makeSet(src() + u"/set"_s));
        QVERIFY(pack(m_root + u"/x.7z"_s, src(), {u"set"_s}));
        bool messageHandled = false;
        QTimer::singleShot(0, [&] { messageHandled = true; });
        QVERIFY(extract(m_root + u"/x.7z"_s));
        QVERIFY(messageHandled);
        QCOMPARE(m_host.waits, 2); // the listing, then the extraction
        QCOMPARE(m_host.processEventsCalls, 2);
        QCOMPARE(m_session.claimDataFolder, temp() + u"set/"_s);
    }

    // 7-Zip failing (damaged archive, password asked without a console) is not judged.
    void failedExtractionGoesOn_data() {
        QTest::addColumn<QString>("kind");
        QTest::newRow("damaged") << u"damaged"_s;
        QTest::newRow("password") << u"password"_s;
    }
    void failedExtractionGoesOn() {
        QFETCH(QString, kind);
        const QString archive = m_root + u"/x.7z"_s;
        QVERIFY(makeSet(src() + u"/set"_s));
        if (kind == u"damaged") {
            QVERIFY(writeAll(archive, "7z\xBC\xAF\x27\x1C garbage"));
        } else {
            QProcess p;
            p.setWorkingDirectory(src());
            p.start(kSystem7zz, {u"a"_s, u"-psecret"_s, u"-mhe=on"_s, u"--"_s, archive, u"set"_s});
            QVERIFY(p.waitForFinished(60000) && p.exitCode() == 0);
        }
        // A 7-Zip left waiting for an answer would hang here until the test is stopped.
        QVERIFY(extract(archive));
        QCOMPARE(m_session.claimDataFolder, temp());
        QVERIFY(m_host.boxes.isEmpty());
    }

    void programMissing() {
        QFile::remove(m_session.programFolder + u"7zz"_s);
        const taly::test::ScopedEnv path("PATH", taly::test::pathWithout7zz()); // no update server either
        QVERIFY(!extract(m_root + u"/x.7z"_s));
        QCOMPARE(m_host.boxTexts(), QStringList{u"網址錯誤"_s});
        QCOMPARE(m_host.boxes[0].kind, RecordingHost::Kind::Error);
        QCOMPARE(m_session.claimDataFolder, temp());
        QCOMPARE(m_host.maxBusyDepth, 0);
    }

    void cannotStart() {
        QFile::remove(m_session.programFolder + u"7zz"_s);
        QVERIFY(writeAll(m_session.programFolder + u"7zz"_s, "not a program")); // no run bit
        QVERIFY(!extract(m_root + u"/x.7z"_s));
        QCOMPARE(m_host.boxTexts(), QStringList{u"無法解壓縮檔"_s});
        QCOMPARE(m_host.busyDepth, 0);
    }

    // The application closing ends the wait; the program is not left writing into temp.
    void quitEndsTheWait() {
        QFile::remove(m_session.programFolder + u"7zz"_s);
        QVERIFY(makeSet(temp() + u"late"_s));
        QVERIFY(writeScript(m_session.programFolder + u"7zz"_s,
                            "echo $$ > \"$(dirname \"$0\")/pid\"\nexec sleep 60\n"));
        // Closing the window once 7-Zip runs.
        const QString pidFile = m_session.programFolder + u"pid"_s;
        QTimer::singleShot(0, [&] {
            for (int i = 0; i < 3000 && readAll(pidFile).trimmed().isEmpty(); ++i)
                QThread::msleep(10);
            m_host.requestQuit();
        });
        m_session.claimDataFolder = temp();
        QVERIFY(ExtractWith7Zip(m_session, m_host, m_root + u"/x.7z"_s));
        QCOMPARE(m_host.waits, 1);
        QCOMPARE(m_session.claimDataFolder, temp() + u"late/"_s); // the search still runs
        QCOMPARE(m_host.busyDepth, 0);
        const qint64 pid = readAll(pidFile).trimmed().toLongLong();
        QVERIFY(pid > 0);
#ifdef Q_OS_UNIX
        QVERIFY(::kill(pid_t(pid), 0) != 0); // stopped and gone
#endif
    }
};

class tst_FindClaimSetFolder : public QObject {
    Q_OBJECT
    QTemporaryDir m_dir;
    QString m_root;

  private Q_SLOTS:
    void init() {
        static int n = 0;
        m_root = m_dir.filePath(QString::number(++n)) + u"/"_s;
        QVERIFY(QDir().mkpath(m_root));
    }

    // Each row: files to create (relative); the folder found (relative, "-" for none).
    void find_data() {
        QTest::addColumn<QStringList>("files");
        QTest::addColumn<QString>("found");
        QTest::newRow("nested") << QStringList{u"a/b/totfa.10"_s, u"a/x.txt"_s} << u"a/b/"_s;
        QTest::newRow("any case") << QStringList{u"c/Totfa.10"_s} << u"c/"_s;
        QTest::newRow("whole name only") << QStringList{u"c/totfa.10.bak"_s, u"d/xtotfa.10"_s} << u"-"_s;
        QTest::newRow("nothing") << QStringList{u"a/b/c/readme"_s} << u"-"_s;
        QTest::newRow("hidden folder") << QStringList{u".hide/TOTFA.10"_s} << u".hide/"_s;
        QTest::newRow("in the folder given") << QStringList{u"TOTFA.10"_s} << u""_s;
    }
    void find() {
        QFETCH(QStringList, files);
        QFETCH(QString, found);
        for (const QString& f : files) {
            QVERIFY(QDir().mkpath(QFileInfo(m_root + f).path()));
            QVERIFY(writeAll(m_root + f, "x"));
        }
        QCOMPARE(FindClaimSetFolder(m_root), found == u"-" ? QString() : m_root + found);
    }

    // Subfolders listed before the folder's own totfa.10 are searched first; among siblings
    // the first listed wins. The expectation follows the file system's own listing order.
    void listingOrder() {
        for (const QString& f : {u"totfa.10"_s, u"a/totfa.10"_s, u"b/totfa.10"_s, u"c/totfa.10"_s}) {
            QVERIFY(QDir().mkpath(QFileInfo(m_root + f).path()));
            QVERIFY(writeAll(m_root + f, "x"));
        }
        const QStringList order =
            QDir(m_root).entryList(QDir::AllEntries | QDir::NoDotAndDotDot, QDir::Unsorted);
        const QString first = order.first();
        QCOMPARE(FindClaimSetFolder(m_root), first == u"totfa.10" ? m_root : m_root + first + u"/"_s);
    }

    // A link to a folder outside, or a link cycle, is never entered.
    void linksNotFollowed() {
        QVERIFY(QDir().mkpath(m_root + u"outside"_s));
        QVERIFY(writeAll(m_root + u"outside/totfa.10"_s, "x"));
        QVERIFY(QDir().mkpath(m_root + u"tree/a"_s));
        QVERIFY(QFile::link(m_root + u"outside"_s, m_root + u"tree/a/out"_s));
        QVERIFY(QFile::link(m_root + u"tree"_s, m_root + u"tree/a/loop"_s));
        QCOMPARE(FindClaimSetFolder(m_root + u"tree/"_s), QString());
    }

    // The same through a real extraction: links stored in the archive that point at a folder
    // outside it (7-Zip re-roots an absolute one and drops one that climbs out; what comes
    // out is not followed either).
    void storedLinkNotFollowed() {
        if (!QFileInfo(kSystem7zz).isExecutable()) QSKIP("7zz is not installed");
        QVERIFY(QDir().mkpath(m_root + u"outside"_s));
        QVERIFY(writeAll(m_root + u"outside/totfa.10"_s, "x"));
        QVERIFY(QDir().mkpath(m_root + u"src/sub"_s));
        QVERIFY(QFile::link(m_root + u"outside"_s, m_root + u"src/sub/link"_s));
        QVERIFY(QFile::link(u"../../../outside"_s, m_root + u"src/sub/relative"_s));
        QProcess p;
        p.setWorkingDirectory(m_root + u"src"_s);
        p.start(kSystem7zz, {u"a"_s, u"-snl"_s, u"--"_s, m_root + u"l.tar"_s, u"sub"_s});
        QVERIFY(p.waitForFinished(60000) && p.exitCode() == 0);
        Session s;
        s.programFolder = m_root + u"prog/"_s;
        QVERIFY(QDir().mkpath(s.programFolder));
        QVERIFY(QFile::link(kSystem7zz, s.programFolder + u"7zz"_s));
        s.claimDataFolder = s.programFolder + u"temp/"_s;
        ResetTempFolder(s);
        RecordingHost host;
        QVERIFY(ExtractWith7Zip(s, host, m_root + u"l.tar"_s));
        QCOMPARE(s.claimDataFolder, s.programFolder + u"temp/"_s);
    }
};

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    int status = 0;
    {
        tst_FindClaimSetFolder t;
        status |= QTest::qExec(&t, argc, argv);
    }
    {
        tst_SevenZip t;
        status |= QTest::qExec(&t, argc, argv);
    }
    return status;
}
#include "tst_sevenzip.moc"
