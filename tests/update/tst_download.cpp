// DownloadToFile against the local update server: the outcomes, the bytes of the target, the
// steps of the bar, and what happens to an old target.
#include "core/errors.h"
#include "tests/support/recordinghost.h"
#include "tests/support/scopedenv.h"
#include "tests/support/testutil.h"
#include "tests/support/updateserver.h"
#include "update/download.h"
#include "update/updateserver.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QtTest>

using namespace taly;
using namespace taly::test;

namespace {

// The period of 23 does not divide the block size: 2048 leaves a remainder of 1, so the second
// block starts with b, and a block lost or written twice shows in the comparison.
QByteArray pattern(qsizetype n) {
    QByteArray b(n, Qt::Uninitialized);
    for (qsizetype i = 0; i < n; ++i)
        b[i] = char('a' + i % 23);
    return b;
}

// Filling the target with this first shows both an untouched target, which still equals it, and
// one not cut to the new length, which keeps a tail of o.
const QByteArray kOld = QByteArray(20000, 'o'); // longer than every body below

} // namespace

// The test functions share one server, one silent socket and one target path. Tests that count
// requests therefore clear the log first, and outcomes() rewrites the target for each row.
class tst_Download : public QObject {
    Q_OBJECT
    QTemporaryDir m_dir;
    std::unique_ptr<TestUpdateServer> m_server;
    SilentListener m_silent;

    QString target() const { return m_dir.filePath(QStringLiteral("Update/target")); }

  private Q_SLOTS:
    // When a check in here fails, Qt Test runs none of the test functions, so they can count on
    // the server and the Update folder being there.
    void initTestCase() {
        // The proxy comes from the environment; none may stand between the test and 127.0.0.1.
        for (const char* v :
             {"http_proxy", "https_proxy", "all_proxy", "HTTPS_PROXY", "ALL_PROXY", "no_proxy", "NO_PROXY"})
            qunsetenv(v);
        m_server = std::make_unique<TestUpdateServer>();
        QVERIFY(m_server->isRunning());
        QVERIFY(m_silent.port() > 0);
        QVERIFY(QDir().mkpath(m_dir.filePath(QStringLiteral("Update"))));

        TestUpdateServer& s = *m_server;
        s.setFile("file", pattern(5000));
        s.setFile("empty", QByteArray());
        s.setFile("oneblock", pattern(2048));
        // Longer than the cap of 8192 bytes that outcomes() sets.
        s.setFile("large", pattern(10000));
        s.setPath("/elsewhere/file", pattern(3000));
        s.setRedirect("/TALYgauge/moved", "/elsewhere/file");
        // Five redirects are followed; a sixth is not.
        for (int i = 1; i <= 6; ++i)
            s.setRedirect("/hop" + QByteArray::number(i),
                          i < 6 ? "/hop" + QByteArray::number(i + 1) : "/elsewhere/file");
        // The entry itself is the first redirect: five goes through hop3, hop4, hop5 and hop6 to
        // the file, which makes 5, and six starts one hop earlier, which makes 6.
        s.setRedirect("/TALYgauge/five", "/hop3");
        s.setRedirect("/TALYgauge/six", "/hop2");
        s.setRedirect("/TALYgauge/ftp", "ftp://127.0.0.1/file");
        s.setStalled("/TALYgauge/stalled", pattern(100), 5000);
        s.setCut("/TALYgauge/cut", pattern(300), 1000);
        // One byte every 200 ms: never a stall, and no end for 12 s.
        s.setTrickle("/TALYgauge/trickle.minisig", 200, 60);
    }
    void cleanupTestCase() { m_server.reset(); }

