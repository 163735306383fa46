// Fetching 7-Zip through the open command of the real window, when neither the program folder
// nor the system's search path has 7zz: the package and its signature from the local update
// server, the check, the unpacking, and every way the fetch can end.
#include "gui/opendialog.h"
#include "gui/tfindex.h"
#include "tests/gui/guitest.h"
#include "tests/support/claimset10writer.h"
#include "tests/support/minisigner.h"
#include "tests/support/scopedenv.h"
#include "tests/support/testutil.h"
#include "tests/support/updateserver.h"
#include "tests/support/zipwriter.h"
#include "update/signature.h"

#include <QDir>
#include <QLabel>
#include <QListWidget>
#include <QProcess>
#include <QPushButton>
#include <QTemporaryDir>
#include <QtTest>

using namespace taly;
using namespace taly::test;
using gui::OpenDialog;

namespace {

// Used by full path to fill the packages, build the archive and make a link, so these steps do not
// depend on PATH, which initTestCase later strips of 7zz.
const QString kSystem7zz = QStringLiteral("/usr/bin/7zz");

// Must end with a line break, because start() appends the [Update] section straight after it. The
// code 23401C under the check section is the same one initTestCase puts into the order of the
// claim set.
const char kSettings[] = "[TALYgauge]\r\n科別=眼科\r\n[OPD]\r\n眼科=Use\r\n[眼科Check]\r\n23401C=0\r\n"
                         "[眼科TALYMark]\r\n0=細隙燈\r\n[CheckItem]\r\nunuseDT05=1\r\nnoC1=1\r\n";

} // namespace

// Packages, signatures and one archive are made once in initTestCase; each test then puts its
// files on the shared server, calls start() for a fresh program folder and window, and calls
// open() to click the open button. The results are read directly after open() with no waiting, so
// the whole fetch has to finish inside the click. Message boxes, server requests and files in the
// program folder are the evidence. The server keeps its files from one test to the next, so a test
// that fetches must set both the package and the signature itself.
class tst_SevenZipFetch : public QObject {
    Q_OBJECT
    QTemporaryDir m_root;
    QString m_folder;  // program folder
    QString m_archive; // a real 7z archive of a .10 set
    // m_otherSig covers the same bytes as m_packageSig but comes from m_otherKey. m_empty and
    // m_hostile are signed with m_key, so they pass the signature check and differ only in what
    // they contain.
    QByteArray m_package, m_packageSig, m_otherSig, m_empty, m_emptySig, m_hostile, m_hostileSig;
    Minisigner m_key, m_otherKey;
    BoxRecorder m_boxes;
    std::unique_ptr<TestUpdateServer> m_server;
    std::unique_ptr<ScopedEnv> m_path;

    QString cshowText() const { return control<QLabel>(*m_w, "Cshow")->text(); }
    // Declared last and so destroyed first, before the server and the box recorder that the
    // window's actions reach.
    std::unique_ptr<TFindex> m_w;

    // The counter gives every call its own folder (prog1/, prog2/ and so on), so a 7zz fetched by
    // an earlier test cannot satisfy a later one. The settings are written before the window is
    // built on that folder.
    void start(const QByteArray& server, bool withKey = true) {
        static int n = 0;
        m_folder = m_root.filePath(QStringLiteral("prog%1/").arg(++n));
        QVERIFY(QDir().mkpath(m_folder));
        QByteArray ini = b5(kSettings);
        // An empty server leaves the whole [Update] section out, which is the "no server" row of
        // failures.
        if (!server.isEmpty()) ini += "[Update]\r\nServer=" + server + "\r\n";
        QVERIFY(writeAll(m_folder + QStringLiteral("TALY.ini"), ini));
        m_w = std::make_unique<TFindex>(m_folder);
        // Without a key the window gets an empty one, for the row that expects the missing-key
        // message.
        m_w->setUpdatePublicKey(withKey ? m_key.publicKey() : QByteArray());
        // Cleared last, so boxes and requests caused by building the window do not count towards
        // what a test expects from open().
        m_boxes.boxes.clear();
        m_server->clearRequests();
    }
    // The answer has to be set before the click, since the handler asks for the file while
    // mouseClick is still running.
    void open(const QString& path) {
        OpenDialog::setAnswers({path});
        QTest::mouseClick(control<QPushButton>(*m_w, "Copen"), Qt::LeftButton);
    }
    // Keeps the order of arrival, which goodPackage relies on to see the package asked for before
    // its signature.
    QStringList requested() const {
        QStringList r;
        for (const auto& q : m_server->requests())
            r.append(QString::fromLatin1(q.path));
        return r;
    }

