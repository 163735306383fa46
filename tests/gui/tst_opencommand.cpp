// Opening a claim month through the real window: the file dialog answered by the test, every
// form of submission, the month history with its reopen, and the recalculation.
#include "gui/opendialog.h"
#include "gui/tfindex.h"
#include "tests/gui/guitest.h"
#include "tests/support/claimset10writer.h"
#include "tests/support/testutil.h"
#include "tests/support/xmlclaimwriter.h"
#include "tests/support/zipwriter.h"

#include <QCheckBox>
#include <QDir>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QProcess>
#include <QPushButton>
#include <QTableView>
#include <QTemporaryDir>
#include <QtTest>

using namespace taly;
using namespace taly::test;
using gui::OpenDialog;

namespace {

// The number after a code selects its line in the TALYMark section: 23001C=1 takes mark 1, 角膜, and
// the two codes with 2 share mark 2 and so one row of the list. The text ends in a line break
// because openEachForm expects the new month section to follow it directly.
const char kSettings[] = "[TALYgauge]\r\n科別=眼科\r\n[OPD]\r\n眼科=Use\r\n"
                         "[眼科Check]\r\n23401C=0\r\n23001C=1\r\n53010C=2\r\n53011C=2\r\n"
                         "[眼科TALYMark]\r\n0=細隙燈\r\n1=角膜\r\n2=異物\r\n"
                         "[CheckItem]\r\nunuseDT05=1\r\nnoC1=1\r\n";

// One claim month of ten cases, two of them E1, as (case type, orders of type and code).
struct Case {
    const char* type;
    QList<std::pair<char, const char*>> orders;
};
// These ten cases give the numbers in kCounted. 23401C counts twice, from the first two cases,
// since the order of type 4 and the E1 case are left out. The third row counts orders, not cases:
// one 53010C in the second case and two codes in the fifth make 3, with 53010c in small letters
// taken as 53010C. Cases without orders add nothing to the counts but belong to the divisor.
const QList<Case> kCases = {
    {"01", {{'1', "23401C"}, {'1', "23001C"}}},
    {"01", {{'1', "23401C"}, {'1', "53010C"}}},
    {"01", {{'4', "23401C"}}}, // order type 4: skipped while noC1 is ticked
    {"E1", {{'1', "23401C"}}}, // excluded case
    {"01", {{'1', "53011C"}, {'1', "53010c"}}},
    {"01", {}},
    {"01", {}},
    {"01", {}},
    {"01", {}},
    {"E1", {}},
};

// Codes, mark, count and share. The share is taken of 8 cases, ten less the two E1: 2/8 is 25.00%,
// 1/8 is 12.50% and 3/8 is 37.50%.
const QStringList kCounted =
    utf8List({"23401C|細隙燈|2|25.00%", "23001C|角膜|1|12.50%", "53010C,53011C|異物|3|37.50%"});

// Writes kCases as a .10 set, creating the folder and its parents first; false means that the
// folder or the set could not be written. The claimed number follows the size of kCases here and
// in xmlBytes, but the 10, 2 and 8 in expectCounted are literals and have to be changed by hand
// with the table.
bool writeSet(const QString& folder) {
    ClaimSet10Writer w;
    w.month = "11403";
    w.setClaimed(int(kCases.size()));
    for (const Case& c : kCases) {
        // Appended before the check for orders, so a case without orders is still one of the ten;
        // only its order record is left out.
        w.caseTypes.append(c.type);
        if (c.orders.isEmpty()) continue;
        OrderRecord r;
        r.caseType = c.type;
        for (const auto& [type, code] : c.orders)
            r.slots.append({type, code});
        w.orders.append(r);
    }
    return QDir().mkpath(folder) && w.write(folder);
}

// Builds the same ten cases as writeSet in XML form, which lets openEachForm hold both forms
// against one expected list.
QByteArray xmlBytes() {
    XmlClaimWriter w;
    w.nested = true;
    w.setHeader("11403", QByteArray::number(kCases.size()));
    for (const Case& c : kCases) {
        XmlCase x = XmlClaimWriter::typicalCase(c.type);
        // QByteArray(1, type) makes a text of one character from the order type; the third field
        // of the order stays empty.
        for (const auto& [type, code] : c.orders)
            x.orders.append({QByteArray(1, type), code, {}});
        w.cases.append(x);
    }
    return w.bytes();
}

QByteArray fileOf(const QString& path) {
    return readAll(path);
}

} // namespace