    void outcomes_data() {
        QTest::addColumn<QByteArray>(
            "server"); // the setting; "@" is the test server, "#" the silent one, "!" a closed port
        QTest::addColumn<QByteArray>("name");
        QTest::addColumn<int>("block");
        QTest::addColumn<int>("maximum"); // 0: no progress
        QTest::addColumn<int>("outcome");
        QTest::addColumn<QByteArray>("bytes"); // the target afterwards
        // How often the bar moves: where a transfer with progress completes, one step for each
        // started block and one more. 5000 bytes in blocks of 2048 are 3 blocks, so 4 steps; an
        // empty body gives 1.
        QTest::addColumn<int>("steps");

        const int done = int(DownloadOutcome::Completed), noUrl = int(DownloadOutcome::NoUrlHandle),
                  noNet = int(DownloadOutcome::NoInternetHandle);
        QTest::newRow("file in blocks")
            << QByteArray("@") << QByteArray("file") << 2048 << 100000 << done << pattern(5000) << 4;
        QTest::newRow("file without progress")
            << QByteArray("@") << QByteArray("file") << 512 << 0 << done << pattern(5000) << 0;
        // The name has no answer on the server, so this is a 404, and its page counts as a
        // completed download.
        QTest::newRow("error page") << QByteArray("@") << QByteArray("missing") << 2048 << 100000 << done
                                    << QByteArray(TestUpdateServer::kErrorPage) << 2;
        QTest::newRow("empty body") << QByteArray("@") << QByteArray("empty") << 2048 << 100000 << done
                                    << QByteArray() << 1;
        QTest::newRow("exactly one block")
            << QByteArray("@") << QByteArray("oneblock") << 2048 << 100000 << done << pattern(2048) << 2;
        QTest::newRow("redirect") << QByteArray("@") << QByteArray("moved") << 2048 << 100000 << done
                                  << pattern(3000) << 3;
        QTest::newRow("five redirects")
            << QByteArray("@") << QByteArray("five") << 2048 << 100000 << done << pattern(3000) << 3;
        QTest::newRow("six redirects")
            << QByteArray("@") << QByteArray("six") << 2048 << 100000 << noUrl << kOld << 0;
        QTest::newRow("redirect to ftp")
            << QByteArray("@") << QByteArray("ftp") << 2048 << 100000 << noUrl << kOld << 0;
        // Cut or stalled: what arrived, as completed; the checks that follow refuse it.
        QTest::newRow("stalled answer")
            << QByteArray("@") << QByteArray("stalled") << 2048 << 100000 << done << pattern(100) << 2;
        QTest::newRow("cut mid-body")
            << QByteArray("@") << QByteArray("cut") << 2048 << 100000 << done << pattern(300) << 2;
        // The body has 10000 bytes and is broken off at the cap of 8192, which is 4 full blocks
        // and thus 5 steps; the outcome is still Completed.
        QTest::newRow("over the cap")
            << QByteArray("@") << QByteArray("large") << 2048 << 100000 << done << pattern(8192) << 5;
        QTest::newRow("connection refused")
            << QByteArray("!") << QByteArray("file") << 2048 << 100000 << noUrl << kOld << 0;
        // The system completes the connection for the listener, so unlike the row above the
        // failure lies in the missing answer.
        QTest::newRow("server never answers")
            << QByteArray("#") << QByteArray("file") << 2048 << 100000 << noUrl << kOld << 0;
        // An empty setting and an unusable one are told apart by the outcome: NoUrlHandle here,
        // NoInternetHandle below.
        QTest::newRow("no server") << QByteArray() << QByteArray("file") << 2048 << 100000 << noUrl << kOld
                                   << 0;
        QTest::newRow("unusable setting")
            << QByteArray("ftp://127.0.0.1") << QByteArray("file") << 2048 << 100000 << noNet << kOld << 0;
    }
    void outcomes() {
        QFETCH(QByteArray, server);
        QFETCH(QByteArray, name);
        QFETCH(int, block);
        QFETCH(int, maximum);
        QFETCH(int, outcome);
        QFETCH(QByteArray, bytes);
        QFETCH(int, steps);

        QByteArray setting = server;
        if (server == "@") setting = m_server->hostAndPort();
        if (server == "#") setting = m_silent.hostAndPort();
        // The port is taken just before the transfer, since another process could claim it once
        // closedPort has returned.
        if (server == "!") setting = "127.0.0.1:" + QByteArray::number(closedPort());
        // Rows that fail must leave the planted target as it was, and rows that complete must
        // replace it in full, so one comparison of the bytes covers both.
        QVERIFY(writeAll(target(), kOld));
        RecordingHost host;
        host.progress.position = 50; // set back to 0 by a transfer with progress
        DownloadLimits limits;
        // The stalled row waits this long for its next byte, so a short limit keeps the test
        // quick.
        limits.stallTimeoutMs = 300;
        limits.maxBodyBytes = 8192;
        const DownloadOutcome got =
            DownloadToFile(ParseUpdateServer(setting), name, target(), block, maximum, host, limits);

        QCOMPARE(int(got), outcome);
        QCOMPARE(readAll(target()), bytes);
        // Each step adds 10, so 4 steps leave the bar at 40; without progress it must keep the 50
        // set above.
        QCOMPARE(host.progress.position, maximum > 0 ? steps * 10 : 50);
        if (maximum > 0) QCOMPARE(host.progress.maximum, maximum);
        QCOMPARE(host.busyDepth, 0);
        QVERIFY(host.boxes.isEmpty());
    }

