#include "claims/claimset10.h"
#include "core/errors.h"
#include "core/text.h"
#include "locate/claimcommands.h"
#include "locate/monthhistory.h"
#include "locate/session.h"
#include "tests/support/claimset10writer.h"
#include "tests/support/monthlist.h"
#include "tests/support/recordinghost.h"
#include "tests/support/scopedenv.h"
#include "tests/support/testutil.h"
#include "tests/support/xmlclaimwriter.h"
#include "tests/support/zipwriter.h"

#include <QDir>
#include <QProcess>
#include <QTemporaryDir>
#include <QtTest>

using namespace taly;
using namespace taly::test;
using namespace Qt::StringLiterals;

namespace {

const QString kSystem7zz = u"/usr/bin/7zz"_s;
using L = Host::Label;

// Claim data that shows which submission was counted: a orders of A001 and b of B002 among
// four cases, so the two rows read "a 25a%" and "b 25b%".
struct Claim {
    QByteArray month;
    int a = 1;
    int b = 0;
};

bool writeSet(const QString& folder, const Claim& c, bool upperNames = false) {
    ClaimSet10Writer w;
    w.month = c.month;
    w.setClaimed(4);
    w.addCases(4);
    QList<OrderSlot> slots;
    for (int i = 0; i < c.a; ++i)
        slots << OrderSlot{'1', "A001"};
    for (int i = 0; i < c.b; ++i)
        slots << OrderSlot{'1', "B002"};
    while (!slots.isEmpty()) {
        w.orders << OrderRecord("01", slots.mid(0, 5));
        slots = slots.mid(5);
    }
    if (upperNames) {
        w.totfaName = u"TOTFA.10"_s;
        w.dtlfaName = u"DTLFA.10"_s;
        w.ordfaName = u"ORDFA.10"_s;
    }
    return QDir().mkpath(folder) && w.write(folder);
}

QByteArray xmlBytes(const Claim& c, int cases = 4) {
    XmlClaimWriter w;
    w.setHeader(c.month, QByteArray::number(cases));
    for (int i = 0; i < cases; ++i)
        w.cases << XmlClaimWriter::typicalCase();
    for (int i = 0; i < c.a; ++i)
        w.cases[0].orders << XmlOrder{"1", "A001", {}};
    for (int i = 0; i < c.b; ++i)
        w.cases[0].orders << XmlOrder{"1", "B002", {}};
    return w.bytes();
}

bool writeXml(const QString& path, const Claim& c, int cases = 4) {
    return QDir().mkpath(QFileInfo(path).path()) && writeAll(path, xmlBytes(c, cases));
}

// The set's files as zip entries under prefix.
QList<ZipEntry> setEntries(const QByteArray& prefix, const Claim& c) {
    QTemporaryDir dir;
    QList<ZipEntry> r;
    if (!writeSet(dir.path(), c)) return r;
    for (const char* n : {"totfa.10", "dtlfa.10", "ordfa.10"}) {
        ZipEntry e;
        e.name = prefix + n;
        e.data = readAll(dir.filePath(QLatin1String(n)));
        r << e;
    }
    return r;
}

ZipEntry zipEntry(const QByteArray& name, const QByteArray& data) {
    ZipEntry e;
    e.name = name;
    e.data = data;
    return e;
}

// Percentage of n among four cases, as the table shows it.
QByteArray cell(int n) {
    return n == 0 ? QByteArray("0 00.00%")
                  : QByteArray::number(n) + ' ' + QByteArray::number(n * 25) + ".00%";
}

} // namespace

class tst_ClaimCommands : public QObject {
    Q_OBJECT
    QTemporaryDir m_dir;
    QString m_root; // per test: program/ and claims/
    std::unique_ptr<Session> m_session;
    RecordingHost m_host;
    SortedMonthList m_months;
    ClaimControlsState m_controls;
    CountOptions m_options;

    Session& s() { return *m_session; }
    QString claims() const { return m_root + u"claims/"_s; }
    QString temp() const { return m_root + u"program/temp/"_s; }
    QString ini() const { return m_root + u"program/TALY.ini"_s; }

