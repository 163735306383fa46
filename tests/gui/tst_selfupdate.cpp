// The self-update between real processes: a window clicks the download link, the started copy
// replaces the program once that window has ended, and the restarted program runs.
#include "core/defaults.h"
#include "gui/tfindex.h"
#include "gui/widgethost.h"
#include "platform/runlock.h"
#include "platform/updatelock.h"
#include "tests/gui/guitest.h"
#include "tests/support/minisigner.h"
#include "tests/support/processes.h"
#include "tests/support/testutil.h"
#include "tests/support/updateserver.h"
#include "tests/support/versionedelf.h"
#include "update/fileversions.h"
#include "update/replace.h"

#include <QDeadlineTimer>
#include <QDir>
#include <QFileInfo>
#include <QLabel>
#include <QProcess>
#include <QTemporaryDir>
#include <QTimer>
#include <QtTest>

#include <csignal>
#include <sys/types.h>

using namespace taly;
using namespace taly::test;

namespace {

const FileVersionNumbers kBuilt{1, 0, 0, 565};
const FileVersionNumbers kNewer{1, 0, 1, 0};

// Clicks the link once the event loop runs and runs it as the application does; the loop's
// exit code, or 2 when the handler never ended it.
int clickAndRun(TFindex& w) {
    QTimer::singleShot(0, &w, [&w] { QTest::mouseClick(control<QLabel>(w, "Cupdate"), Qt::LeftButton); });
    QTimer::singleShot(120000, QCoreApplication::instance(), [] { QCoreApplication::exit(2); });
    return QCoreApplication::exec();
}

template <class F> bool waitFor(F done, int ms = 60000) {
    QDeadlineTimer deadline(ms);
    while (!done()) {
        if (deadline.hasExpired()) return false;
        QTest::qWait(50);
    }
    return true;
}

} // namespace

class tst_SelfUpdate : public QObject {
    Q_OBJECT
    QTemporaryDir m_root;
    QString m_folder;

  private Q_SLOTS:
    void initTestCase() { qputenv("QT_QPA_PLATFORM", "offscreen"); }

    // Never leaves a program of a test folder running.
    void cleanup() {
        if (m_folder.isEmpty()) return;
        killProcessesOf(m_folder);
    }

    void endToEnd_data() {
        QTest::addColumn<bool>("otherName");
        QTest::newRow("window of this test") << false;
        QTest::newRow("window run under another file name") << true;
    }
    void endToEnd() {
        QFETCH(bool, otherName);
        if (!Minisigner::available()) QSKIP("minisign (Debian package minisign) is not installed");
        Minisigner key; // the key the test build of the program carries
        QVERIFY(key.useTestKey(m_root.filePath(QStringLiteral("key%1").arg(otherName))));

        m_folder = m_root.filePath(QStringLiteral("clinic program %1/").arg(otherName));
        QVERIFY(QDir().mkpath(m_folder));
        const QByteArray built = readAll(QStringLiteral(TALY_TESTKEY_EXECUTABLE));
        QVERIFY(writeAll(installedExecutable(m_folder), built));
        QVERIFY(QFile::setPermissions(installedExecutable(m_folder),
                                      QFile::permissions(QStringLiteral(TALY_TESTKEY_EXECUTABLE))));
        QCOMPARE(ReadFileVersion(installedExecutable(m_folder)), kBuilt);

        TestUpdateServer server;
        QVERIFY(server.isRunning());
        const QByteArray newer = withVersion(built, kNewer);
        QVERIFY(!newer.isEmpty());
        server.setFile("TALYnew.INI", versionFileBytes(kNewer));
        server.setFile("TALYgauge.exe", newer);
        server.setFile("TALYgauge.exe.minisig", key.signature(newer, "TALYgauge.exe"));
        QVERIFY(writeAll(m_folder + QStringLiteral("TALY.ini"),
                         defaultSettings() + "\r\n[Update]\r\nServer=" + server.hostAndPort() + "\r\n"));

        QByteArray settings;
        QString otherFile;
        if (otherName) {
            // This test's own executable, copied into the folder under another name, runs the
            // window there and clicks the link itself (childWindowRun).
            otherFile = m_folder + QStringLiteral("TALYgauge-2026");
            QVERIFY(QFile::copy(QCoreApplication::applicationFilePath(), otherFile));
            QProcess child;
            QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
            env.insert(QStringLiteral("TALY_TEST_CHILD_KEY"), QString::fromLatin1(key.publicKey()));
            child.setProcessEnvironment(env);
            child.setProcessChannelMode(QProcess::ForwardedErrorChannel);
            child.start(otherFile, {QStringLiteral("childWindowRun")});
            QVERIFY(child.waitForFinished(120000));
            const QByteArray out = child.readAllStandardOutput();
            QVERIFY2(child.exitStatus() == QProcess::NormalExit && child.exitCode() == 0, out.constData());
            QVERIFY2(out.contains("PASS   : tst_SelfUpdate::childWindowRun()"), out.constData());
            settings = readAll(m_folder + QStringLiteral("TALY.ini.child"));
        } else {
            auto w = std::make_unique<TFindex>(m_folder);
            w->setUpdatePublicKey(key.publicKey());
            BoxRecorder boxes;
            boxes.install();
            QVERIFY(control<QLabel>(*w, "Cupdate")->isEnabled());
            settings = readAll(m_folder + QStringLiteral("TALY.ini"));
            server.clearRequests();
            QCOMPARE(clickAndRun(*w), 0); // the handler ended the loop
            BoxRecorder::uninstall();
            QCOMPARE(boxes.texts(), QStringList{});
            w.reset(); // the old run ends
        }
        QVERIFY(!settings.isEmpty());

        // The copy installs itself and starts the program, which removes the copy at its start.
        QVERIFY(waitFor([&] { return !QFile::exists(downloadedExecutable(m_folder)); }));
        QCOMPARE(ReadFileVersion(installedExecutable(m_folder)), kNewer);
        QCOMPARE(readAll(installedExecutable(m_folder)), newer);
        QVERIFY(QFileInfo(installedExecutable(m_folder)).isExecutable());
        // The restarted run has asked for the version file, after every settings write of its start.
        // (The window under another name asked once before, at its own start.)
        QVERIFY(waitFor([&] {
            int asked = 0;
            for (const auto& r : server.requests())
                asked += r.path == "/TALYgauge/TALYnew.INI";
            return asked == (otherName ? 2 : 1);
        }));
        platform::RunLock probe;
        QCOMPARE(probe.tryExclusive(m_folder), platform::RunLock::State::Busy); // a window of the folder runs
        QCOMPARE(readAll(m_folder + QStringLiteral("TALY.ini")), settings);
        if (otherName) {
            QCOMPARE(readAll(otherFile), readAll(QCoreApplication::applicationFilePath()));
            QCOMPARE(ReadFileVersion(otherFile), kBuilt);
        }

        const QList<qint64> running = processesOf(m_folder);
        QCOMPARE(running.size(), 1);
        QCOMPARE(QFile::symLinkTarget(QStringLiteral("/proc/%1/exe").arg(running[0])),
                 QFileInfo(installedExecutable(m_folder)).canonicalFilePath());
        ::kill(pid_t(running[0]), SIGTERM);
        QVERIFY(waitFor([&] { return probe.tryExclusive(m_folder) == platform::RunLock::State::Held; }));
        probe.release();
    }

