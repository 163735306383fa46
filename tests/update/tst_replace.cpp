#include "platform/runlock.h"
#include "platform/updatelock.h"
#include "tests/support/minisigner.h"
#include "tests/support/processes.h"
#include "tests/support/smalltmpfs.h"
#include "tests/support/testutil.h"
#include "tests/support/versionedelf.h"
#include "update/fileversions.h"
#include "update/replace.h"

#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>
#include <QtTest>

using namespace taly;
using namespace taly::test;
using namespace std::chrono_literals;

namespace {

// The installed program, and the newer one that the replacement installs (more than one copy
// block, and above the size minimum).
const FileVersionNumbers kOldVersion{1, 0, 1, 0};
const FileVersionNumbers kNewVersion{1, 0, 2, 0};
// (Built on first use: the builder's own tables are not there before main.)
const QByteArray& oldProgram() {
    static const QByteArray b = versionedElf(kOldVersion, 420000);
    return b;
}
const QByteArray& newProgram() {
    static const QByteArray b = versionedElf(kNewVersion, kMinimumExecutableSize + 1);
    return b;
}

struct Started {
    QString program, folder;
};

// The tests' key pair, whose public key the test build of the program carries.
Minisigner& testKey() {
    static QTemporaryDir folder;
    static Minisigner key;
    static const bool ready = key.useTestKey(folder.path());
    Q_UNUSED(ready);
    return key;
}

// Options whose start only records what would have been started.
ReplacementOptions recording(QList<Started>& started, std::chrono::milliseconds bound = 30s) {
    ReplacementOptions o;
    o.publicKey = testKey().publicKey();
    o.bound = bound;
    o.pause = 20ms;
    o.start = [&started](const QString& program, const QString& folder) {
        started.append({program, folder});
        return true;
    };
    return o;
}

// What lies in a folder, the run lock's file left out.
QStringList entries(const QString& folder) {
    QStringList r =
        QDir(folder).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot, QDir::Name);
    r.removeAll(QStringLiteral(".TALYgauge.lock"));
    r.removeAll(QStringLiteral(".TALYgauge.update.lock"));
    return r;
}

// The access bits of owner, group and others.
QFileDevice::Permissions access(const QString& path) {
    return QFile::permissions(path) & QFileDevice::Permissions(0x7077);
}

// A copy of the built program, as the installed program of folder.
bool installBuiltProgram(const QString& folder) {
    const QString target = installedExecutable(folder);
    QFile::remove(target);
    return QFile::copy(QStringLiteral(TALY_EXECUTABLE), target);
}

bool executable(const QString& path) {
    return QFileInfo(path).isExecutable();
}

// Starts the program of folder as a window run (offscreen) and waits until start-up has taken
// the run lock, which it does before it writes the settings file.
bool startWindowRun(QProcess& run, const QString& folder, const QStringList& arguments = {}) {
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    run.setProcessEnvironment(env);
    run.setWorkingDirectory(folder);
    run.start(installedExecutable(folder), arguments);
    if (!run.waitForStarted()) return false;
    QDeadlineTimer deadline(60000);
    while (!QFile::exists(folder + QStringLiteral("TALY.ini")) && run.state() == QProcess::Running &&
           !deadline.hasExpired())
        QTest::qWait(20);
    return QFile::exists(folder + QStringLiteral("TALY.ini")) && run.state() == QProcess::Running;
}

} // namespace

class tst_Replace : public QObject {
    Q_OBJECT
    QTemporaryDir m_root;
    int m_n = 0;

    // A fresh program folder holding the downloaded copy, and the installed one if wanted.
    QString programFolder(const QString& name = QString(), bool installed = true) {
        const QString folder = m_root.filePath(QString::number(++m_n) + name) + QLatin1Char('/');
        QDir().mkpath(folder + QStringLiteral("Update"));
        offer(folder, newProgram());
        if (installed) {
            writeAll(installedExecutable(folder), oldProgram());
            QFile::setPermissions(installedExecutable(folder),
                                  QFile::permissions(installedExecutable(folder)) | QFileDevice::ExeOwner |
                                      QFileDevice::ExeUser);
        }
        return folder;
    }