    // The table's two rows, "count percent|count percent".
    QByteArray cells() const {
        return m_session->table.count(0) + ' ' + m_session->table.percent(0) + '|' +
               m_session->table.count(1) + ' ' + m_session->table.percent(1);
    }
    static QByteArray cells(int a, int b) { return cell(a) + '|' + cell(b); }

    void open(const QString& picked) { CopenClick(s(), m_options, m_host, m_months, m_controls, picked); }
    void reopen(const QByteArray& label) { CmonthListClick(s(), m_options, m_host, m_controls, label); }
    void zip(const QString& path, const QList<ZipEntry>& entries) {
        QString error;
        QVERIFY2(writeZip(path, entries, &error), qPrintable(error));
    }
    bool install7zz() {
        return QFileInfo(kSystem7zz).isExecutable() && QFile::link(kSystem7zz, s().programFolder + u"7zz"_s);
    }
    bool pack7z(const QString& archive, const QString& from, const QStringList& paths) {
        QProcess p;
        p.setWorkingDirectory(from);
        p.start(kSystem7zz, QStringList{u"a"_s, u"--"_s, archive} + paths);
        return p.waitForFinished(60000) && p.exitCode() == 0;
    }
    // The month history entry as the settings file holds it.
    QByteArray stored(const QByteArray& label) const {
        return IniFile(m_session->settingsFile()).readString(kMonthSection, label, "(none)");
    }
    // Nothing recorded, Creset untouched, no count.
    void verifyNothingRecorded() {
        QVERIFY(m_months.items.isEmpty());
        QVERIFY(!QFileInfo::exists(ini()));
        QVERIFY(!m_controls.resetEnabled);
        QCOMPARE(cells(), QByteArray("- -|- -"));
    }

  private Q_SLOTS:
    void init() {
        static int n = 0;
        m_root = m_dir.filePath(QString::number(++n)) + u"/"_s;
        m_session = std::make_unique<Session>();
        s().programFolder = m_root + u"program/"_s;
        QVERIFY(QDir().mkpath(s().programFolder));
        QVERIFY(QDir().mkpath(claims()));
        s().excluded.fill();
        s().table.append({"A001", "", "-", "-"});
        s().table.append({"B002", "", "-", "-"});
        auto g0 = std::make_unique<TgroupNo>();
        g0->rows = {0};
        s().index.append("A001", std::move(g0));
        auto g1 = std::make_unique<TgroupNo>();
        g1->rows = {1};
        s().index.append("B002", std::move(g1));
        m_host = RecordingHost();
        m_months = SortedMonthList();
        m_controls = ClaimControlsState();
        m_options = CountOptions();
    }
    void cleanup() { QCOMPARE(m_host.busyDepth, 0); }

    // ---- open ----

    void cancelChangesNothing() {
        s().claimDataFolder = u"/before/"_s;
        open(QString());
        QCOMPARE(s().claimDataFolder, u"/before/"_s);
        QVERIFY(m_host.boxes.isEmpty());
        QCOMPARE(m_host.maxBusyDepth, 0);
        verifyNothingRecorded();
    }

    // Any of the three files picks the set; Cfile shows the folder with its separator, the
    // month path is the folder without it.
    void openSet_data() {
        QTest::addColumn<QString>("folder"); // relative to claims/
        QTest::addColumn<QString>("picked");
        QTest::addColumn<bool>("upperNames");
        QTest::newRow("totfa.10") << u"11301/"_s << u"totfa.10"_s << false;
        QTest::newRow("dtlfa.10") << u"11301/"_s << u"dtlfa.10"_s << false;
        QTest::newRow("TOTFA.10, upper-case files") << u"11301/"_s << u"TOTFA.10"_s << true;
        QTest::newRow("ordfa.10 in a folder with a dot") << u"set.v2/11301/"_s << u"ordfa.10"_s << false;
    }
    void openSet() {
        QFETCH(QString, picked);
        QFETCH(bool, upperNames);
        QFETCH(QString, folder);
        folder = claims() + folder;
        QVERIFY(writeSet(folder, {"11301", 2, 1}, upperNames));
        open(folder + picked);
        QCOMPARE(m_controls.file, folder);
        QCOMPARE(s().claimDataFolder, folder);
        QCOMPARE(m_months.items, QList<QByteArray>{"11301"});
        QCOMPARE(m_months.scrolls, 1);
        QCOMPARE(readAll(ini()), "[TALYdata]\r\n11301=" + folder.chopped(1).toUtf8() + "\r\n");
        QVERIFY(m_controls.resetEnabled);
        QCOMPARE(cells(), cells(2, 1));
        QCOMPARE(m_host.label(L::ClaimMonth), b5("申報年月:11301"));
        QVERIFY(m_host.boxes.isEmpty());
        QCOMPARE(m_host.maxBusyDepth, 2); // the command, and the recalculation inside it
    }