  private Q_SLOTS:
    void initTestCase() {
        // A skip here skips every test of the class, not only this function.
        if (!QFileInfo(kSystem7zz).isExecutable()) QSKIP("7zz (Debian package 7zip) is not installed");
        if (!Minisigner::available()) QSKIP("minisign is not installed");
        // A proxy set in the environment could otherwise take the requests meant for the local
        // server.
        for (const char* v : {"http_proxy", "all_proxy", "ALL_PROXY"})
            qunsetenv(v);
        QVERIFY(m_key.generate(m_root.filePath(QStringLiteral("key"))));
        QVERIFY(m_otherKey.generate(m_root.filePath(QStringLiteral("other"))));

        // The package as published: 7zz in a folder of its own (dropped on unpacking) and a note.
        const QString pkg = m_root.filePath(QStringLiteral("7zip.zip"));
        QVERIFY(writeZip(pkg, {{"7-Zip/7zz", readAll(kSystem7zz), ZipEntry::Encryption::None, false, true},
                               {"7-Zip/License.txt", "7-Zip is free software."}}));
        // The same path is written again for the next two packages, so the bytes must be read and
        // signed before the next writeZip.
        m_package = readAll(pkg);
        m_packageSig = m_key.signature(m_package, "7zip.zip");
        m_otherSig = m_otherKey.signature(m_package, "7zip.zip");
        QVERIFY(writeZip(pkg, {{"readme.txt", "no program here"}}));
        m_empty = readAll(pkg);
        m_emptySig = m_key.signature(m_empty, "7zip.zip");
        // Entries named like files of the program folder lie beside the real 7zz. That one is
        // under bin/ here and under 7-Zip/ in the good package, so the tests pass only if it is
        // found whatever its folder is called.
        QVERIFY(writeZip(pkg, {{"TALYgauge", "#!/bin/sh\necho replaced\n"},
                               {"TALY.ini", "[Update]\r\nServer=evil.example.org\r\n"},
                               {"x/TALYgauge.exe", "MZ not ours"},
                               {"bin/7zz", readAll(kSystem7zz)},
                               {"temp/evil.10", "x"}}));
        m_hostile = readAll(pkg);
        m_hostileSig = m_key.signature(m_hostile, "7zip.zip");
        // An empty signature means "not on the server" in failures(), so a signing that failed
        // unnoticed would turn a row into a different case.
        QVERIFY(!m_packageSig.isEmpty() && !m_otherSig.isEmpty() && !m_emptySig.isEmpty() &&
                !m_hostileSig.isEmpty());

        const QString set = m_root.filePath(QStringLiteral("data/month"));
        QVERIFY(QDir().mkpath(set));
        // The month 11403 is what the tests later look for in the CTALYYM label as proof that the
        // archive was read.
        ClaimSet10Writer w;
        w.month = "11403";
        w.setClaimed(2);
        w.addCases(2);
        w.orders.append(OrderRecord("01", {{'1', "23401C"}}));
        QVERIFY(w.write(set));
        m_archive = m_root.filePath(QStringLiteral("data/claim month.7z"));
        QProcess p;
        // Working in data/ lets the archive hold the relative folder "month"; the space in the
        // archive's name also tests that the path is passed on whole.
        p.setWorkingDirectory(m_root.filePath(QStringLiteral("data")));
        p.start(kSystem7zz, {QStringLiteral("a"), QStringLiteral("-bd"), m_archive, QStringLiteral("month")});
        QVERIFY(p.waitForFinished(60000) && p.exitCode() == 0);

        // From here on no 7zz is on the search path.
        m_path = std::make_unique<ScopedEnv>("PATH", pathWithout7zz());
        m_server = std::make_unique<TestUpdateServer>();
        QVERIFY(m_server->isRunning());
        m_boxes.install();
    }
    // The window goes first, while the recorder and server it may use still exist. Resetting a
    // pointer that was never filled does nothing, so this also holds after a skipped initTestCase.
    void cleanupTestCase() {
        m_w.reset();
        BoxRecorder::uninstall();
        OpenDialog::showRealDialogs();
        m_server.reset();
        m_path.reset();
    }
    // Runs after each test and each data row. Without it, the assignment in start() would build
    // the new window while the old one still existed.
    void cleanup() { m_w.reset(); }