    // The download of folder: program, with the signature of signedBytes (program itself by
    // default) beside it.
    static void offer(const QString& folder, const QByteArray& program, const QByteArray& signedBytes = {}) {
        writeAll(downloadedExecutable(folder), program);
        writeAll(downloadedSignature(folder),
                 testKey().signature(signedBytes.isEmpty() ? program : signedBytes, "TALYgauge.exe"));
    }

  private Q_SLOTS:
    void initTestCase() {
        if (!Minisigner::available()) QSKIP("minisign (Debian package minisign) is not installed");
        QVERIFY(!testKey().publicKey().isEmpty());
        QVERIFY(!oldProgram().isEmpty() && !newProgram().isEmpty());
    }

    // No program to wait for: even with a window of the folder alive and no time to wait, the
    // copy is installed and started.
    void missingTargetCopiedAtOnce() {
        const QString folder = programFolder(QString(), false);
        platform::RunLock window;
        QCOMPARE(window.holdShared(folder), platform::RunLock::State::Held);
        QList<Started> started;
        const auto r = runReplacementMode(folder, downloadedExecutable(folder), recording(started, 0ms));
        QCOMPARE(r.status, 0);
        QVERIFY(r.message.isEmpty());
        QCOMPARE(readAll(installedExecutable(folder)), newProgram());
        QVERIFY(executable(installedExecutable(folder)));
        QCOMPARE(started.size(), 1);
        QCOMPARE(started[0].program, installedExecutable(folder));
        QCOMPARE(started[0].folder, folder);
    }

    // Only a program that is large enough, newer than the installed one and signed with the
    // key is installed; anything else leaves the old program whole, and it is started again.
    void refused_data() {
        QTest::addColumn<QByteArray>("program");
        QTest::addColumn<QByteArray>("signedBytes"); // empty: none on the disk; "=": program itself
        QTest::addColumn<bool>("otherKey");
        const QByteArray same = "=";
        QTest::newRow("signed and newer") << newProgram() << same << false;
        QTest::newRow("tampered body")
            << QByteArray(newProgram()).replace(1000, 5, "EVIL!") << newProgram() << false;
        QTest::newRow("cut short") << newProgram().left(kMinimumExecutableSize - 100) << newProgram()
                                   << false;
        QTest::newRow("cut short, signed so") << newProgram().left(kMinimumExecutableSize) << same << false;
        QTest::newRow("no signature") << newProgram() << QByteArray() << false;
        QTest::newRow("signed by another key") << newProgram() << same << true;
        QTest::newRow("not newer") << versionedElf(kOldVersion, 500000) << same << false;
    }
    void refused() {
        QFETCH(QByteArray, program);
        QFETCH(QByteArray, signedBytes);
        QFETCH(bool, otherKey);
        const QString folder = programFolder();
        writeAll(downloadedExecutable(folder), program);
        QFile::remove(downloadedSignature(folder));
        if (!signedBytes.isEmpty()) {
            Minisigner other;
            if (otherKey) QVERIFY(other.generate(m_root.filePath(QStringLiteral("other%1").arg(m_n))));
            const Minisigner& key = otherKey ? other : testKey();
            writeAll(downloadedSignature(folder),
                     key.signature(signedBytes == "=" ? program : signedBytes, "TALYgauge.exe"));
        }
        const bool good = QByteArray(QTest::currentDataTag()) == "signed and newer";
        QList<Started> started;
        const auto r = runReplacementMode(folder, downloadedExecutable(folder), recording(started));
        QCOMPARE(r.status, good ? 0 : 1);
        QCOMPARE(r.message.isEmpty(), good);
        QCOMPARE(readAll(installedExecutable(folder)), good ? program : oldProgram());
        QVERIFY(executable(installedExecutable(folder)));
        QCOMPARE(started.size(), 1);
        QCOMPARE(started[0].program, installedExecutable(folder));
        QCOMPARE(entries(folder), (QStringList{QStringLiteral("TALYgauge"), QStringLiteral("Update")}));
    }