    void openXml() {
        const QString path = claims() + u"x/Claim.xml"_s;
        QVERIFY(writeXml(path, {"11302", 1, 3}));
        open(path);
        QCOMPARE(m_controls.file, path);
        QCOMPARE(s().claimDataFolder, claims() + u"x/"_s);
        QCOMPARE(m_months.items, QList<QByteArray>{"11302"});
        QCOMPARE(readAll(ini()), "[TALYdata]\r\n11302=" + path.toUtf8() + "\r\n");
        QVERIFY(m_controls.resetEnabled);
        QCOMPARE(cells(), cells(1, 3));
        QCOMPARE(m_host.label(L::ClaimMonth), b5("申報年月:11302"));
        QVERIFY(m_host.boxes.isEmpty());
    }

    // A zip: extracted flat into temp; a set wins over an XML claim file; the month path is
    // the archive's.
    void openZip_data() {
        QTest::addColumn<QString>("content");
        QTest::addColumn<QByteArray>("cells");
        QTest::newRow("set in a subfolder") << u"set"_s << cells(3, 0);
        QTest::newRow("set and XML: the set") << u"set+xml"_s << cells(3, 0);
        QTest::newRow("XML only") << u"xml"_s << cells(0, 2);
        QTest::newRow("failing XML, then a claim") << u"bad+xml"_s << cells(0, 2);
    }
    void openZip() {
        QFETCH(QString, content);
        QFETCH(QByteArray, cells);
        QList<ZipEntry> entries;
        if (content.contains(u"bad")) entries << zipEntry("a.xml", "<?xml version=\"1.0\"?><x></x>");
        if (content.contains(u"set")) entries << setEntries("deep/11303/", {"11303", 3, 0});
        if (content.contains(u"xml")) entries << zipEntry("b/claim.XML", xmlBytes({"11303", 0, 2}));
        const QString archive = claims() + u"a.Zip"_s;
        zip(archive, entries);
        QVERIFY(QDir().mkpath(temp()) && writeAll(temp() + u"old.xml"_s, xmlBytes({"11212", 1, 1})));

        open(archive);
        QCOMPARE(m_controls.file, archive);
        QCOMPARE(s().claimDataFolder, temp());
        QVERIFY(!QFileInfo::exists(temp() + u"old.xml"_s));
        QCOMPARE(m_months.items, QList<QByteArray>{"11303"});
        QCOMPARE(readAll(ini()), "[TALYdata]\r\n11303=" + archive.toUtf8() + "\r\n");
        QCOMPARE(this->cells(), cells);
        QVERIFY(m_controls.resetEnabled);
        QVERIFY(m_host.boxes.isEmpty());
    }

    // Another archive: through 7-Zip, the set's folder in the extracted tree, or an XML claim
    // file in temp itself.
    void openOtherArchive_data() {
        QTest::addColumn<QString>("content");
        QTest::addColumn<QString>("claimFolder");
        QTest::addColumn<QByteArray>("cells");
        QTest::newRow("nested set") << u"set"_s << u"a/11304/"_s << cells(1, 1);
        QTest::newRow("XML at the top") << u"xml"_s << u""_s << cells(0, 3);
    }
    void openOtherArchive() {
        QFETCH(QString, content);
        QFETCH(QString, claimFolder);
        QFETCH(QByteArray, cells);
        if (!install7zz()) QSKIP("7zz (Debian package 7zip) is not installed");
        const QString src = m_root + u"src/"_s;
        if (content == u"set")
            QVERIFY(writeSet(src + u"a/11304"_s, {"11304", 1, 1}));
        else
            QVERIFY(writeXml(src + u"claim.xml"_s, {"11304", 0, 3}));
        const QString archive = claims() + u"-claims 11304.7z"_s;
        QVERIFY(pack7z(archive, src, {content == u"set" ? u"a"_s : u"claim.xml"_s}));

        open(archive);
        QCOMPARE(m_controls.file, archive);
        QCOMPARE(s().claimDataFolder, temp() + claimFolder);
        QCOMPARE(readAll(ini()), "[TALYdata]\r\n11304=" + archive.toUtf8() + "\r\n");
        QCOMPARE(this->cells(), cells);
        QVERIFY(m_controls.resetEnabled);
        QVERIFY(m_host.boxes.isEmpty());
    }