    // A good package is fetched once: 7zz lands in the program folder with its run bit, the
    // package and its signature are gone, and the archive is counted; the next open uses it.
    void goodPackage() {
        m_server->setFile("7zip.zip", m_package);
        m_server->setFile("7zip.zip.minisig", m_packageSig);
        start(m_server->hostAndPort());
        open(m_archive);
        QVERIFY2(m_boxes.boxes.isEmpty(), qPrintable(m_boxes.texts().join(u'\n')));
        QCOMPARE(requested(), (QStringList{QStringLiteral("/TALYgauge/7zip.zip"),
                                           QStringLiteral("/TALYgauge/7zip.zip.minisig")}));
        const QFileInfo program(m_folder + QStringLiteral("7zz"));
        QVERIFY(program.isFile() && program.isExecutable());
        QCOMPARE(readAll(program.filePath()), readAll(kSystem7zz));
        // 7zz alone comes out of the package.
        QVERIFY(!QFile::exists(m_folder + QStringLiteral("License.txt")));
        QVERIFY(!QFile::exists(m_folder + QStringLiteral("7-Zip")));
        QVERIFY(!QFile::exists(m_folder + QStringLiteral("Update/7zip.unpack")));
        QVERIFY(!QFile::exists(m_folder + QStringLiteral("Update/7zip.zip")));
        QVERIFY(!QFile::exists(m_folder + QStringLiteral("Update/7zip.zip.minisig")));
        QCOMPARE(cshowText(), QString::fromUtf8("下載所需檔案"));
        // isHidden tells that the label itself was hidden; isVisible would also be false merely
        // because its window is not shown. The text remains in the label either way.
        QVERIFY(control<QLabel>(*m_w, "Cshow")->isHidden());
        QCOMPARE(control<QLabel>(*m_w, "CTALYYM")->text(), QString::fromUtf8("申報年月:11403"));
        QCOMPARE(control<QListWidget>(*m_w, "CmonthList")->count(), 1);

        // PATH still has no 7zz, so an open without any request can only have used the copy in the
        // program folder.
        m_server->clearRequests();
        open(m_archive);
        QVERIFY(m_boxes.boxes.isEmpty());
        QVERIFY(requested().isEmpty());
    }

    // A signed package that also holds a program and a settings file of the same names as
    // ours, in the package's root and under folders: only 7zz is taken out of it, and the
    // program folder's own program and settings stay byte for byte.
    void packageWithMoreThan7zz() {
        m_server->setFile("7zip.zip", m_hostile);
        m_server->setFile("7zip.zip.minisig", m_hostileSig);
        start(m_server->hostAndPort());
        const QByteArray program = "the installed program";
        QVERIFY(writeAll(m_folder + QStringLiteral("TALYgauge"), program));
        // Read after start(), so whatever the window wrote while starting belongs to the state to
        // compare with. The folder listing below is taken at the same point for the same reason.
        const QByteArray settings = readAll(m_folder + QStringLiteral("TALY.ini"));
        const QStringList before =
            QDir(m_folder).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot, QDir::Name);