    // What lies at the download's path changes while the mode waits for the window (another
    // window replaced it, or was killed while writing it): the bytes installed are those the
    // mode opened at its start, checked once more, never what was put there later.
    void sourceReplacedDuringTheWait_data() {
        QTest::addColumn<QByteArray>("planted");
        QTest::newRow("tampered") << QByteArray(newProgram()).replace(2000, 5, "EVIL!");
        QTest::newRow("cut short") << newProgram().left(300000);
    }
    void sourceReplacedDuringTheWait() {
        QFETCH(QByteArray, planted);
        const QString folder = programFolder();
        platform::RunLock window;
        QCOMPARE(window.holdShared(folder), platform::RunLock::State::Held);
        QList<Started> started;
        ReplacementOptions o = recording(started);
        o.onWait = [&](int attempt) {
            if (attempt != 2) return;
            // As a second window's download does: the old file goes, a new one takes its name.
            QFile::remove(downloadedExecutable(folder));
            writeAll(downloadedExecutable(folder), planted);
            window.release();
        };
        const auto r = runReplacementMode(folder, downloadedExecutable(folder), o);
        QVERIFY2(r.status == 0, qPrintable(r.message));
        QCOMPARE(readAll(installedExecutable(folder)), newProgram());
        QCOMPARE(started.size(), 1);
    }

    // Start-up leaves a pending download alone, and removes a leftover one once nothing holds it.
    void leftoverDownload() {
        const QString folder = programFolder();
        platform::UpdateLock other;
        QCOMPARE(other.tryTake(folder), platform::UpdateLock::State::Held);
        removeLeftoverDownload(folder);
        QCOMPARE(readAll(downloadedExecutable(folder)), newProgram());
        other.release();
        removeLeftoverDownload(folder);
        QVERIFY(!QFile::exists(downloadedExecutable(folder)));
        QVERIFY(!QFile::exists(downloadedSignature(folder)));
    }

    // A folder given relative to the current folder is made absolute before anything else: the
    // program is started by its absolute path, whatever folder it is started in.
    void relativeFolder() {
        const QString folder = programFolder(QStringLiteral("prog"));
        const QString before = QDir::currentPath();
        QDir::setCurrent(m_root.path());
        QList<Started> started;
        const auto r = runReplacementMode(QFileInfo(folder.chopped(1)).fileName(),
                                          downloadedExecutable(folder), recording(started));
        QDir::setCurrent(before);
        QVERIFY2(r.status == 0, qPrintable(r.message));
        QCOMPARE(readAll(installedExecutable(folder)), newProgram());
        QCOMPARE(started.size(), 1);
        QCOMPARE(started[0].program, installedExecutable(folder));
        QCOMPARE(started[0].folder, folder);
    }