    // The command's own messages: each ends it with nothing recorded, Creset as it was, no
    // count; Cfile and the claim-data folder keep what the dispatch set.
    void openMessages_data() {
        QTest::addColumn<QString>("layout");
        QTest::addColumn<QString>("picked"); // relative to claims/
        QTest::addColumn<QString>("message");
        QTest::addColumn<QString>("cfile");       // relative to claims/, or "temp" for the temp folder
        QTest::addColumn<QString>("claimFolder"); // ditto
        QTest::newRow("x.10 without totfa.10")
            << u"dtlfa+ordfa"_s << u"s/x.10"_s << u"同檔案目錄中找不到totfa.10(總表)"_s << u"s/"_s << u"s/"_s;
        QTest::newRow("no dtlfa.10") << u"totfa+ordfa"_s << u"s/totfa.10"_s
                                     << u"同檔案目錄中找不到dtlfa.10(點數清單表)"_s << u"s/"_s << u"s/"_s;
        QTest::newRow("no ordfa.10") << u"totfa+dtlfa"_s << u"s/totfa.10"_s
                                     << u"同檔案目錄中找不到ordfa.10(醫令清單表)"_s << u"s/"_s << u"s/"_s;
        QTest::newRow("XML that fails the probe")
            << u"badxml"_s << u"s/c.xml"_s << u"選擇檔案錯誤:申報資料不符"_s << u"s/c.xml"_s << u"s/"_s;
        QTest::newRow("missing XML") << u""_s << u"s/none.XML"_s << u"選擇檔案錯誤:申報資料不符"_s
                                     << u"s/none.XML"_s << u"s/"_s;
        QTest::newRow("zip without claim data")
            << u"zip:other"_s << u"z.zip"_s << u"檔案內未含申報檔資料"_s << u"z.zip"_s << u"temp"_s;
        QTest::newRow("zip with totfa.10 alone")
            << u"zip:totfa"_s << u"z.zip"_s << u"同檔案目錄中找不到dtlfa.10(點數清單表)"_s << u"z.zip"_s
            << u"temp"_s;
        QTest::newRow("7z without claim data")
            << u"7z:other"_s << u"z.7z"_s << u"檔案內未含申報檔資料"_s << u"z.7z"_s << u"temp"_s;
        QTest::newRow("7-Zip missing")
            << u"no7zz"_s << u"z.rar"_s << u"網址錯誤"_s << u"z.rar"_s << u"temp"_s; // no update server
    }
    void openMessages() {
        QFETCH(QString, layout);
        QFETCH(QString, picked);
        QFETCH(QString, message);
        QFETCH(QString, cfile);
        QFETCH(QString, claimFolder);
        const QString folder = claims() + u"s/"_s;
        QVERIFY(writeSet(folder, {"11305", 1, 0}));
        for (const QString& f : {u"totfa"_s, u"dtlfa"_s, u"ordfa"_s})
            if (!layout.contains(f)) QFile::remove(folder + f + u".10"_s);
        if (layout == u"badxml")
            QVERIFY(writeAll(folder + u"c.xml"_s, "<?xml version=\"1.0\"?><tdata><t1>1</t1></tdata>"));
        if (layout == u"zip:other") zip(claims() + picked, {zipEntry("readme.txt", "x")});
        if (layout == u"zip:totfa") zip(claims() + picked, setEntries("", {"11305"}).mid(0, 1));
        if (layout == u"7z:other") {
            if (!install7zz()) QSKIP("7zz is not installed");
            QVERIFY(writeAll(m_root + u"readme.txt"_s, "x"));
            QVERIFY(pack7z(claims() + picked, m_root, {u"readme.txt"_s}));
        }
        auto resolve = [&](const QString& p) { return p == u"temp" ? temp() : claims() + p; };
        // Neither the program folder's nor the system's 7zz: the package is fetched.
        const ScopedEnv path("PATH", layout == u"no7zz" ? pathWithout7zz() : qgetenv("PATH"));

        open(claims() + picked);
        QCOMPARE(m_host.boxTexts(), QStringList{message});
        QCOMPARE(m_host.boxes[0].kind, RecordingHost::Kind::Error);
        QCOMPARE(m_controls.file, resolve(cfile));
        QCOMPARE(s().claimDataFolder, resolve(claimFolder));
        verifyNothingRecorded();
    }

