// The version check at start-up through the real window, against the local update server:
// the link Cupdate shows what the server's version file says against the running program's
// own version (1.0.0.565, the record the tests carry like the program).
#include "gui/tfindex.h"
#include "tests/gui/guitest.h"
#include "tests/support/recordinghost.h"
#include "tests/support/testutil.h"
#include "tests/support/updateserver.h"
#include "update/fileversions.h"
#include "update/versioncheck.h"

#include <QDir>
#include <QLabel>
#include <QTemporaryDir>
#include <QtTest>

using namespace taly;
using namespace taly::test;

namespace {
QByteArray announcing(std::int32_t major, std::int32_t minor, std::int32_t release, std::int32_t build) {
    return versionFileBytes({major, minor, release, build});
}
const QString kNewer = QString::fromUtf8("下載更新版本"), kLatest = QString::fromUtf8("最新版本"),
              kOffline = QString::fromUtf8("無網執行");
} // namespace

class tst_VersionCheck : public QObject {
    Q_OBJECT
    QTemporaryDir m_root;
    QString m_folder;
    BoxRecorder m_boxes;
    std::unique_ptr<TestUpdateServer> m_server;

    // A program folder whose settings name the given server ("" for none).
    void prepare(const QByteArray& server) {
        m_folder = newRunFolder(m_root);
        QVERIFY(!m_folder.isEmpty());
        if (!server.isEmpty())
            QVERIFY(writeAll(m_folder + QStringLiteral("TALY.ini"), "[Update]\r\nServer=" + server + "\r\n"));
    }
    QString versionFile() const { return m_folder + QStringLiteral("Update/TALYnew.INI"); }

  private Q_SLOTS:
    void initTestCase() {
        for (const char* v : {"http_proxy", "all_proxy", "ALL_PROXY"})
            qunsetenv(v);
        m_server = std::make_unique<TestUpdateServer>();
        QVERIFY(m_server->isRunning());
        m_boxes.install();
    }
    void cleanupTestCase() {
        BoxRecorder::uninstall();
        m_server.reset();
    }

    void link_data() {
        QTest::addColumn<QByteArray>("file"); // TALYnew.INI as served; "-" for none (an error page)
        QTest::addColumn<QString>("caption");
        QTest::newRow("newer build") << announcing(1, 0, 0, 566) << kNewer;
        QTest::newRow("equal") << announcing(1, 0, 0, 565) << kLatest;
        QTest::newRow("lower") << announcing(1, 0, 0, 564) << kLatest;
        QTest::newRow("major decides first") << announcing(0, 9, 9, 9999) << kLatest;
        QTest::newRow("release before build") << announcing(1, 0, 1, 0) << kNewer;
        QTest::newRow("negative major") << announcing(-1, 9, 9, 9) << kLatest;
        QTest::newRow("negative build, signed") << announcing(1, 0, 0, -1) << kLatest;
        QTest::newRow("140 bytes: build 0") << announcing(1, 0, 1, 7).left(140) << kNewer;
        QTest::newRow("128 bytes: 0.0.0.0") << announcing(9, 0, 0, 0).left(128) << kLatest;
        QTest::newRow("empty") << QByteArray() << kLatest;
        QTest::newRow("past byte 511 unread")
            << announcing(1, 0, 0, 565) + QByteArray(5000, '\xff') << kLatest;
        QTest::newRow("error page") << QByteArray("-") << kLatest;
        // A transfer cut short is read as far as it came: a number cut off is never higher
        // than the one the server meant.
        QTest::newRow("cut before the numbers")
            << QByteArray("cut") + announcing(9, 0, 0, 0).left(128) << kLatest;
        QTest::newRow("cut mid-number") << QByteArray("cut") + announcing(1, 0, 256, 0).left(137) << kLatest;
    }
    void link() {
        QFETCH(QByteArray, file);
        QFETCH(QString, caption);
        if (file == "-")
            m_server->remove("TALYnew.INI");
        else if (file.startsWith("cut"))
            m_server->setCut("/TALYgauge/TALYnew.INI", file.mid(3), 512);
        else
            m_server->setFile("TALYnew.INI", file);
        prepare(m_server->hostAndPort());
        m_server->clearRequests();
        m_boxes.boxes.clear();

        TFindex w(m_folder);
        auto* link = control<QLabel>(w, "Cupdate");
        QCOMPARE(link->text(), caption);
        QCOMPARE(link->isEnabled(), caption == kNewer);
        QVERIFY(link->isVisible() || !w.isVisible());
        QVERIFY(!QFile::exists(versionFile()));
        QCOMPARE(m_server->requests().size(), 1);
        QCOMPARE(m_server->requests()[0].path, QByteArray("/TALYgauge/TALYnew.INI"));
        QVERIFY(m_boxes.boxes.isEmpty());
    }