    // Two windows of one folder: A's link starts the new copy, which waits for B; B's link is
    // then clicked while the server has turned hostile (a tampered body, or one cut short),
    // and B is killed if it is still downloading. The program installed is the signed new
    // one, whole, and it runs; B never touched A's pending download.
    void secondWindowWhilePending_data() {
        QTest::addColumn<bool>("cutShort");
        QTest::newRow("tampered body") << false;
        QTest::newRow("body cut short") << true;
    }
    void secondWindowWhilePending() {
        QFETCH(bool, cutShort);
        if (!Minisigner::available()) QSKIP("minisign (Debian package minisign) is not installed");
        Minisigner key;
        QVERIFY(key.useTestKey(m_root.filePath(QStringLiteral("pending-key%1").arg(cutShort))));
        m_folder = m_root.filePath(QStringLiteral("two windows %1/").arg(cutShort));
        QVERIFY(QDir().mkpath(m_folder));
        const QByteArray built = readAll(QStringLiteral(TALY_TESTKEY_EXECUTABLE));
        QVERIFY(writeAll(installedExecutable(m_folder), built));
        QVERIFY(QFile::setPermissions(installedExecutable(m_folder),
                                      QFile::permissions(QStringLiteral(TALY_TESTKEY_EXECUTABLE))));
        TestUpdateServer server;
        QVERIFY(server.isRunning());
        const QByteArray newer = withVersion(built, kNewer);
        server.setFile("TALYnew.INI", versionFileBytes(kNewer));
        server.setFile("TALYgauge.exe", newer);
        server.setFile("TALYgauge.exe.minisig", key.signature(newer, "TALYgauge.exe"));
        QVERIFY(writeAll(m_folder + QStringLiteral("TALY.ini"),
                         defaultSettings() + "\r\n[Update]\r\nServer=" + server.hostAndPort() + "\r\n"));

        // B: a copy of this test in the folder, a window of it that clicks when told.
        const QString bFile = m_folder + QStringLiteral("TALYgauge-B");
        QVERIFY(QFile::copy(QCoreApplication::applicationFilePath(), bFile));
        QProcess b;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("TALY_TEST_CHILD_KEY"), QString::fromLatin1(key.publicKey()));
        b.setProcessEnvironment(env);
        b.setStandardOutputFile(m_folder + QStringLiteral("B.out"));
        b.setStandardErrorFile(m_folder + QStringLiteral("B.err"));
        b.start(bFile, {QStringLiteral("childSecondWindow")});
        QVERIFY(waitFor([&] { return QFile::exists(m_folder + QStringLiteral("B.ready")); }));