// The submissions are built once and shared, while init gives each test, and each data row, a
// program folder and a window of its own. A month that one test records can therefore not show up
// in the history of another.
class tst_OpenCommand : public QObject {
    Q_OBJECT
    QTemporaryDir m_root;
    // Ends in a slash, as does m_data, because file names are appended to both without a
    // separator.
    QString m_folder; // program folder
    QString m_data;   // where the submissions lie
    BoxRecorder m_boxes;
    std::unique_ptr<TFindex> m_w;

    QString ini() const { return m_folder + QStringLiteral("TALY.ini"); }
    // The helpers look their control up anew on each call. A kept pointer would die with the old
    // window when a test replaces m_w, as historyReopenAndRecalculate does.
    QTableView* list() const { return control<QTableView>(*m_w, "Clist"); }
    QListWidget* months() const { return control<QListWidget>(*m_w, "CmonthList"); }
    QString cfile() const { return control<QLineEdit>(*m_w, "Cfile")->text(); }
    QString label(const char* name) const { return control<QLabel>(*m_w, name)->text(); }
    QStringList monthLabels() const {
        QStringList r;
        for (int i = 0; i < months()->count(); ++i)
            r.append(months()->item(i)->text());
        return r;
    }
    // Reads the settings file afresh, so it tells what was written and not what the window holds.
    // The key is the label as the list shows it, such as 11403(1); a missing key gives None.
    QString stored(const char* month) const {
        return text::fromBig5(IniFile(ini()).readString("TALYdata", b5(month), "None"));
    }
    // The answer is set first because the dialog is asked for within the click. The checks after a
    // call rely on the command having finished when the click returns.
    void open(const QString& path) {
        OpenDialog::setAnswers({path});
        QTest::mouseClick(control<QPushButton>(*m_w, "Copen"), Qt::LeftButton);
    }
    // A check that fails in here leaves only this helper: the test is marked as failed, but its
    // caller runs on to the next line.
    void expectCounted() {
        QCOMPARE(shownRows(list()), kCounted);
        QCOMPARE(label("CTALYYM"), QString::fromUtf8("申報年月:11403"));
        QCOMPARE(label("Ctotfa37"), QString::fromUtf8("申報件數(含慢箋):10"));
        // Both E1 cases are left out, the one with an order and the one without: 10 - 2 = 8, the
        // divisor behind kCounted.
        QCOMPARE(label("CnoInclude"), QString::fromUtf8("排除件數:2  分母=8"));
        QVERIFY(control<QPushButton>(*m_w, "Creset")->isEnabled());
    }
    // The files to pack are named relative to cwd, which keeps the folders above it out of the
    // archive. The result is false if the program does not start, runs longer than 60 seconds or
    // ends with a code other than 0.
    static bool sevenZip(const QStringList& args, const QString& cwd) {
        QProcess p;
        p.setWorkingDirectory(cwd);
        p.start(QStringLiteral("/usr/bin/7zz"), args);
        return p.waitForFinished(60000) && p.exitCode() == 0;
    }

  private Q_SLOTS:
    // Runs before the data functions, which build their paths from m_data.
    void initTestCase() {
        m_boxes.install();
        // The submissions in their forms, made once.
        m_data = m_root.filePath(QStringLiteral("data")) + QLatin1Char('/');
        QVERIFY(writeSet(m_data + QStringLiteral("set")));
        QVERIFY(writeAll(m_data + QStringLiteral("claim.xml"), xmlBytes()));
        QList<ZipEntry> setEntries;
        // The set lies in a folder inside the archive, so opening it needs more than a look at the
        // top level.
        for (const char* n : {"totfa.10", "dtlfa.10", "ordfa.10"})
            setEntries.append(
                {QByteArray("month/") + n, fileOf(m_data + QStringLiteral("set/") + QLatin1String(n))});
        QVERIFY(writeZip(m_data + QStringLiteral("set.zip"), setEntries));
        // The suffix in capitals also covers the case where a comparison with .zip would have to
        // ignore case.
        QVERIFY(writeZip(m_data + QStringLiteral("xml.ZIP"), {{"a/claim.xml", xmlBytes()}}));
        QVERIFY(writeZip(m_data + QStringLiteral("nothing.zip"), {{"readme.txt", "no claim here"}}));
        // An XML declaration with no element after it: it has the right suffix and beginning but
        // holds no claim.
        QVERIFY(
            writeAll(m_data + QStringLiteral("bad.xml"), "<?xml version=\"1.0\" encoding=\"utf-8\"?>\r\n"));
        // Without 7zz these two archives are not made, and the rows marked needs7z skip
        // themselves.
        if (QFileInfo(QStringLiteral("/usr/bin/7zz")).isExecutable()) {
            QVERIFY(QDir().mkpath(m_data + QStringLiteral("deep/a/b")));
            QVERIFY(writeSet(m_data + QStringLiteral("deep/a/b")));
            // Packed from inside deep, so the set is stored under a/b, two folders down.
            QVERIFY(sevenZip({QStringLiteral("a"), QStringLiteral("-bd"),
                              m_data + QStringLiteral("set file.7z"), QStringLiteral("a")},
                             m_data + QStringLiteral("deep")));
            QVERIFY(sevenZip({QStringLiteral("a"), QStringLiteral("-bd"),
                              m_data + QStringLiteral("claim.tar"), QStringLiteral("claim.xml")},
                             m_data));
        }
    }
    void cleanupTestCase() {
        BoxRecorder::uninstall();
        OpenDialog::showRealDialogs();
    }