        open(m_archive);
        QVERIFY2(m_boxes.boxes.isEmpty(), qPrintable(m_boxes.texts().join(u'\n')));
        QCOMPARE(readAll(m_folder + QStringLiteral("TALYgauge")), program);
        // Compares only the old length, so lines added at the end are allowed while a change to
        // the existing bytes fails. The next check covers the added part too.
        QCOMPARE(readAll(m_folder + QStringLiteral("TALY.ini")).left(settings.size()), settings);
        QVERIFY(!readAll(m_folder + QStringLiteral("TALY.ini")).contains("evil"));
        QStringList after =
            QDir(m_folder).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot, QDir::Name);
        // With 7zz taken out the two listings must match, so a new bin, x or any other entry at
        // the top of the folder fails the test.
        after.removeAll(QStringLiteral("7zz"));
        QCOMPARE(after, before);
        QVERIFY(QFileInfo(m_folder + QStringLiteral("7zz")).isExecutable());
        QCOMPARE(control<QLabel>(*m_w, "CTALYYM")->text(), QString::fromUtf8("申報年月:11403"));
    }

    // The system's 7zz on the search path comes before any fetch.
    void systemProgramOnThePath() {
        const QString bin = m_root.filePath(QStringLiteral("bin"));
        QVERIFY(QDir().mkpath(bin));
        // QFile::link does not replace an existing file, so a leftover link would make the next
        // step fail.
        QFile::remove(bin + QStringLiteral("/7zz"));
        QVERIFY(QFile::link(kSystem7zz, bin + QStringLiteral("/7zz")));
        // Replaces PATH with this one folder until the function returns; it must outlive open(),
        // where the program is looked up.
        const ScopedEnv path("PATH", QFile::encodeName(bin));
        start(m_server->hostAndPort());
        open(m_archive);
        QVERIFY2(m_boxes.boxes.isEmpty(), qPrintable(m_boxes.texts().join(u'\n')));
        QVERIFY(requested().isEmpty());
        QVERIFY(!QFile::exists(m_folder + QStringLiteral("7zz")));
        QCOMPARE(control<QLabel>(*m_w, "CTALYYM")->text(), QString::fromUtf8("申報年月:11403"));
    }

    // The rows can use the packages because initTestCase has run before any data function. An
    // empty package or signature stands for a file the server does not have, and the last column
    // is the number of requests the test server must have seen.
    void failures_data() {
        QTest::addColumn<QByteArray>("server"); // "@" the test server, "!" a closed port
        QTest::addColumn<QByteArray>("package");
        QTest::addColumn<QByteArray>("signature");
        QTest::addColumn<bool>("withKey");
        QTest::addColumn<QStringList>("boxes");
        QTest::addColumn<int>("requests");
        const QByteArray at = "@";
        const QString notFetched = QString::fromUtf8("檔案未下載,請重新再試");
        QTest::newRow("bad signature")
            << at << m_package << m_otherSig << true << QStringList{notFetched} << 2;
        // Made with the right key but over the bytes of m_empty, so the key matches and the
        // content does not.
        QTest::newRow("signature of another package")
            << at << m_package << m_emptySig << true << QStringList{notFetched} << 2;
        QTest::newRow("no signature on the server")
            << at << m_package << QByteArray() << true << QStringList{notFetched} << 2;
        // Two requests are expected: the signature is asked for even though the package itself was
        // not there.
        QTest::newRow("no package on the server: an error page")
            << at << QByteArray() << m_packageSig << true << QStringList{notFetched} << 2;
        // One request and two boxes: the package is fetched, then the missing key ends the fetch
        // before the signature is asked for.
        QTest::newRow("no key built in")
            << at << m_package << m_packageSig << false
            << QStringList{text::fromBig5(noPublicKeyMessage()), notFetched} << 1;
        // The signature is good here, so the failure comes from the unpacking step and has its own
        // message.
        QTest::newRow("package without 7zz")
            << at << m_empty << m_emptySig << true << QStringList{QString::fromUtf8("無法解壓縮檔")} << 2;
        QTest::newRow("address cannot be opened") << QByteArray("!") << m_package << m_packageSig << true
                                                  << QStringList{QString::fromUtf8("網址錯誤")} << 0;
        QTest::newRow("no server") << QByteArray() << m_package << m_packageSig << true
                                   << QStringList{QString::fromUtf8("網址錯誤")} << 0;
        QTest::newRow("unusable server setting")
            << QByteArray("ftp://127.0.0.1") << m_package << m_packageSig << true
            << QStringList{QString::fromUtf8("網路錯誤"), notFetched} << 0;
    }
    void failures() {
        QFETCH(QByteArray, server);
        QFETCH(QByteArray, package);
        QFETCH(QByteArray, signature);
        QFETCH(bool, withKey);
        QFETCH(QStringList, boxes);
        QFETCH(int, requests);
        // Both files are set or removed for every row, because the server still holds those of the
        // row before.
        if (package.isEmpty())
            m_server->remove("7zip.zip");
        else
            m_server->setFile("7zip.zip", package);
        if (signature.isEmpty())
            m_server->remove("7zip.zip.minisig");
        else
            m_server->setFile("7zip.zip.minisig", signature);
        QByteArray setting = server;
        if (server == "@") setting = m_server->hostAndPort();
        if (server == "!") setting = "127.0.0.1:" + QByteArray::number(closedPort());
        start(setting, withKey);

        open(m_archive);
        // Compares the whole list, so an extra box, a missing one or a different order fails.
        QCOMPARE(m_boxes.texts(), boxes);
        QCOMPARE(m_server->requests().size(), requests);
        QVERIFY(control<QLabel>(*m_w, "Cshow")->isHidden());
        QCOMPARE(cshowText(), QString::fromUtf8("下載所需檔案"));
        // Nothing of a package that failed is unpacked or kept, and no 7zz was run.
        if (package != m_empty) QVERIFY(!QFile::exists(m_folder + QStringLiteral("7zz")));
        QVERIFY(!QFile::exists(m_folder + QStringLiteral("Update/7zip.zip")));
        QVERIFY(!QFile::exists(m_folder + QStringLiteral("Update/7zip.zip.minisig")));
        QVERIFY(QDir(m_folder + QStringLiteral("temp")).isEmpty());
        // goodPackage ends with one entry in this list; none here shows that the archive was not
        // counted.
        QCOMPARE(control<QListWidget>(*m_w, "CmonthList")->count(), 0);
    }
};

QTEST_MAIN(tst_SevenZipFetch)
#include "tst_sevenzipfetch.moc"