        // A: this test's window clicks; its new copy starts and waits for B.
        {
            auto a = std::make_unique<TFindex>(m_folder);
            a->setUpdatePublicKey(key.publicKey());
            BoxRecorder boxes;
            boxes.install();
            QCOMPARE(clickAndRun(*a), 0);
            BoxRecorder::uninstall();
            QCOMPARE(boxes.texts(), QStringList{});
            // The copy holds the download from the moment A's handler has ended.
            platform::UpdateLock probe;
            QCOMPARE(probe.tryTake(m_folder), platform::UpdateLock::State::Busy);
        }
        QCOMPARE(readAll(installedExecutable(m_folder)), built); // B still runs

        // The server turns hostile; B's link is clicked.
        QByteArray bad = newer;
        if (cutShort)
            bad = newer.left(newer.size() / 2);
        else
            bad.replace(bad.size() / 2, 8, "TAMPERED");
        server.setStalled("/TALYgauge/TALYgauge.exe", bad, newer.size() + 1);
        server.clearRequests();
        QVERIFY(writeAll(m_folder + QStringLiteral("B.go"), "go"));
        // B ends by itself once refused; one that downloads is killed once the bytes are in.
        QVERIFY(waitFor([&] {
            if (b.state() == QProcess::NotRunning) return true;
            for (const auto& r : server.requests())
                if (r.path == "/TALYgauge/TALYgauge.exe")
                    return QFileInfo(downloadedExecutable(m_folder)).size() == bad.size();
            return false;
        }));
        const bool bEndedByItself = b.state() == QProcess::NotRunning;
        if (!bEndedByItself) {
            b.kill();
            b.waitForFinished();
        }

        // The copy installs the signed program once B has gone and starts it.
        QVERIFY(waitFor([&] { return !QFile::exists(downloadedExecutable(m_folder)); }));
        QCOMPARE(readAll(installedExecutable(m_folder)), newer);
        QVERIFY(QFileInfo(installedExecutable(m_folder)).isExecutable());
        platform::RunLock window;
        QVERIFY(waitFor([&] {
            const bool running = window.tryExclusive(m_folder) == platform::RunLock::State::Busy;
            window.release();
            return running;
        }));
        QList<qint64> installed;
        for (qint64 pid : processesOf(m_folder))
            if (QFile::symLinkTarget(QStringLiteral("/proc/%1/exe").arg(pid)) ==
                QFileInfo(installedExecutable(m_folder)).canonicalFilePath())
                installed.append(pid);
        QCOMPARE(installed.size(), 1);

        // B was refused at once: it fetched nothing and ended as a window does.
        for (const auto& r : server.requests())
            QVERIFY(!r.path.startsWith("/TALYgauge/TALYgauge.exe"));
        QVERIFY2(bEndedByItself && b.exitCode() == 0,
                 readAll(m_folder + QStringLiteral("B.out")).constData());
        QVERIFY(readAll(m_folder + QStringLiteral("B.out"))
                    .contains("PASS   : tst_SelfUpdate::childSecondWindow()"));
    }

    // Window B of secondWindowWhilePending, in a copy of this executable in the program
    // folder: it tells when it runs, waits to be told, clicks the link and runs it as the
    // program does. Skipped when run on its own.
    void childSecondWindow() {
        const QByteArray key = qgetenv("TALY_TEST_CHILD_KEY");
        if (key.isEmpty()) QSKIP("runs only as window B of secondWindowWhilePending");
        const QString folder = QCoreApplication::applicationDirPath() + QLatin1Char('/');
        TFindex w; // the program folder is this executable's
        w.setUpdatePublicKey(key);
        BoxRecorder boxes;
        boxes.install();
        QVERIFY(writeAll(folder + QStringLiteral("B.ready"), "ready"));
        QVERIFY(waitFor([&] { return QFile::exists(folder + QStringLiteral("B.go")); }));
        QTest::mouseClick(control<QLabel>(w, "Cupdate"), Qt::LeftButton);
        BoxRecorder::uninstall();
        QCOMPARE(boxes.texts().size(), 1); // another window's update is pending
    }

    // The window run of endToEnd's second row, in a copy of this executable in the program
    // folder: it clicks the link and ends as the program does. Skipped when run on its own.
    void childWindowRun() {
        const QByteArray key = qgetenv("TALY_TEST_CHILD_KEY");
        if (key.isEmpty()) QSKIP("runs only as the window of endToEnd");
        TFindex w; // the program folder is this executable's
        w.setUpdatePublicKey(key);
        BoxRecorder boxes;
        boxes.install();
        QVERIFY(control<QLabel>(w, "Cupdate")->isEnabled());
        const QString ini = QCoreApplication::applicationDirPath() + QStringLiteral("/TALY.ini");
        QVERIFY(writeAll(ini + QStringLiteral(".child"), readAll(ini))); // the settings after start-up
        QCOMPARE(clickAndRun(w), 0);
        BoxRecorder::uninstall();
        QCOMPARE(boxes.texts(), QStringList{});
    }
};

QTEST_MAIN(tst_SelfUpdate)
#include "tst_selfupdate.moc"