    // The unzipper's refusal is not caught: it reaches the window's error wrapper, after Cfile,
    // the claim-data folder and the reset of temp.
    void openNoZip() {
        QVERIFY(QDir().mkpath(temp()) && writeAll(temp() + u"old"_s, "x"));
        QVERIFY(writeAll(claims() + u"text.zip"_s, "not a zip"));
        QVERIFY_THROWS_EXCEPTION(Error, open(claims() + u"text.zip"_s));
        QCOMPARE(m_controls.file, claims() + u"text.zip"_s);
        QCOMPARE(s().claimDataFolder, temp());
        QVERIFY(!QFileInfo::exists(temp() + u"old"_s));
        verifyNothingRecorded();
    }

    // A path Big5 cannot hold never reaches the month history mangled: refused up front.
    void openRefusesNonBig5Path() {
        const QString folder = claims() + u"한국/"_s;
        QVERIFY(writeSet(folder, {"11306"}));
        s().claimDataFolder = u"/before/"_s;
        open(folder + u"totfa.10"_s);
        QCOMPARE(m_host.boxes.size(), 1);
        QVERIFY(m_host.boxes[0].utf8().startsWith(u"檔案路徑含有Big5無法表示的字元"_s));
        QCOMPARE(s().claimDataFolder, u"/before/"_s);
        QCOMPARE(m_controls.file, QString());
        verifyNothingRecorded();
    }

    // Big5 names are fine and are stored as Big5 bytes.
    void openBig5Path() {
        const QString folder = claims() + u"申報/"_s;
        QVERIFY(writeSet(folder, {"11306"}));
        open(folder + u"totfa.10"_s);
        QCOMPARE(readAll(ini()), "[TALYdata]\r\n11306=" + *text::toBig5(folder.chopped(1)) + "\r\n");
        QCOMPARE(text::fromBig5(stored("11306")), folder.chopped(1));
    }

    // The same set once, another set of the month as label(1), a third as label(2).
    void openMonthLabels() {
        for (const char* f : {"p", "q", "r"})
            QVERIFY(writeSet(claims() + QLatin1String(f), {"11307"}));
        open(claims() + u"p/totfa.10"_s);
        open(claims() + u"p/dtlfa.10"_s);
        open(claims() + u"q/totfa.10"_s);
        open(claims() + u"r/totfa.10"_s);
        QCOMPARE(m_months.items, (QList<QByteArray>{"11307", "11307(1)", "11307(2)"}));
        QCOMPARE(m_months.scrolls, 3);
        QCOMPARE(readAll(ini()), "[TALYdata]\r\n11307=" + (claims() + u"p"_s).toUtf8() +
                                     "\r\n11307(1)=" + (claims() + u"q"_s).toUtf8() +
                                     "\r\n11307(2)=" + (claims() + u"r"_s).toUtf8() + "\r\n");
    }