    void init() {
        // init runs before each data row too; the counter yields prog1, prog2 and so on, so no row
        // meets the settings file of an earlier one.
        static int n = 0;
        m_folder = m_root.filePath(QStringLiteral("prog%1").arg(++n)) + QLatin1Char('/');
        QVERIFY(QDir().mkpath(m_folder));
        QVERIFY(writeAll(ini(), b5(kSettings)));
        // A symbolic link can be made even if its target does not exist, so this passes on a
        // machine without 7zz.
        QVERIFY(QFile::link(QStringLiteral("/usr/bin/7zz"), m_folder + QStringLiteral("7zz")));
        // The recorder outlives the single test. Boxes left from the one before, such as the
        // messages in refusals, would fail the check at the end of init.
        m_boxes.boxes.clear();
        m_w = std::make_unique<TFindex>(m_folder);
        QVERIFY(m_boxes.boxes.isEmpty());
    }
    void cleanup() { m_w.reset(); }

    void openEachForm_data() {
        QTest::addColumn<QString>("picked");
        QTest::addColumn<QString>("shownFile"); // Cfile afterwards
        QTest::addColumn<QString>("recorded");  // path stored under the month
        QTest::addColumn<bool>("needs7z");
        const QString set = m_data + QStringLiteral("set");
        // For a set, Cfile shows the folder with a slash while the settings file records it
        // without one. For a single file or an archive, both hold the path as picked.
        QTest::newRow("totfa.10") << set + QStringLiteral("/totfa.10") << set + QLatin1Char('/') << set
                                  << false;
        QTest::newRow("dtlfa.10 of the set")
            << set + QStringLiteral("/dtlfa.10") << set + QLatin1Char('/') << set << false;
        QTest::newRow("xml") << m_data + QStringLiteral("claim.xml") << m_data + QStringLiteral("claim.xml")
                             << m_data + QStringLiteral("claim.xml") << false;
        QTest::newRow("zip of a set in a folder")
            << m_data + QStringLiteral("set.zip") << m_data + QStringLiteral("set.zip")
            << m_data + QStringLiteral("set.zip") << false;
        QTest::newRow("zip of an xml")
            << m_data + QStringLiteral("xml.ZIP") << m_data + QStringLiteral("xml.ZIP")
            << m_data + QStringLiteral("xml.ZIP") << false;
        QTest::newRow("7z of a nested set, blank in the name")
            << m_data + QStringLiteral("set file.7z") << m_data + QStringLiteral("set file.7z")
            << m_data + QStringLiteral("set file.7z") << true;
        QTest::newRow("tar of an xml")
            << m_data + QStringLiteral("claim.tar") << m_data + QStringLiteral("claim.tar")
            << m_data + QStringLiteral("claim.tar") << true;
    }
    void openEachForm() {
        QFETCH(QString, picked);
        QFETCH(QString, shownFile);
        QFETCH(QString, recorded);
        QFETCH(bool, needs7z);
        // Has to come before the open, since the archive was never made in this case.
        if (needs7z && !QFileInfo(QStringLiteral("/usr/bin/7zz")).isExecutable())
            QSKIP("7zz is not installed");
        open(picked);
        QVERIFY2(m_boxes.boxes.isEmpty(), qPrintable(m_boxes.texts().join(u'\n')));
        expectCounted();
        QCOMPARE(cfile(), shownFile);
        QCOMPARE(monthLabels(), QStringList{QStringLiteral("11403")});
        // The settings file gained the month and nothing else.
        QCOMPARE(fileOf(ini()),
                 b5(kSettings) + "[TALYdata]\r\n11403=" + QFile::encodeName(recorded) + "\r\n");
    }

    void cancelChangesNothing() {
        const QByteArray before = fileOf(ini());
        const QStringList rowsBefore = shownRows(list());
        // An empty optional stands for a dialog closed without a choice.
        OpenDialog::setAnswers({std::nullopt});
        QTest::mouseClick(control<QPushButton>(*m_w, "Copen"), Qt::LeftButton);
        QCOMPARE(fileOf(ini()), before);
        QCOMPARE(shownRows(list()), rowsBefore);
        QVERIFY(!control<QPushButton>(*m_w, "Creset")->isEnabled());
        QCOMPARE(cfile(), QString::fromUtf8("請按右邊按鈕開啟總表(XML)檔案"));
    }

