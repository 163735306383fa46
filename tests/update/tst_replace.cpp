#include "platform/runlock.h"
#include "tests/support/smalltmpfs.h"
#include "tests/support/testutil.h"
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

const QByteArray kOld = "old program\n";
const QByteArray kNew = QByteArray("new program ") + QByteArray(200000, 'x'); // more than one copy block

struct Started {
    QString program, folder;
};

// Options whose start only records what would have been started.
ReplacementOptions recording(QList<Started>& started, std::chrono::milliseconds bound = 30s) {
    ReplacementOptions o;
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
        writeAll(downloadedExecutable(folder), kNew);
        if (installed) {
            writeAll(installedExecutable(folder), kOld);
            QFile::setPermissions(installedExecutable(folder),
                                  QFile::permissions(installedExecutable(folder)) | QFileDevice::ExeOwner |
                                      QFileDevice::ExeUser);
        }
        return folder;
    }

  private Q_SLOTS:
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
        QCOMPARE(readAll(installedExecutable(folder)), kNew);
        QVERIFY(executable(installedExecutable(folder)));
        QCOMPARE(started.size(), 1);
        QCOMPARE(started[0].program, installedExecutable(folder));
        QCOMPARE(started[0].folder, folder);
    }

    // A real window run of the folder: the old program stays until that process has ended.
    void waitsUntilTheWindowRunEnds() {
        const QString folder = programFolder();
        QVERIFY(installBuiltProgram(folder));
        QProcess window;
        QVERIFY(startWindowRun(window, folder));
        writeAll(downloadedExecutable(folder), kNew); // start-up removed the leftover one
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
        QCOMPARE(readAll(installedExecutable(folder)), kNew);
        QCOMPARE(started.size(), 1);
    }

    // The window never ends: the old program stays and is started again all the same.
    void boundReached() {
        const QString folder = programFolder();
        platform::RunLock window;
        QCOMPARE(window.holdShared(folder), platform::RunLock::State::Held);
        QList<Started> started;
        int waits = 0;
        ReplacementOptions o = recording(started, 200ms);
        o.onWait = [&](int) { ++waits; };
        const auto r = runReplacementMode(folder, downloadedExecutable(folder), o);
        QCOMPARE(r.status, 1);
        QVERIFY(!r.message.isEmpty());
        QVERIFY(waits > 0);
        QCOMPARE(readAll(installedExecutable(folder)), kOld);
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
        QCOMPARE(readAll(installedExecutable(folder)), kNew);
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
        QCOMPARE(entries(folder + QStringLiteral("Update")), QStringList{QStringLiteral("TALYgauge.exe")});
        QCOMPARE(readAll(installedExecutable(folder)), kOld);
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
        QCOMPARE(readAll(installedExecutable(folder)), kOld);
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
        const QString target = disk.filePath(QStringLiteral("TALYgauge"));
        QVERIFY(writeAll(target, kOld));
        QVERIFY(disk.fillLeaving(48));
        const QByteArray big = QByteArray(48 * 4096 + 5000, 'n');
        QTemporaryDir src;
        QVERIFY(writeAll(src.filePath(QStringLiteral("new")), big));
        QString error;
        QVERIFY(!replaceExecutable(src.filePath(QStringLiteral("new")), target, &error));
        QVERIFY(!error.isEmpty());
        QCOMPARE(readAll(target), kOld);
        const QStringList left = QDir(disk.path()).entryList(QDir::Files | QDir::Hidden);
        QCOMPARE(left, QStringList{QStringLiteral("TALYgauge")});
    }

    // The replaced program keeps its access and gains the run bit; nothing is left beside it.
    void installedCopyIsWholeAndRunnable() {
        const QString folder = programFolder();
        QFile::setPermissions(installedExecutable(folder),
                              QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ReadGroup);
        QList<Started> started;
        QCOMPARE(runReplacementMode(folder, downloadedExecutable(folder), recording(started)).status, 0);
        QCOMPARE(readAll(installedExecutable(folder)), kNew);
        QCOMPARE(access(installedExecutable(folder)), QFileDevice::ReadOwner | QFileDevice::WriteOwner |
                                                          QFileDevice::ExeOwner | QFileDevice::ReadGroup);
        QCOMPARE(entries(folder), (QStringList{QStringLiteral("TALYgauge"), QStringLiteral("Update")}));
        QCOMPARE(readAll(downloadedExecutable(folder)), kNew); // the running copy stays where it is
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
        QCOMPARE(readAll(downloadedExecutable(folder)), kNew);
    }
};

QTEST_GUILESS_MAIN(tst_Replace)
#include "tst_replace.moc"