    // A claim month that cannot be a settings key is counted, not recorded, and a message says
    // so; opening the same set again adds nothing either.
    void openUnrecordableMonth_data() {
        QTest::addColumn<bool>("xml");
        QTest::addColumn<QByteArray>("month");
        QTest::newRow(".10 set, section-like") << false << QByteArray("[OPD]");
        QTest::newRow(".10 set, =") << false << QByteArray("114=3");
        QTest::newRow(".10 set, blank after") << false << QByteArray("1140 ");
        QTest::newRow("XML, =") << true << QByteArray("114=03");
    }
    void openUnrecordableMonth() {
        QFETCH(bool, xml);
        QFETCH(QByteArray, month);
        const QString picked = xml ? claims() + u"m/claim.xml"_s : claims() + u"m/totfa.10"_s;
        QVERIFY(xml ? writeXml(picked, {month, 2, 1}) : writeSet(claims() + u"m"_s, {month, 2, 1}));
        for (int n = 1; n <= 2; ++n) {
            open(picked);
            QCOMPARE(cells(), cells(2, 1));
            QVERIFY(m_controls.resetEnabled);
            QCOMPARE(m_host.boxes.size(), n);
            QCOMPARE(m_host.boxes.last().kind, RecordingHost::Kind::Information);
            QVERIFY(m_host.boxes.last().text.contains(month));
        }
        QVERIFY(m_months.items.isEmpty());
        QVERIFY(!QFileInfo::exists(ini()));
    }

    // A listed label without a key (the file was changed outside the program): the list shows
    // the file's labels, and the month takes its plain label, listed once.
    void openListedLabelWithoutKey() {
        QVERIFY(writeSet(claims() + u"p"_s, {"11308"}));
        m_months.add("11308");
        m_months.add("11307");
        open(claims() + u"p/totfa.10"_s);
        QCOMPARE(m_months.items, (QList<QByteArray>{"11308"}));
        QCOMPARE(stored("11308"), (claims() + u"p"_s).toUtf8());
    }

    // An XML claim file with a valid header and no case: the reader's message, and the month
    // is recorded and Creset enabled even so.
    void openXmlWithoutCases() {
        const QString path = claims() + u"empty.xml"_s;
        QVERIFY(writeXml(path, {"11309", 0, 0}, 0));
        open(path);
        QCOMPARE(m_host.boxTexts(), QStringList{u"檔案錯誤:申報資料內容錯誤"_s});
        QCOMPARE(m_months.items, QList<QByteArray>{"11309"});
        QVERIFY(m_controls.resetEnabled);
    }

    // ---- recalculation ----

    // A zip is probed afresh every time: temp reset and extracted again.
    void recalculateZip() {
        const QString archive = claims() + u"r.ZIP"_s;
        zip(archive, setEntries("x/", {"11310", 2, 2}));
        s().claimDataFolder = u"/elsewhere/"_s;
        QVERIFY(QDir().mkpath(temp()) && writeAll(temp() + u"stale"_s, "x"));
        CresetClick(s(), m_options, m_host, archive);
        QCOMPARE(s().claimDataFolder, temp());
        QVERIFY(!QFileInfo::exists(temp() + u"stale"_s));
        QCOMPARE(cells(), cells(2, 2));
        QVERIFY(m_host.boxes.isEmpty());
        QCOMPARE(m_host.processEventsCalls, 1);
    }

    // Nothing in the archive: the message, nothing read, the claim-data folder kept.
    void recalculateZipWithoutClaims_data() {
        QTest::addColumn<QByteArray>("content");
        QTest::newRow("other files") << QByteArray("zip");
        QTest::newRow("missing archive") << QByteArray("-");
        QTest::newRow("text file") << QByteArray("text");
    }
    void recalculateZipWithoutClaims() {
        QFETCH(QByteArray, content);
        const QString archive = claims() + u"r.zip"_s;
        if (content == "zip") zip(archive, {zipEntry("a.txt", "x")});
        if (content == "text") QVERIFY(writeAll(archive, "hello"));
        s().claimDataFolder = u"/elsewhere/"_s;
        CresetClick(s(), m_options, m_host, archive);
        QCOMPARE(m_host.boxTexts(), QStringList{u"檔案內未含申報檔資料"_s});
        QCOMPARE(s().claimDataFolder, u"/elsewhere/"_s);
        QCOMPARE(cells(), QByteArray("- -|- -"));
    }

    // totfa.10 alone is found; the reader then fails on the missing dtlfa.10.
    void recalculateZipWithTotfaAlone() {
        const QString archive = claims() + u"r.zip"_s;
        zip(archive, setEntries("", {"11310"}).mid(0, 1));
        try {
            CresetClick(s(), m_options, m_host, archive);
            QFAIL("no error");
        } catch (const Error& e) {
            QCOMPARE(e.message(), QByteArray("File not found"));
        }
        QCOMPARE(s().claimDataFolder, temp());
    }