    // Every request names the program and asks past any cache; nothing is asked of a server
    // that is not set.
    void requestHeaders() {
        // Drops the requests logged by earlier tests, which would upset the count of 1 below.
        m_server->clearRequests();
        RecordingHost host;
        QCOMPARE(DownloadToFile(ParseUpdateServer(m_server->base()), "file", target(), 512, 0, host),
                 DownloadOutcome::Completed);
        QCOMPARE(DownloadToFile(ParseUpdateServer(QByteArray()), "file", target(), 512, 0, host),
                 DownloadOutcome::NoUrlHandle);
        const auto requests = m_server->requests();
        QCOMPARE(requests.size(), 1);
        QCOMPARE(requests[0].path, QByteArray("/TALYgauge/file"));
        QCOMPARE(requests[0].userAgent, QByteArray("TALYgauge"));
        QCOMPARE(requests[0].cacheControl, QByteArray("no-cache"));
        QCOMPARE(requests[0].pragma, QByteArray("no-cache"));
    }

    // The proxy of the environment carries the request: the server's name is left to it.
    void proxyFromTheEnvironment() {
        m_server->clearRequests();
        // A client sends a proxy the whole URL in place of the path, so the answer is stored under
        // that URL.
        m_server->setPath("http://update.example.org/TALYgauge/file", "through the proxy");
        RecordingHost host;
        {
            // The variable may hold only inside this block, because the tests that follow reach
            // the local server directly.
            const ScopedEnv proxy("http_proxy", m_server->base());
            QCOMPARE(DownloadToFile(ParseUpdateServer("update.example.org"), "file", target(), 512, 0, host),
                     DownloadOutcome::Completed);
        }
        QCOMPARE(readAll(target()), QByteArray("through the proxy"));
        const auto requests = m_server->requests();
        QCOMPARE(requests.size(), 1);
        QCOMPARE(requests[0].userAgent, QByteArray("TALYgauge"));
    }

    // While a transfer with progress runs, the window repaints, its commands held off.
    void repaintsUnderTheBusyGuard() {
        RecordingHost host;
        int calls = 0, callsWhileBusy = 0;
        host.onProcessEvents = [&] {
            ++calls;
            if (host.busyDepth > 0) ++callsWhileBusy;
        };
        DownloadLimits limits;
        limits.stallTimeoutMs = 300;
        // The server goes quiet after 100 bytes, so the wait until the stall limit gives time for
        // repaints; a maximum above 0 turns progress on.
        QCOMPARE(DownloadToFile(ParseUpdateServer(m_server->base()), "stalled", target(), 2048, 2650, host,
                                limits),
                 DownloadOutcome::Completed);
        // Without this check the next one would pass with 0 equal to 0.
        QVERIFY(calls > 0);
        QCOMPARE(callsWhileBusy, calls);
        QCOMPARE(host.busyDepth, 0);
    }

    // A small file (a signature, the version file) is bounded in all, however steadily a slow
    // server sends; the window repaints meanwhile, though the bar does not move.
    void smallFilesHaveATotalBound_data() {
        QTest::addColumn<bool>("versionFile");
        QTest::newRow("signature") << false;
        QTest::newRow("version file") << true;
    }
    // The server sends a byte every 200 ms and would need 12 s for all 60, so no stall limit
    // longer than 200 ms applies and the total limit has to end the transfer.
    void smallFilesHaveATotalBound() {
        QFETCH(bool, versionFile);
        const DownloadUse use =
            versionFile ? downloads::versionFile() : downloads::signatureOf(downloads::newExecutable());
        RecordingHost host;
        int repaints = 0;
        host.onProcessEvents = [&] { ++repaints; };
        QElapsedTimer took;
        took.start();
        const DownloadOutcome got =
            DownloadToFile(ParseUpdateServer(m_server->base()), "trickle.minisig", target(), use.blockSize,
                           use.progressMaximum, host, use.limits);
        QCOMPARE(got, DownloadOutcome::Completed); // what came; the signature check refuses it
        // This lies below the 12 s of the full answer, so the transfer was ended early; the next
        // check shows that it did not end well before its limit either, with 500 ms of tolerance.
        QVERIFY2(took.elapsed() < 8000, qPrintable(QString::number(took.elapsed())));
        QVERIFY(took.elapsed() >= use.limits.totalTimeoutMs - 500);
        QVERIFY(repaints >= 10);
        QCOMPARE(host.busyDepth, 0);
        // The server announces 60 bytes, so 100 or more could only be left over from an earlier
        // target.
        QVERIFY(readAll(target()).size() < 100);
    }

    // A close of the window ends any download at once, with or without progress.
    void closeEndsADownload_data() {
        QTest::addColumn<bool>("executable");
        QTest::newRow("executable") << true;
        QTest::newRow("signature") << false;
    }
    void closeEndsADownload() {
        QFETCH(bool, executable);
        RecordingHost host;
        QElapsedTimer took;
        took.start();
        // Quitting only after 500 ms lets the transfer get under way first, so the close meets it
        // in mid-body.
        host.onProcessEvents = [&] {
            if (took.elapsed() > 500) host.quit = true;
        };
        const DownloadUse use =
            executable ? downloads::newExecutable() : downloads::signatureOf(downloads::newExecutable());
        DownloadToFile(ParseUpdateServer(m_server->base()), "trickle.minisig", target(), use.blockSize,
                       use.progressMaximum, host, use.limits);
        QVERIFY2(took.elapsed() < 2000, qPrintable(QString::number(took.elapsed())));
        QCOMPARE(host.busyDepth, 0);
    }