    void refusals_data() {
        QTest::addColumn<QString>("picked");
        QTest::addColumn<QString>("message");
        QTest::newRow("zip without claim data")
            << m_data + QStringLiteral("nothing.zip") << QString::fromUtf8("檔案內未含申報檔資料");
        QTest::newRow("xml that is no claim")
            << m_data + QStringLiteral("bad.xml") << QString::fromUtf8("選擇檔案錯誤:申報資料不符");
        // x.10 is never created, and m_data itself holds no totfa.10, as the set lies one folder
        // further down.
        QTest::newRow(".10 without its set")
            << m_data + QStringLiteral("x.10") << QString::fromUtf8("同檔案目錄中找不到totfa.10(總表)");
    }
    void refusals() {
        QFETCH(QString, picked);
        QFETCH(QString, message);
        const QByteArray before = fileOf(ini());
        open(picked);
        // Comparing the whole list also requires that there was exactly one box.
        QCOMPARE(m_boxes.texts(), QStringList{message});
        QCOMPARE(fileOf(ini()), before); // no month recorded
        QVERIFY(monthLabels().isEmpty());
        QVERIFY(!control<QPushButton>(*m_w, "Creset")->isEnabled());
    }

    // The same month opened from three places gets three labels; a click reopens each one, and
    // the recalculation counts again with the options as they now stand.
    void historyReopenAndRecalculate() {
        open(m_data + QStringLiteral("set/totfa.10"));
        open(m_data + QStringLiteral("set/totfa.10")); // the same set again: recorded once
        open(m_data + QStringLiteral("claim.xml"));
        open(m_data + QStringLiteral("set.zip"));
        QVERIFY2(m_boxes.boxes.isEmpty(), qPrintable(m_boxes.texts().join(u'\n')));
        // The number in brackets tells apart different places of one month. The second open of the
        // set adds none, so claim.xml gets (1) and set.zip gets (2).
        QCOMPARE(monthLabels(), (QStringList{QStringLiteral("11403"), QStringLiteral("11403(1)"),
                                             QStringLiteral("11403(2)")}));
        QCOMPARE(stored("11403(1)"), m_data + QStringLiteral("claim.xml"));

        // A new start shows the same history, and each label reopens its submission.
        m_w = std::make_unique<TFindex>(m_folder);
        // The new window was given nothing but the program folder, so its three labels come from
        // what the first window stored there.
        QCOMPARE(monthLabels().size(), 3);
        const QString expectedFile[] = {m_data + QStringLiteral("set/"), m_data + QStringLiteral("claim.xml"),
                                        m_data + QStringLiteral("set.zip")};
        for (int i = 0; i < 3; ++i) {
            QListWidgetItem* item = months()->item(i);
            // visualItemRect is in viewport coordinates, so the click goes to the viewport and not
            // to the list itself.
            QTest::mouseClick(months()->viewport(), Qt::LeftButton, {},
                              months()->visualItemRect(item).center());
            QVERIFY2(m_boxes.boxes.isEmpty(), qPrintable(m_boxes.texts().join(u'\n')));
            QCOMPARE(cfile(), expectedFile[i]);
            expectCounted();
        }

        // Arrow keys move through the list and reopen every label they pass.
        m_w->show();
        m_w->activateWindow();
        // Keyboard focus takes effect only in an active window, so the key must wait for this.
        QVERIFY(QTest::qWaitForWindowActive(m_w.get()));
        months()->setFocus();
        // The loop's last click left the third label current, so one step up lands on the second,
        // claim.xml.
        QTest::keyClick(months(), Qt::Key_Up);
        QCOMPARE(cfile(), m_data + QStringLiteral("claim.xml"));

        // Unticking noC1 changes nothing until the recalculation counts again.
        control<QCheckBox>(*m_w, "CnoC1")->setChecked(false);
        QCOMPARE(shownRows(list()), kCounted);
        QTest::mouseClick(control<QPushButton>(*m_w, "Creset"), Qt::LeftButton);
        // The type 4 order of the third case now counts as well: 3 of 8 is 37.50%. The divisor
        // stays at 8, as the E1 cases are still left out.
        QCOMPARE(shownRows(list()).first(), QString::fromUtf8("23401C|細隙燈|3|37.50%"));
    }
};

QTEST_MAIN(tst_OpenCommand)
#include "tst_opencommand.moc"