    // ".xml" reads the file that Cfile names; anything else the set in the claim-data folder.
    void recalculateByExtension_data() {
        QTest::addColumn<QString>("cfile");
        QTest::addColumn<QByteArray>("cells");
        QTest::newRow(".xml") << u"claims/c.xml"_s << cells(0, 1);
        QTest::newRow(".XML") << u"claims/C.XML"_s << cells(0, 1);
        QTest::newRow("folder") << u"claims/set/"_s << cells(4, 0);
        QTest::newRow("folder with a dot") << u"claims/v1.2/"_s << cells(4, 0);
        QTest::newRow(".rar") << u"claims/a.rar"_s << cells(4, 0);
        QTest::newRow("dot before a separator") << u"claims/a.xml/x"_s << cells(4, 0);
    }
    void recalculateByExtension() {
        QFETCH(QString, cfile);
        QFETCH(QByteArray, cells);
        QVERIFY(writeXml(claims() + u"c.xml"_s, {"11311", 0, 1}));
        QVERIFY(writeXml(claims() + u"C.XML"_s, {"11311", 0, 1}));
        QVERIFY(writeSet(claims() + u"set"_s, {"11312", 4, 0}));
        s().claimDataFolder = claims() + u"set/"_s;
        CresetClick(s(), m_options, m_host, m_root + cfile);
        QCOMPARE(this->cells(), cells);
        QCOMPARE(s().claimDataFolder, claims() + u"set/"_s);
        QVERIFY(m_host.boxes.isEmpty());
    }

    // ---- reopen ----

    void reopenNothingSelected_data() {
        QTest::addColumn<bool>("selected");
        QTest::addColumn<QByteArray>("label");
        QTest::newRow("no selection") << false << QByteArray();
        QTest::newRow("blank label") << true << QByteArray(" \t ");
    }
    void reopenNothingSelected() {
        QFETCH(bool, selected);
        QFETCH(QByteArray, label);
        CmonthListClick(s(), m_options, m_host, m_controls,
                        selected ? std::optional<QByteArray>(label) : std::nullopt);
        QVERIFY(m_host.boxes.isEmpty());
        QCOMPARE(m_host.maxBusyDepth, 0);
        QVERIFY(!m_controls.resetEnabled);
    }

    // Each row: the stored path (relative to claims/, "None" for a missing key); Cfile and the
    // claim-data folder after, and the cells.
    void reopen_data() {
        QTest::addColumn<QString>("path");
        QTest::addColumn<QString>("cfile");       // relative to claims/, "temp..." for temp
        QTest::addColumn<QString>("claimFolder"); // ditto, "prev" for the folder before
        QTest::addColumn<QByteArray>("cells");
        QTest::newRow("set folder") << u"set"_s << u"set/"_s << u"set/"_s << cells(4, 0);
        QTest::newRow("XML claim file") << u"c.Xml"_s << u"c.Xml"_s << u"prev"_s << cells(0, 1);
        QTest::newRow("zip with a set") << u"set.zip"_s << u"set.zip"_s << u"temp"_s << cells(2, 1);
        QTest::newRow("zip with XML only") << u"xml.ZIP"_s << u"xml.ZIP"_s << u"temp"_s << cells(1, 2);
    }
    void reopen() {
        QFETCH(QString, path);
        QFETCH(QString, cfile);
        QFETCH(QString, claimFolder);
        QFETCH(QByteArray, cells);
        QVERIFY(writeSet(claims() + u"set"_s, {"11313", 4, 0}));
        QVERIFY(writeXml(claims() + u"c.Xml"_s, {"11313", 0, 1}));
        zip(claims() + u"set.zip"_s, setEntries("in/", {"11313", 2, 1}));
        zip(claims() + u"xml.ZIP"_s, {zipEntry("claim.xml", xmlBytes({"11313", 1, 2}))});
        IniFile(ini()).writeString(kMonthSection, "11313", (claims() + path).toUtf8());
        const QByteArray iniBefore = readAll(ini());
        s().claimDataFolder = m_root + u"previous/"_s;
        auto resolve = [&](const QString& p) {
            return p == u"temp" ? temp() : p == u"prev" ? m_root + u"previous/"_s : claims() + p;
        };

        reopen(" 11313\t");
        QCOMPARE(m_controls.file, resolve(cfile));
        QCOMPARE(s().claimDataFolder, resolve(claimFolder));
        QCOMPARE(this->cells(), cells);
        QVERIFY(m_controls.resetEnabled);
        QVERIFY(m_host.boxes.isEmpty());
        QCOMPARE(readAll(ini()), iniBefore); // a reopen changes no entry
    }

