// Something other than a regular file where a lock file of the program folder belongs (a FIFO
// would block an open for good) never holds up the window's start-up or the replacement mode.
#include "platform/runlock.h"
#include "tests/gui/guitest.h"
#include "tests/support/testutil.h"
#include "update/replace.h"

#include <QComboBox>
#include <QDir>
#include <QElapsedTimer>
#include <QTableView>
#include <QTemporaryDir>
#include <QtTest>

#include <sys/stat.h>
#include <unistd.h>

using namespace taly;
using namespace taly::test;
using namespace std::chrono_literals;

class tst_LockFiles : public WindowTest {
    Q_OBJECT

  private Q_SLOTS:
    void init() {
        QVERIFY(startRun());
        ::alarm(120); // a start-up that hangs ends the test instead of the suite's timeout
    }
    void cleanup() {
        ::alarm(0);
        BoxRecorder::uninstall();
    }

    void startUp_data() {
        QTest::addColumn<QString>("lockFile");
        QTest::addColumn<bool>("tempFolder"); // whether the run gets its temp folder
        QTest::newRow("run lock") << QStringLiteral(".TALYgauge.lock") << true;
        QTest::newRow("temp folder lock") << QStringLiteral(".temp.lock") << false;
        QTest::newRow("settings lock") << QStringLiteral(".TALY.ini.lock") << true;
        QTest::newRow("update lock") << QStringLiteral(".TALYgauge.update.lock") << true;
    }
    // The window starts with what the settings file holds; nothing there is written at start.
    void startUp() {
        QFETCH(QString, lockFile);
        QFETCH(bool, tempFolder);
        QByteArray ini = b5("[TALYgauge]\n科別=內科\n[OPD]\n眼科=Use\n內科=Use\n[內科Check]\n18001C=0\n"
                            "[內科TALYMark]\n0=心電圖\n[CheckItem]\nunuseDT05=0\nnoC1=0\n");
        ini.replace("\n", "\r\n");
        QVERIFY(writeAll(m_folder + QStringLiteral("TALY.ini"), ini));
        QVERIFY(::mkfifo(QFile::encodeName(m_folder + lockFile).constData(), 0666) == 0);
        QElapsedTimer t;
        t.start();
        TFindex w(m_folder);
        QVERIFY2(t.elapsed() < 4000, qPrintable(QString::number(t.elapsed())));
        QVERIFY2(m_boxes.boxes.isEmpty(), qPrintable(m_boxes.texts().join(QLatin1Char('\n'))));
        QCOMPARE(control<QComboBox>(w, "COPDList")->currentText(), QString::fromUtf8("內科"));
        QCOMPARE(shownRows(control<QTableView>(w, "Clist")), utf8List({"18001C|心電圖|0|0%"}));
        QCOMPARE(w.session().tempName.isEmpty(), !tempFolder);
        QCOMPARE(readAll(m_folder + QStringLiteral("TALY.ini")), ini);
        QVERIFY(!QFileInfo(m_folder + lockFile).isFile()); // left where it was
    }

    // The replacement mode says what is in the way at once, instead of waiting its whole bound
    // for a window that cannot hold that lock, and leaves the program as it was.
    void replacementMode() {
        QVERIFY(writeAll(installedExecutable(m_folder), "old program\n"));
        QVERIFY(QDir().mkpath(m_folder + QStringLiteral("Update")));
        QVERIFY(writeAll(downloadedExecutable(m_folder), "new program\n"));
        const QString lock = platform::RunLock::lockFile(m_folder);
        QVERIFY(::mkfifo(QFile::encodeName(lock).constData(), 0666) == 0);
        ReplacementOptions o;
        o.bound = 30s;
        o.pause = 20ms;
        QStringList started;
        o.start = [&started](const QString& program, const QString&) {
            started.append(program);
            return true;
        };
        QElapsedTimer t;
        t.start();
        const ReplacementResult r = runReplacementMode(m_folder, downloadedExecutable(m_folder), o);
        QVERIFY(t.elapsed() < 5000);
        QCOMPARE(r.status, 1);
        QCOMPARE(r.message, QStringLiteral("TALYgauge update: %1 不是一般檔案;%2 保持原樣,並已啟動")
                                .arg(QDir::toNativeSeparators(lock), installedExecutable(m_folder)));
        QCOMPARE(readAll(installedExecutable(m_folder)), QByteArray("old program\n"));
        QCOMPARE(started, QStringList{installedExecutable(m_folder)});
    }
};

QTEST_MAIN(tst_LockFiles)
#include "tst_lockfiles.moc"