    // The target is a file of our own, made afresh: a link planted at its place is removed,
    // and what it pointed to is left alone.
    void plantedLinkIsNotFollowed() {
        const QString outside = m_dir.filePath(QStringLiteral("outside"));
        QVERIFY(writeAll(outside, "not the download's"));
        // QFile::link fails when the name is taken, so the target left by earlier tests has to go.
        QFile::remove(target());
        QVERIFY(QFile::link(outside, target()));
        RecordingHost host;
        QCOMPARE(DownloadToFile(ParseUpdateServer(m_server->base()), "file", target(), 2048, 0, host),
                 DownloadOutcome::Completed);
        // The checks belong together: the outside file keeps its bytes, and the target has become
        // a file of its own instead of a link.
        QCOMPARE(readAll(outside), QByteArray("not the download's"));
        QVERIFY(!QFileInfo(target()).isSymLink());
        QCOMPARE(readAll(target()), pattern(5000));
    }

    // A target that cannot be created is the platform's file error, raised only once the
    // server has answered.
    void targetThatCannotBeCreated() {
        RecordingHost host;
        const QString bad = m_dir.filePath(QStringLiteral("no such folder/target"));
        // The target is just as bad here, yet no error is raised, which shows that the file is not
        // created before a server has answered.
        QCOMPARE(DownloadToFile(ParseUpdateServer(QByteArray()), "file", bad, 2048, 0, host),
                 DownloadOutcome::NoUrlHandle);
        // The empty body matters because the file has to be created even when there is nothing to
        // write.
        for (const char* name : {"file", "empty"}) {
            try {
                DownloadToFile(ParseUpdateServer(m_server->base()), name, bad, 2048, 0, host);
                QFAIL("no error raised");
            } catch (const Error& e) {
                QVERIFY2(e.message().startsWith("Cannot create file"), e.message().constData());
            }
        }
    }

    void serverSetting_data() {
        QTest::addColumn<QByteArray>("value");
        QTest::addColumn<int>("kind");
        QTest::addColumn<QByteArray>("url"); // of TALYnew.INI
        const int ok = int(UpdateServer::Kind::Configured), absent = int(UpdateServer::Kind::Absent),
                  bad = int(UpdateServer::Kind::Unusable);
        QTest::newRow("absent") << QByteArray() << absent
                                << QByteArray(kNoUpdateServerBase) + "/TALYgauge/TALYnew.INI";
        // Blanks alone count as no setting, and like an absent one they still give a URL, built on
        // kNoUpdateServerBase.
        QTest::newRow("blanks") << QByteArray("  \t") << absent
                                << QByteArray(kNoUpdateServerBase) + "/TALYgauge/TALYnew.INI";
        QTest::newRow("host") << QByteArray("update.example.org") << ok
                              << QByteArray("http://update.example.org/TALYgauge/TALYnew.INI");
        QTest::newRow("host and port") << QByteArray(" 10.0.0.5:8080 ") << ok
                                       << QByteArray("http://10.0.0.5:8080/TALYgauge/TALYnew.INI");
        // The path of the base is kept, and its final slash is not doubled.
        QTest::newRow("https base") << QByteArray("https://example.org/clinic/") << ok
                                    << QByteArray("https://example.org/clinic/TALYgauge/TALYnew.INI");
        QTest::newRow("HTTP base") << QByteArray("HTTP://example.org") << ok
                                   << QByteArray("HTTP://example.org/TALYgauge/TALYnew.INI");
        QTest::newRow("other scheme") << QByteArray("ftp://example.org") << bad << QByteArray();
        QTest::newRow("port out of range") << QByteArray("example.org:70000") << bad << QByteArray();
        // A bare host gets the http scheme put in front, but once a path follows, the scheme has
        // to be given.
        QTest::newRow("path without scheme") << QByteArray("example.org/x") << bad << QByteArray();
        QTest::newRow("blank inside") << QByteArray("http://exa mple.org") << bad << QByteArray();
        QTest::newRow("query") << QByteArray("http://example.org/?a=b") << bad << QByteArray();
    }
    void serverSetting() {
        QFETCH(QByteArray, value);
        QFETCH(int, kind);
        QFETCH(QByteArray, url);
        const UpdateServer s = ParseUpdateServer(value);
        QCOMPARE(int(s.kind), kind);
        QCOMPARE(s.fileUrl("TALYnew.INI"), url);
    }
};

// Runs on QCoreApplication, so no display is needed.
QTEST_GUILESS_MAIN(tst_Download)
#include "tst_download.moc"