    // The zip branch extracts *.10 only, and the recalculation then extracts again, claim data
    // alone.
    void reopenZipExtractsTwice() {
        zip(claims() + u"a.zip"_s, setEntries("", {"11314", 1, 0}) << zipEntry("notes.txt", "x"));
        IniFile(ini()).writeString(kMonthSection, "11314", (claims() + u"a.zip"_s).toUtf8());
        QStringList afterFirst;
        m_host.onProcessEvents = [&] {
            if (afterFirst.isEmpty()) afterFirst = QDir(temp()).entryList(QDir::Files);
        };
        reopen("11314");
        QCOMPARE(afterFirst, (QStringList{u"dtlfa.10"_s, u"ordfa.10"_s, u"totfa.10"_s}));
        QVERIFY(!QFileInfo::exists(temp() + u"notes.txt"_s));
        QCOMPARE(m_host.processEventsCalls, 2);
    }

    // A label the settings file lacks reads "None", taken as a folder: the reader's error,
    // and Creset stays as it was.
    void reopenMissingKey() {
        QVERIFY_THROWS_EXCEPTION(Error, reopen("11399"));
        QCOMPARE(m_controls.file, u"None/"_s);
        QCOMPARE(s().claimDataFolder, u"None/"_s);
        QVERIFY(!m_controls.resetEnabled);
    }

    // The zip branch's unzipper error ends the click before the recalculation.
    void reopenMissingZip() {
        IniFile(ini()).writeString(kMonthSection, "11315", (claims() + u"gone.zip"_s).toUtf8());
        QVERIFY_THROWS_EXCEPTION(Error, reopen("11315"));
        QCOMPARE(m_controls.file, claims() + u"gone.zip"_s);
        QCOMPARE(s().claimDataFolder, temp());
        QVERIFY(!m_controls.resetEnabled);
    }

    // An archive the open command extracted with 7-Zip is extracted again, and its set counted.
    void reopenOtherArchive() {
        if (!install7zz()) QSKIP("7zz is not installed");
        QVERIFY(writeSet(m_root + u"src/a/b"_s, {"11316", 3, 1}));
        const QString archive = claims() + u"s.tar"_s;
        QVERIFY(pack7z(archive, m_root + u"src"_s, {u"a"_s}));
        IniFile(ini()).writeString(kMonthSection, "11316", archive.toUtf8());
        reopen("11316");
        QCOMPARE(m_controls.file, archive);
        QCOMPARE(s().claimDataFolder, temp() + u"a/b/"_s);
        QCOMPARE(cells(), cells(3, 1));
        QVERIFY(m_controls.resetEnabled);
        QVERIFY(m_host.boxes.isEmpty());
        // The button then counts the set in the claim-data folder without extracting again.
        s().table.resetCounts();
        CresetClick(s(), m_options, m_host, m_controls.file);
        QCOMPARE(cells(), cells(3, 1));
    }

    // Open, then reopen through the recorded label: the same counts.
    void openThenReopen() {
        const QString archive = claims() + u"m.zip"_s;
        zip(archive, setEntries("", {"11317", 1, 2}));
        open(archive);
        QCOMPARE(cells(), cells(1, 2));
        s().table.resetCounts();
        m_controls = ClaimControlsState();
        reopen(m_months.items.first());
        QCOMPARE(m_controls.file, archive);
        QCOMPARE(cells(), cells(1, 2));
        QVERIFY(m_controls.resetEnabled);
    }
};

QTEST_GUILESS_MAIN(tst_ClaimCommands)
#include "tst_claimcommands.moc"