    // The same with the real program, as staff would type it in the folder above: "prog/Update/
    // TALYgauge.exe update prog" installs the new program and starts it.
    void relativeFolderRealProgram() {
        const QString folder = programFolder(QStringLiteral("real"));
        const QByteArray built = readAll(QStringLiteral(TALY_TESTKEY_EXECUTABLE));
        QVERIFY(writeAll(installedExecutable(folder), built));
        QVERIFY(QFile::setPermissions(installedExecutable(folder),
                                      QFile::permissions(QStringLiteral(TALY_TESTKEY_EXECUTABLE))));
        const QByteArray newer = withVersion(built, kNewVersion);
        QVERIFY(!newer.isEmpty());
        offer(folder, newer);
        QVERIFY(QFile::setPermissions(downloadedExecutable(folder),
                                      QFile::permissions(installedExecutable(folder))));

        const QString name = QFileInfo(folder.chopped(1)).fileName();
        QProcess run;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
        run.setProcessEnvironment(env);
        run.setWorkingDirectory(m_root.path());
        // Into a file: the started program writes there too, long after this run has ended.
        const QString err = m_root.filePath(QStringLiteral("relative.err"));
        run.setStandardOutputFile(QProcess::nullDevice());
        run.setStandardErrorFile(err);
        run.start(downloadedExecutable(folder), {QStringLiteral("update"), name});
        QVERIFY(run.waitForFinished(60000));
        QVERIFY2(run.exitCode() == 0, readAll(err).constData());
        QCOMPARE(readAll(installedExecutable(folder)), newer);
        // The started program is a window run of the folder: it takes the run lock.
        platform::RunLock probe;
        QDeadlineTimer deadline(60000);
        while (probe.tryExclusive(folder) == platform::RunLock::State::Held && !deadline.hasExpired()) {
            probe.release();
            QTest::qWait(50);
        }
        QCOMPARE(probe.tryExclusive(folder), platform::RunLock::State::Busy);
        const QList<qint64> running = processesOf(folder);
        QCOMPARE(running.size(), 1);
        QCOMPARE(QFile::symLinkTarget(QStringLiteral("/proc/%1/exe").arg(running[0])),
                 QFileInfo(installedExecutable(folder)).canonicalFilePath());
        killProcessesOf(folder);
    }

    // A real window run of the folder: the old program stays until that process has ended.
    void waitsUntilTheWindowRunEnds() {
        const QString folder = programFolder();
        QVERIFY(installBuiltProgram(folder));
        QProcess window;
        QVERIFY(startWindowRun(window, folder));
        offer(folder, newProgram()); // start-up removed the leftover one
        const QByteArray running = readAll(installedExecutable(folder));

        QList<Started> started;
        ReplacementOptions o = recording(started);
        int waits = 0;
        bool replacedEarly = false;
        o.onWait = [&](int) {
            replacedEarly |= readAll(installedExecutable(folder)) != running;
            if (++waits == 3) {
                window.terminate();
                window.waitForFinished();
            }
        };
        const auto r = runReplacementMode(folder, downloadedExecutable(folder), o);
        QVERIFY2(r.status == 0, qPrintable(r.message));
        QVERIFY(waits >= 3);
        QVERIFY(!replacedEarly);
        QCOMPARE(window.state(), QProcess::NotRunning);
        QCOMPARE(readAll(installedExecutable(folder)), newProgram());
        QCOMPARE(started.size(), 1);
    }

    // A window that never ends, or another update that holds the download: once the bound is
    // reached the old program stays and is started again all the same.
    void boundReached_data() {
        QTest::addColumn<bool>("otherUpdate");
        QTest::newRow("a window runs") << false;
        QTest::newRow("another update holds the download") << true;
    }
    void boundReached() {
        QFETCH(bool, otherUpdate);
        const QString folder = programFolder();
        platform::RunLock window;
        platform::UpdateLock other;
        if (otherUpdate)
            QCOMPARE(other.tryTake(folder), platform::UpdateLock::State::Held);
        else
            QCOMPARE(window.holdShared(folder), platform::RunLock::State::Held);
        QList<Started> started;
        int waits = 0;
        ReplacementOptions o = recording(started, 200ms);
        o.onWait = [&](int) { ++waits; };
        const auto r = runReplacementMode(folder, downloadedExecutable(folder), o);
        QCOMPARE(r.status, 1);
        QVERIFY(!r.message.isEmpty());
        QVERIFY(waits > 0);
        QCOMPARE(readAll(installedExecutable(folder)), oldProgram());
        QCOMPARE(started.size(), 1);
        QCOMPARE(started[0].program, installedExecutable(folder));
        QCOMPARE(entries(folder), (QStringList{QStringLiteral("TALYgauge"), QStringLiteral("Update")}));
    }

