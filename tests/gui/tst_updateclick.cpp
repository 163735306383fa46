/*
 * Clicks the download link of the main window against a local update server and checks each way
 * the click can end: a refused or failed download, a pending update elsewhere, or a start of the
 * downloaded program. The server and two signing keys are made once and shared, while init() gives
 * every run its own program folder and puts a good, signed offer back on the server. A test
 * creates the window first and then spoils one thing, because start-up itself reads the folder and
 * clears old downloads. The window's program starter is replaced, so nothing is really started.
 * After the click the tests look at the boxes, the Update folder, the recorded starts and whether
 * the window asked to end.
 */
#include "core/defaults.h"
#include "core/text.h"
#include "gui/tfindex.h"
#include "gui/widgethost.h"
#include "platform/updatelock.h"
#include "tests/gui/guitest.h"
#include "tests/support/hostile.h"
#include "tests/support/minisigner.h"
#include "tests/support/testutil.h"
#include "tests/support/updateserver.h"
#include "tests/support/versionedelf.h"
#include "update/fileversions.h"
#include "update/replace.h"
#include "update/signature.h"

#include <QDir>
#include <QFileInfo>
#include <QLabel>
#include <QProgressBar>
#include <QTemporaryDir>
#include <QtTest>

using namespace taly;
using namespace taly::test;

namespace {

// The running test carries version 1.0.0.565; the installed program of the folder is newer.
const FileVersionNumbers kInstalled{1, 0, 1, 0};
const FileVersionNumbers kOffered{1, 0, 2, 0};

// SizeAboveMinimum and InstalledMissing are the cases of started(). The switch in failures() turns
// its own cases into one change of settings, server or key.
enum class Case {
    NoInternetHandle,
    NoUrlHandle,
    ErrorPage,
    EqualToInstalled,
    OlderThanInstalled,
    SizeAtMinimum,
    SizeAboveMinimum,
    InstalledMissing,
    Unsigned,
    SignedByAnotherKey,
    NoPublicKey,
    UpdateNotAFolder,
};

// One box as it appeared, with the state of the window at that moment.
struct ShownBox {
    gui::BoxKind kind;
    QString text;
    bool statusShown; // Cshow was up while the box was
};

QString u(const char* utf8) {
    return QString::fromUtf8(utf8);
}

} // namespace

// Needed to pass Case through the test data columns. It has to stand outside the namespaces.
Q_DECLARE_METATYPE(Case)

class tst_UpdateClick : public QObject {
    Q_OBJECT
    QTemporaryDir m_root;
    std::unique_ptr<TestUpdateServer> m_server;
    // The window is given the public half of m_key. Signatures by m_otherKey are well formed but
    // must be refused.
    Minisigner m_key, m_otherKey;
    QString m_folder;
    // Goes up with every folder made and is not reset, so no run finds files of an earlier one.
    int m_n = 0;