    // Without an answer the link says so at once, without a message.
    void noConnection_data() {
        QTest::addColumn<QByteArray>("server");
        QTest::newRow("no server set") << QByteArray();
        QTest::newRow("connection refused") << QByteArray("127.0.0.1:") + QByteArray::number(closedPort());
        QTest::newRow("unusable setting") << QByteArray("gopher://127.0.0.1");
    }
    void noConnection() {
        QFETCH(QByteArray, server);
        prepare(server);
        m_server->clearRequests();
        m_boxes.boxes.clear();
        TFindex w(m_folder);
        auto* link = control<QLabel>(w, "Cupdate");
        QCOMPARE(link->text(), kOffline);
        QVERIFY(!link->isEnabled());
        QVERIFY(m_boxes.boxes.isEmpty());
        QVERIFY(m_server->requests().isEmpty());
    }

    // The build's default server (TALY_UPDATE_SERVER) serves a fresh install whose settings
    // name none; a server in the settings overrides it; with neither nothing is asked.
    void buildDefault_data() {
        QTest::addColumn<QByteArray>("setting"); // "@": the test server, "!": a closed port
        QTest::addColumn<QByteArray>("builtIn");
        QTest::addColumn<int>("state");
        QTest::addColumn<int>("requests");
        const int newer = int(UpdateLinkState::NewerAvailable), offline = int(UpdateLinkState::NoConnection);
        QTest::newRow("default alone") << QByteArray() << QByteArray("@") << newer << 1;
        QTest::newRow("blank setting") << QByteArray("  ") << QByteArray("@") << newer << 1;
        QTest::newRow("setting overrides") << QByteArray("!") << QByteArray("@") << offline << 0;
        QTest::newRow("setting over no default") << QByteArray("@") << QByteArray() << newer << 1;
        QTest::newRow("neither") << QByteArray() << QByteArray() << offline << 0;
    }
    void buildDefault() {
        QFETCH(QByteArray, setting);
        QFETCH(QByteArray, builtIn);
        QFETCH(int, state);
        QFETCH(int, requests);
        auto resolve = [&](const QByteArray& v) {
            if (v == "@") return m_server->hostAndPort();
            if (v == "!") return "127.0.0.1:" + QByteArray::number(closedPort());
            return v;
        };
        m_server->setFile("TALYnew.INI", announcing(1, 0, 0, 566));
        prepare(QByteArray());
        QVERIFY(QDir().mkpath(m_folder + QStringLiteral("Update")));
        QVERIFY(writeAll(m_folder + QStringLiteral("TALY.ini"),
                         "[Update]\r\nServer=" + resolve(setting) + "\r\n"));
        m_server->clearRequests();
        RecordingHost host;
        QCOMPARE(
            int(RunVersionCheck(m_folder, QCoreApplication::applicationFilePath(), host, resolve(builtIn))),
            state);
        QCOMPARE(m_server->requests().size(), requests);
        QVERIFY(host.boxes.isEmpty());
    }

    // A version file that cannot be written ends start-up with the file error; the link keeps
    // its designed state.
    void versionFileCannotBeCreated() {
        m_server->setFile("TALYnew.INI", announcing(1, 0, 0, 565));
        prepare(m_server->hostAndPort());
        QVERIFY(writeAll(m_folder + QStringLiteral("Update"), "a file where the folder should be"));
        m_boxes.boxes.clear();
        TFindex w(m_folder);
        QCOMPARE(m_boxes.boxes.size(), 1);
        QVERIFY2(m_boxes.boxes[0].text.startsWith(QStringLiteral("Cannot create file")),
                 qPrintable(m_boxes.boxes[0].text));
        QCOMPARE(control<QLabel>(w, "Cupdate")->text(), kNewer);
        QVERIFY(control<QLabel>(w, "Cupdate")->isEnabled());
    }
};

QTEST_MAIN(tst_VersionCheck)
#include "tst_versioncheck.moc"