    // The folder comes as one argument, as given or in one pair of quotes, with or without its
    // trailing separator.
    void folderArgument_data() {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("before");
        QTest::addColumn<QString>("after");
        QTest::newRow("blanks") << "/Program Files/TALY gauge "
                                << ""
                                << "";
        QTest::newRow("blanks in quotes") << "/Program Files/TALY gauge"
                                          << "\""
                                          << "\"";
        QTest::newRow("quotes, trailing separator") << "/TALY gauge"
                                                    << "\""
                                                    << "/\"";
        QTest::newRow("Chinese name") << QString::fromUtf8("/診所 程式") << ""
                                      << "/";
    }
    void folderArgument() {
        QFETCH(QString, name);
        QFETCH(QString, before);
        QFETCH(QString, after);
        const QString folder = programFolder(name);
        const QString bare = folder.chopped(1);
        QList<Started> started;
        const auto r =
            runReplacementMode(before + bare + after, downloadedExecutable(folder), recording(started));
        QCOMPARE(r.status, 0);
        QCOMPARE(readAll(installedExecutable(folder)), newProgram());
        QCOMPARE(started.size(), 1);
        QCOMPARE(QFileInfo(started[0].program), QFileInfo(installedExecutable(folder)));
        QCOMPARE(QFileInfo(started[0].folder), QFileInfo(bare));
    }

    void quotesDroppedOnce_data() {
        QTest::addColumn<QString>("argument");
        QTest::addColumn<QString>("folder");
        QTest::newRow("plain") << "/a b/"
                               << "/a b/";
        QTest::newRow("quoted") << "\"/a b/\""
                                << "/a b/";
        QTest::newRow("doubly quoted") << "\"\"/a\"\""
                                       << "\"/a\"";
        QTest::newRow("opening quote only") << "\"/a"
                                            << "\"/a";
        QTest::newRow("lone quote") << "\""
                                    << "\"";
    }
    void quotesDroppedOnce() {
        QFETCH(QString, argument);
        QFETCH(QString, folder);
        QCOMPARE(replacementFolder(argument), folder);
    }

    // Without a folder nothing is replaced or started, in the current folder least of all.
    void emptyFolder_data() {
        QTest::addColumn<QString>("argument");
        QTest::newRow("empty") << "";
        QTest::newRow("empty quotes") << "\"\"";
    }
    void emptyFolder() {
        QFETCH(QString, argument);
        const QString folder = programFolder();
        const QString before = QDir::currentPath();
        QDir::setCurrent(folder + QStringLiteral("Update"));
        QList<Started> started;
        const auto r = runReplacementMode(argument, QStringLiteral("TALYgauge.exe"), recording(started));
        QDir::setCurrent(before);
        QCOMPARE(r.status, 1);
        QVERIFY(!r.message.isEmpty());
        QVERIFY(started.isEmpty());
        QCOMPARE(entries(folder + QStringLiteral("Update")),
                 (QStringList{QStringLiteral("TALYgauge.exe"), QStringLiteral("TALYgauge.exe.minisig")}));
        QCOMPARE(readAll(installedExecutable(folder)), oldProgram());
    }

    // A copy that fails leaves the old program whole, runnable, alone in its folder, and
    // started.
    void failedCopyKeepsTheOldProgram_data() {
        QTest::addColumn<QString>("source");
        QTest::newRow("no source") << "Update/missing.exe";
        QTest::newRow("source is a folder") << "Update";
    }
    void failedCopyKeepsTheOldProgram() {
        QFETCH(QString, source);
        const QString folder = programFolder();
        const QStringList before = entries(folder);
        const auto perms = access(installedExecutable(folder));
        QList<Started> started;
        const auto r = runReplacementMode(folder, folder + source, recording(started));
        QCOMPARE(r.status, 1);
        QVERIFY(!r.message.isEmpty());
        QCOMPARE(readAll(installedExecutable(folder)), oldProgram());
        QCOMPARE(access(installedExecutable(folder)), perms);
        QCOMPARE(entries(folder), before); // no half-written copy beside it
        QCOMPARE(started.size(), 1);
        QCOMPARE(started[0].program, installedExecutable(folder));
    }