    QString ini() const { return m_folder + QStringLiteral("TALY.ini"); }
    QString update() const { return m_folder + QStringLiteral("Update"); }
    // Rewrites the whole file, so options that start-up had stored in it are gone as well.
    void writeSettings(const QByteArray& server) {
        QVERIFY(writeAll(ini(), defaultSettings() + "\r\n[Update]\r\nServer=" + server + "\r\n"));
    }
    // Offers body as the new executable, signed by key (none: no signature on the server).
    void offer(const QByteArray& body, const Minisigner* key) {
        // The server outlives the single test and init() has already put up a signature. Offering
        // without a key therefore has to take the old signature down, not just add none.
        m_server->setFile("TALYgauge.exe", body);
        if (key)
            m_server->setFile("TALYgauge.exe.minisig", key->signature(body, "TALYgauge.exe"));
        else
            m_server->remove("TALYgauge.exe.minisig");
    }
    // Hidden names and folders count too, so a partial or temporary download left behind would
    // show up.
    QStringList updateEntries() const {
        return QDir(update()).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot, QDir::Name);
    }

    // The window records what it would start instead of starting it.
    static void recordStarts(TFindex& w, QList<QStringList>& starts) {
        // The lambda keeps a reference, so starts has to live until the last click. Returning true
        // tells the window that the program was started.
        w.setProgramStarter([&starts](const QString& program, const QStringList& args) {
            starts.append(QStringList{program} + args);
            return true;
        });
    }
    // Clicks the link; the texts of the boxes it showed.
    static QStringList clickLink(TFindex& w) {
        // Installed just around the click, so boxes from the window's start-up are not in the
        // result. The click is handled before mouseClick() returns, and callers can check the
        // outcome at once.
        BoxRecorder boxes;
        boxes.install();
        QTest::mouseClick(control<QLabel>(w, "Cupdate"), Qt::LeftButton);
        BoxRecorder::uninstall();
        return boxes.texts();
    }

  private Q_SLOTS:
    void initTestCase() {
        // A skip here leaves out all tests of the class, since none can do without signatures.
        if (!Minisigner::available()) QSKIP("minisign (Debian package minisign) is not installed");
        QVERIFY(m_key.generate(m_root.filePath(QStringLiteral("key"))));
        QVERIFY(m_otherKey.generate(m_root.filePath(QStringLiteral("other-key"))));
        m_server = std::make_unique<TestUpdateServer>();
        QVERIFY(m_server->isRunning());
    }

    void init() {
        m_folder = m_root.filePath(QStringLiteral("p%1/").arg(++m_n));
        QVERIFY(QDir().mkpath(m_folder));
        writeSettings(m_server->hostAndPort());
        QVERIFY(writeAll(installedExecutable(m_folder), versionedElf(kInstalled, 450000)));
        m_server->setFile("TALYnew.INI", versionFileBytes(kOffered)); // the link stays clickable
        offer(versionedElf(kOffered, 500000), &m_key);
    }

    // Every way out of the download link but the start: its messages, what stays in Update,
    // the status panel hidden again and the link clickable for another attempt.
    void failures_data() {
        QTest::addColumn<Case>("which");
        QTest::addColumn<QStringList>("messages");
        QTest::addColumn<QList<gui::BoxKind>>("kinds");
        using K = gui::BoxKind;
        const QString incomplete = u("檔案下載不完全,請重新下載");
        const QString badSignature = u("下載的檔案未通過簽章驗證,已刪除,請重新下載");
        // The one case with two boxes; messages and kinds are matched by position.
        QTest::newRow("no internet handle")
            << Case::NoInternetHandle << QStringList{u("網路錯誤"), u("檔案未下載,請重新再試")}
            << QList<K>{K::Critical, K::Critical};
        QTest::newRow("no URL handle")
            << Case::NoUrlHandle << QStringList{u("網址錯誤")} << QList<K>{K::Critical};
        QTest::newRow("error page") << Case::ErrorPage << QStringList{incomplete} << QList<K>{K::Critical};
        QTest::newRow("equal to the installed one, newer than the running one")
            << Case::EqualToInstalled << QStringList{u("已經是最新版本")} << QList<K>{K::Information};
        QTest::newRow("older than the installed one")
            << Case::OlderThanInstalled << QStringList{u("已經是最新版本")} << QList<K>{K::Information};
        // The limit itself is refused. started() shows that 400001 bytes pass.
        QTest::newRow("newer, 400000 bytes")
            << Case::SizeAtMinimum << QStringList{incomplete} << QList<K>{K::Critical};
        QTest::newRow("newer, no signature")
            << Case::Unsigned << QStringList{badSignature} << QList<K>{K::Critical};
        QTest::newRow("newer, signed by another key")
            << Case::SignedByAnotherKey << QStringList{badSignature} << QList<K>{K::Critical};
        QTest::newRow("newer, no key built in")
            << Case::NoPublicKey << QStringList{text::fromBig5(noPublicKeyMessage())}
            << QList<K>{K::Critical};
    }
    // Spoils one thing after the window is up, clicks once, and then checks that the folder, the
    // settings and the link are as if nothing had been tried.
    void failures() {
        QFETCH(Case, which);
        QFETCH(QStringList, messages);
        QFETCH(QList<gui::BoxKind>, kinds);

        TFindex w(m_folder);
        w.setUpdatePublicKey(m_key.publicKey());
        QList<QStringList> starts;
        w.setProgramStarter([&](const QString& program, const QStringList& args) {
            starts.append(QStringList{program} + args);
            return true;
        });
        auto* link = control<QLabel>(w, "Cupdate");
        auto* status = control<QLabel>(w, "Cshow");
        QVERIFY(link->isEnabled());

        // A download left from an earlier attempt goes first.
        QVERIFY(writeAll(downloadedExecutable(m_folder), versionedElf(kOffered, 500000)));
        switch (which) {
        case Case::NoInternetHandle:
            // Written after the window was made, so the click has to read the server address from
            // the file anew.
            writeSettings("ftp://127.0.0.1/");
            break;
        case Case::NoUrlHandle:
            // Nothing listens on this port, so the connection is refused.
            writeSettings("127.0.0.1:" + QByteArray::number(closedPort()));
            break;
        case Case::ErrorPage:
            m_server->remove("TALYgauge.exe");
            break;
        case Case::EqualToInstalled:
            offer(versionedElf(kInstalled, 500000), &m_key);
            break;
        case Case::OlderThanInstalled:
            offer(versionedElf({1, 0, 0, 900}, 500000), &m_key);
            break;
        case Case::SizeAtMinimum:
            offer(versionedElf(kOffered, 400000), &m_key);
            break;
        case Case::Unsigned:
            offer(versionedElf(kOffered, 500000), nullptr);
            break;
        case Case::SignedByAnotherKey:
            offer(versionedElf(kOffered, 500000), &m_otherKey);
            break;
        case Case::NoPublicKey:
            w.setUpdatePublicKey(QByteArray());
            break;
        default:
            // Stops a case that belongs to started() from passing here without any change made.
            QFAIL("not a failure");
        }
        // Read after the switch because two of the cases rewrite the file. The last check then
        // sees only what the click did.
        const QByteArray settingsBefore = readAll(ini());

        QList<ShownBox> boxes;
        // The hook notes whether the status panel is up while the box is shown. After the click
        // that can no longer be seen, as the panel is hidden again.
        gui::MessageBoxes::setHook([&](gui::BoxKind kind, const QString&, const QString& text) {
            boxes.append({kind, text, !status->isHidden()});
            return false;
        });
        QTest::mouseClick(link, Qt::LeftButton);
        // The hook refers to locals of this function, so it must be gone before they are.
        gui::MessageBoxes::setHook({});

        QStringList texts;
        QList<gui::BoxKind> shownKinds;
        for (const ShownBox& b : boxes) {
            texts.append(b.text);
            shownKinds.append(b.kind);
            QVERIFY(b.statusShown);
        }
        QCOMPARE(texts, messages);
        QCOMPARE(shownKinds, kinds);
        QCOMPARE(status->text(), u("檔案下載中"));
        QVERIFY(status->isHidden());
        // An older download was put there before the click, so this also shows that it is removed
        // in the cases that never fetch anything.
        QCOMPARE(updateEntries(), QStringList{});
        QVERIFY(starts.isEmpty());
        QVERIFY(!w.host().quitRequested());
        QVERIFY(link->isEnabled());
        // The expected bytes are built again, so versionedElf() has to give the same result for
        // the same version and size.
        QCOMPARE(readAll(installedExecutable(m_folder)), versionedElf(kInstalled, 450000));
        QCOMPARE(readAll(ini()), settingsBefore);
    }

    // A download that passes every test is made executable and started as the replacement
    // copy with the program folder as one argument; the window then asks to end.
    void started_data() {
        QTest::addColumn<Case>("which");
        QTest::newRow("400001 bytes") << Case::SizeAboveMinimum;
        QTest::newRow("no installed program, major 0") << Case::InstalledMissing;
    }
    void started() {
        QFETCH(Case, which);
        // Replaces the folder from init(). The blanks in its name would split the path if it were
        // not passed on as a single argument.
        m_folder = m_root.filePath(QStringLiteral("p%1 with blanks/").arg(++m_n));
        QVERIFY(QDir().mkpath(m_folder));
        writeSettings(m_server->hostAndPort());
        // One byte above the refused size, so this is the smallest download that passes.
        QByteArray body = versionedElf(kOffered, 400001);
        if (which == Case::InstalledMissing)
            body = versionedElf({0, 0, 0, 1}, 500000);
        else
            QVERIFY(writeAll(installedExecutable(m_folder), versionedElf(kInstalled, 450000)));
        // The signature covers the exact bytes, so body must be final here.
        offer(body, &m_key);

        TFindex w(m_folder);
        w.setUpdatePublicKey(m_key.publicKey());
        QList<QStringList> starts;
        recordStarts(w, starts);
        const QStringList shown = clickLink(w);

        QCOMPARE(shown, QStringList{});
        // Exactly one start, with the mode word first and the program folder after it.
        QCOMPARE(starts,
                 (QList<QStringList>{{downloadedExecutable(m_folder), QStringLiteral("update"), m_folder}}));
        QCOMPARE(readAll(downloadedExecutable(m_folder)), body);
        QVERIFY(QFileInfo(downloadedExecutable(m_folder)).isExecutable());
        // The signature stays for the copy's own check.
        QCOMPARE(QDir(update()).entryList(QDir::Files | QDir::Hidden),
                 (QStringList{QStringLiteral("TALYgauge.exe"), QStringLiteral("TALYgauge.exe.minisig")}));
        QVERIFY(control<QLabel>(w, "Cshow")->isHidden());
        QCOMPARE(control<QProgressBar>(w, "Cbar")->maximum(), 4900);
        QVERIFY(w.host().quitRequested());
    }

    // While another window's update is pending (its copy holds the folder's update lock), the
    // link says so and leaves that download and its signature as they are; nothing is asked
    // of the server.
    void anotherUpdatePending() {
        offer(versionedElf(kOffered, 500000), &m_key);
        TFindex w(m_folder);
        w.setUpdatePublicKey(m_key.publicKey());
        const QByteArray pending = "the other window's verified download";
        // Put there after the window was made, because start-up deletes a TALYgauge.exe that it
        // finds in Update.
        QVERIFY(writeAll(downloadedExecutable(m_folder), pending));
        QVERIFY(writeAll(downloadedSignature(m_folder), "its signature"));
        platform::UpdateLock other;
        // The lock is held by this object until the test ends, so the click finds it taken.
        QCOMPARE(other.tryTake(m_folder), platform::UpdateLock::State::Held);
        // Forgets what the window's start-up may have asked, so that the empty list below speaks
        // for the click alone.
        m_server->clearRequests();
        QList<QStringList> starts;
        recordStarts(w, starts);
        const QStringList shown = clickLink(w);
        QCOMPARE(shown, QStringList{u("另一個視窗正在下載或安裝新版程式,請稍後再試:") +
                                    QDir::toNativeSeparators(downloadedExecutable(m_folder))});
        QCOMPARE(readAll(downloadedExecutable(m_folder)), pending);
        QCOMPARE(readAll(downloadedSignature(m_folder)), QByteArray("its signature"));
        QVERIFY(m_server->requests().isEmpty());
        QVERIFY(starts.isEmpty());
        QVERIFY(control<QLabel>(w, "Cshow")->isHidden());
        QVERIFY(!w.host().quitRequested());
    }

    // Something other than a regular file at the update lock (a FIFO would block its open for
    // good) is named at once, and nothing is fetched.
    void updateLockNoRegularFile() {
        offer(versionedElf(kOffered, 500000), &m_key);
        TFindex w(m_folder);
        w.setUpdatePublicKey(m_key.publicKey());
        const QString lock = platform::UpdateLock::lockFile(m_folder);
        QFile::remove(lock); // the one start-up made
        // A FIFO can be made only where no file has that name, hence the removal just before.
        QVERIFY(test::makeFifo(lock));
        m_server->clearRequests();
        QList<QStringList> starts;
        recordStarts(w, starts);
        QCOMPARE(clickLink(w),
                 QStringList{u("無法鎖定更新檔案,請重新再試:") + QDir::toNativeSeparators(lock)});
        QVERIFY(m_server->requests().isEmpty());
        QVERIFY(starts.isEmpty());
        QVERIFY(!w.host().quitRequested());
    }

    // A start that fails does not end the window: the clinic would be left without a program.
    void startFails() {
        TFindex w(m_folder);
        w.setUpdatePublicKey(m_key.publicKey());
        // Returning false stands for a program that could not be started.
        w.setProgramStarter([](const QString&, const QStringList&) { return false; });
        QCOMPARE(clickLink(w), QStringList{u("無法啟動更新程式,請重新再試")});
        QVERIFY(!w.host().quitRequested());
        QVERIFY(control<QLabel>(w, "Cshow")->isHidden());
        // The download had passed its checks by then, but it and its signature are removed, so the
        // next click begins afresh.
        QCOMPARE(updateEntries(), QStringList{});
    }

    // The download cannot be created: the error box of the handler wrapper shows it, the
    // panel goes and the window runs on.
    void downloadCannotBeCreated() {
        TFindex w(m_folder);
        w.setUpdatePublicKey(m_key.publicKey());
        // Start-up makes this folder, so it can be swapped for a plain file only once the window
        // exists. The download then has no place to go.
        QVERIFY(QDir(update()).removeRecursively());
        QVERIFY(writeAll(update(), "not a folder"));
        BoxRecorder boxes;
        boxes.install();
        QTest::mouseClick(control<QLabel>(w, "Cupdate"), Qt::LeftButton);
        BoxRecorder::uninstall();
        // One box for the failure, with no second message from the download steps after it.
        QCOMPARE(boxes.boxes.size(), 1);
        QCOMPARE(boxes.boxes[0].kind, gui::BoxKind::Critical);
        QVERIFY(control<QLabel>(w, "Cshow")->isHidden());
        QVERIFY(!w.host().quitRequested());
        QVERIFY(control<QLabel>(w, "Cupdate")->isEnabled());
    }
};

// Runs the private slots in the order they are declared, with initTestCase() ahead of them all.
QTEST_MAIN(tst_UpdateClick)
#include "tst_updateclick.moc"