    // On a disk that fills up in the copy's last few bytes (those the file still buffers when
    // it is committed), the old program stays whole and nothing is left beside it.
    void fullDiskKeepsTheOldProgram() {
        SmallTmpfs disk(256 * 1024);
        if (!disk.mounted()) QSKIP(qPrintable(disk.reason()));
        const QByteArray kSmallOld = "old program\n";
        const QString target = disk.filePath(QStringLiteral("TALYgauge"));
        QVERIFY(writeAll(target, kSmallOld));
        QVERIFY(disk.fillLeaving(48));
        const QByteArray big = QByteArray(48 * 4096 + 5000, 'n');
        QString error;
        QVERIFY(!replaceExecutable(big, target, &error));
        QVERIFY(!error.isEmpty());
        QCOMPARE(readAll(target), kSmallOld);
        const QStringList left = QDir(disk.path()).entryList(QDir::Files | QDir::Hidden);
        QCOMPARE(left, QStringList{QStringLiteral("TALYgauge")});
    }

    // The replaced program keeps its access and gains the run bit for whoever may read it;
    // nothing is left beside it.
    void installedCopyIsWholeAndRunnable() {
        const QString folder = programFolder();
        QFile::setPermissions(installedExecutable(folder),
                              QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ReadGroup);
        QList<Started> started;
        QCOMPARE(runReplacementMode(folder, downloadedExecutable(folder), recording(started)).status, 0);
        QCOMPARE(readAll(installedExecutable(folder)), newProgram());
        QCOMPARE(access(installedExecutable(folder)), QFileDevice::ReadOwner | QFileDevice::WriteOwner |
                                                          QFileDevice::ExeOwner | QFileDevice::ReadGroup |
                                                          QFileDevice::ExeGroup);
        QCOMPARE(entries(folder), (QStringList{QStringLiteral("TALYgauge"), QStringLiteral("Update")}));
        QCOMPARE(readAll(downloadedExecutable(folder)), newProgram()); // the running copy stays where it is
    }

    // The entry point: only a first argument of exactly "update" takes the replacement mode,
    // which needs no display and shows no window.
    void entryPoint_data() {
        QTest::addColumn<QStringList>("arguments");
        QTest::addColumn<bool>("window");
        QTest::newRow("update alone") << QStringList{QStringLiteral("update")} << false;
        QTest::newRow("update, empty folder") << QStringList{QStringLiteral("update"), QString()} << false;
        QTest::newRow("Update") << QStringList{QStringLiteral("Update"), QStringLiteral("/x")} << true;
        QTest::newRow("UPDATE") << QStringList{QStringLiteral("UPDATE")} << true;
    }
    void entryPoint() {
        QFETCH(QStringList, arguments);
        QFETCH(bool, window);
        const QString folder = programFolder();
        QVERIFY(installBuiltProgram(folder));
        QProcess run;
        if (window) {
            QVERIFY(startWindowRun(run, folder, arguments));
            run.terminate();
            QVERIFY(run.waitForFinished(60000));
            return;
        }
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.remove(QStringLiteral("QT_QPA_PLATFORM"));
        env.remove(QStringLiteral("DISPLAY"));
        env.remove(QStringLiteral("WAYLAND_DISPLAY"));
        run.setProcessEnvironment(env);
        run.setWorkingDirectory(folder);
        run.start(installedExecutable(folder), arguments);
        QVERIFY(run.waitForStarted());
        QVERIFY(run.waitForFinished(60000));
        QCOMPARE(run.exitStatus(), QProcess::NormalExit);
        QCOMPARE(run.exitCode(), 1);
        QVERIFY(!run.readAllStandardError().trimmed().isEmpty());
        QVERIFY(!QFile::exists(folder + QStringLiteral("TALY.ini")));
        QCOMPARE(readAll(downloadedExecutable(folder)), newProgram());
    }
};

QTEST_GUILESS_MAIN(tst_Replace)
#include "tst_replace.moc"
