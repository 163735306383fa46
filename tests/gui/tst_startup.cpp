/*
 * Builds the main window on a scratch folder and checks what its constructor leaves behind: widget
 * contents, session data, recorded message boxes and the bytes of the settings file. Start-up runs
 * wholly inside the TFindex constructor, so a test first lays out the folder (settings, leftovers,
 * locks, permissions), then creates the window, then compares. Anything written after that point
 * would not be part of the start-up under test. The tests share m_folder and the box recorder
 * m_boxes, which init() and cleanup() set up and take down around every run. Expected rows of the
 * default settings come from loading them once more without a window.
 */
#include "core/conditions.h"
#include "core/defaults.h"
#include "core/indicatortable.h"
#include "gui/tfindex.h"
#include "platform/runlock.h"
#include "tests/gui/guitest.h"
#include "tests/support/fakevolumes.h"
#include "tests/support/readonlymount.h"
#include "tests/support/testutil.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QFontInfo>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QProgressBar>
#include <QPushButton>
#include <QScrollBar>
#include <QTableView>
#include <QTemporaryDir>
#include <QtTest>

using namespace taly;
using namespace taly::test;

namespace {

// Has no CheckItem section, so a test can append its own or let start-up find both options absent.
// The TALYMark keys count from 0 along the Check codes: 0 gives 23401C its note 細隙燈, and 1 gives
// 23402C the note 其他.
const char kSmall[] = "[TALYgauge]\n科別=眼科\n[OPD]\n眼科=Use\n內科=Use\n[眼科Check]\n23401C=0\n23402C=1\n"
                      "[眼科TALYMark]\n0=細隙燈\n1=其他\n";

QStringList itemTexts(QComboBox* box) {
    QStringList r;
    for (int i = 0; i < box->count(); ++i)
        r.append(box->itemText(i));
    return r;
}
QStringList itemTexts(QListWidget* list) {
    QStringList r;
    for (int i = 0; i < list->count(); ++i)
        r.append(list->item(i)->text());
    return r;
}
// Same row order as itemTexts(), so a test can match names and ticks by position.
QList<Qt::CheckState> ticks(QListWidget* list) {
    QList<Qt::CheckState> r;
    for (int i = 0; i < list->count(); ++i)
        r.append(list->item(i)->checkState());
    return r;
}

// The rows of the built-in default's 眼科 conditions, as a load shows them.
QStringList defaultEyeRows() {
    // Loads the default through Conditions alone, so a window that shows other rows differs in its
    // own start-up path and not in the default text. The temporary folder goes when the function
    // returns; the rows are strings of their own by then.
    QTemporaryDir dir;
    const QString ini = dir.filePath(QStringLiteral("TALY.ini"));
    writeAll(ini, defaultSettings());
    IndicatorTable table;
    CodeIndex index;
    Conditions(table, index).LoadConditions(ini, b5("眼科"));
    QStringList rows;
    // Builds the form that shownRows() is compared with: caption, note and two result columns,
    // joined by "|". Nothing has been counted after a load, so the last two are fixed at 0 and 0%.
    for (int r = 0; r < table.size(); ++r)
        rows.append(QStringList{text::fromBig5(table.caption(r)), text::fromBig5(table.note(r)),
                                QStringLiteral("0"), QStringLiteral("0%")}
                        .join(QLatin1Char('|')));
    return rows;
}

// Compared as a whole, with both blanks, so a change of the program version has to be made here
// too.
const QString kCaption = QString::fromUtf8("TALYgauge  版本:1.0.0.565");

} // namespace

// Runs start-up against first-run, stored, damaged, locked and unwritable folders. File names are
// appended straight to m_folder, so that path has to end in a slash.
class tst_Startup : public WindowTest {
    Q_OBJECT

    QString ini() const { return m_folder + QStringLiteral("TALY.ini"); }

  private Q_SLOTS:
    // When this check fails, Qt Test leaves out the test function, so no test works on a half-made
    // folder.
    void init() { QVERIFY(startRun()); }
    // Qt Test calls this after a failed test too. A failing QVERIFY returns from the middle of a
    // test, so an uninstall at the end of the test itself would be passed over.
    void cleanup() { BoxRecorder::uninstall(); }

    void firstStart();
    void storedFlags_data();
    void storedFlags();
    void currentDepartment_data();
    void currentDepartment();
    void monthLabelsSorted();
    void leftoverUpdateRemoved();
    void windowRunsHoldTheRunLock();
    void unwritableFolder();
    void flagWriteFailsReadsRun();
    void readOnlyFolderReadsRun();
    void openDialogFilter();
};

void tst_Startup::firstStart() {
    // The volume of "/" is ticked by default, and that tick is not written.
    const FakeVolumes volumes({QStringLiteral("/data"), QStringLiteral("/")}, {QStringLiteral("/")});
    // The window gets the volume list by pointer, so volumes is declared first and outlives it.
    TFindex w(m_folder, nullptr, &volumes);
    QVERIFY2(m_boxes.boxes.isEmpty(), qPrintable(m_boxes.texts().join(QLatin1Char('\n'))));

    // The default byte for byte, then the two flags that the ticked boxes wrote back.
    QCOMPARE(QDir(m_folder).entryList({QStringLiteral("*.ini"), QStringLiteral("*.INI")}, QDir::Files),
             QStringList{QStringLiteral("TALY.ini")});
    // Comparing bytes, not parsed values, also catches a write-back that reorders, re-encodes or
    // reformats the sections it should leave alone.
    QCOMPARE(readAll(ini()), defaultSettings() + "\r\n[CheckItem]\r\nunuseDT05=1\r\nnoC1=1\r\n");
    QVERIFY(control<QCheckBox>(w, "CunuseDT05")->isChecked());
    QVERIFY(control<QCheckBox>(w, "CnoC1")->isChecked());

    QCOMPARE(w.windowTitle(), kCaption);
    // The program's icon, whole.
    QCOMPARE(w.windowIcon().availableSizes(), QList<QSize>{QSize(64, 64)});
    QVERIFY(QFileInfo(m_folder + QStringLiteral("Update")).isDir());
    QVERIFY(QFileInfo(m_folder + QStringLiteral("temp")).isDir());

    auto* box = control<QComboBox>(w, "COPDList");
    QCOMPARE(itemTexts(box), utf8List({"眼科", "家醫科", "內科", "外科", "小兒科", "婦產科", "骨科",
                                       "耳鼻喉科", "皮膚科", "復健科"}));
    QCOMPARE(box->currentIndex(), 0);
    QCOMPARE(box->currentText(), QString::fromUtf8("眼科"));
    QCOMPARE(control<QListWidget>(w, "CmonthList")->count(), 0);

    QTableView* list = control<QTableView>(w, "Clist");
    const QStringList rows = shownRows(list);
    // defaultEyeRows() goes through Conditions as well, so an empty load would match itself in the
    // next check. The fixed count rules that out.
    QCOMPARE(rows.size(), 6);
    QCOMPARE(rows, defaultEyeRows());
    // Every code of those rows is indexed; the load labelled one group per code.
    QCOMPARE(w.session().index.size(), 10);
    const TgroupNo* g = w.session().index.find("53027c");
    QVERIFY(g);
    // Row numbers start at 0, so this code belongs to the fifth of the six rows and to no other.
    QCOMPARE(g->rows, tIntArray{4});
    QCOMPARE(w.session().conditions.groupCounter(), 10);

    // What start-up leaves as designed.
    QVERIFY(!control<QPushButton>(w, "Creset")->isEnabled());
    QVERIFY(control<QLabel>(w, "Cshow")->isHidden());
    QCOMPARE(control<QLineEdit>(w, "Cfile")->text(), QString::fromUtf8("請按右邊按鈕開啟總表(XML)檔案"));
    QCOMPARE(control<QLabel>(w, "CTALYYM")->text(), QString::fromUtf8("申報年月"));
    QCOMPARE(control<QProgressBar>(w, "Cbar")->value(), 0);
    // The volumes were handed over as "/data", "/" and are listed the other way round. The ticks
    // below are checked in the listed order, so the tick has to move with its volume.
    QCOMPARE(itemTexts(control<QListWidget>(w, "CDiskList")), utf8List({"/", "/data"}));
    QCOMPARE(ticks(control<QListWidget>(w, "CDiskList")),
             (QList<Qt::CheckState>{Qt::Checked, Qt::Unchecked}));
    QVERIFY(w.session().claimDataFolder.isEmpty());
    QCOMPARE(w.session().excluded.types().size(), 14);

    // The designed Windows fonts render with their Debian counterparts.
    // (Latin letters from a serif font first; which font gives which glyphs: tst_window.)
    QCOMPARE(QFontInfo(w.font()).family(), QStringLiteral("DejaVu Serif"));
    QCOMPARE(QFontInfo(w.font()).pixelSize(), 13);
    QCOMPARE(QFontInfo(control<QLabel>(w, "Cshow")->font()).family(), QStringLiteral("DejaVu Serif"));
    QCOMPARE(QFontInfo(list->font()).pixelSize(), 16);
    QVERIFY(QFontInfo(control<QLabel>(w, "CTALYYM")->font()).bold());
}

// Each row gives the stored options, the two ticks expected from them and what the file holds
// afterwards. The file is written only when a stored value differs from the 0 or 1 that its box
// stands for.
void tst_Startup::storedFlags_data() {
    QTest::addColumn<QString>("fileName");
    QTest::addColumn<QByteArray>("flags"); // the CheckItem section as stored, UTF-8 lines
    QTest::addColumn<bool>("unuseDT05");
    QTest::addColumn<bool>("noC1");
    QTest::addColumn<QByteArray>("flagsAfter"); // the section after start-up; empty: file unchanged

    QTest::newRow("both 0") << "TALY.ini" << QByteArray("[CheckItem]\nunuseDT05=0\nnoC1=0\n") << false
                            << false << QByteArray();
    // The listing check in storedFlags() shows that the existing file is used under its own name
    // and that no second TALY.ini appears beside it.
    QTest::newRow("other letter case of the file name")
        << "taly.INI" << QByteArray("[CheckItem]\nunuseDT05=0\nnoC1=0\n") << false << false << QByteArray();
    // Text that is no number ticks the box, and the tick is then stored as 1. The neighbouring
    // option stays 0.
    QTest::newRow("no whole number reads as set")
        << "TALY.ini" << QByteArray("[CheckItem]\nunuseDT05=yes\nnoC1=0\n") << true << false
        << QByteArray("[CheckItem]\nunuseDT05=1\nnoC1=0\n");
    // Any value but 0 would do for a tick, yet the file ends up with the plain form: 7 is read as
    // set and written back as 1.
    QTest::newRow("non-zero") << "TALY.ini" << QByteArray("[CheckItem]\nunuseDT05=0\nnoC1=7\n") << false
                              << true << QByteArray("[CheckItem]\nunuseDT05=0\nnoC1=1\n");
    QTest::newRow("absent") << "TALY.ini" << QByteArray() << true << true
                            << QByteArray("[CheckItem]\nunuseDT05=1\nnoC1=1\n");
}

void tst_Startup::storedFlags() {
    QFETCH(QString, fileName);
    QFETCH(QByteArray, flags);
    QFETCH(bool, unuseDT05);
    QFETCH(bool, noC1);
    QFETCH(QByteArray, flagsAfter);
    // The expected text after start-up begins with the same kSmall part, so a write-back may touch
    // the CheckItem section and nothing before it.
    const QByteArray before = settingsText(kSmall) + settingsText(flags.constData());
    const QString path = m_folder + fileName;
    QVERIFY(writeAll(path, before));

    TFindex w(m_folder);
    QVERIFY(m_boxes.boxes.isEmpty());
    QCOMPARE(control<QCheckBox>(w, "CunuseDT05")->isChecked(), unuseDT05);
    QCOMPARE(control<QCheckBox>(w, "CnoC1")->isChecked(), noC1);
    // An empty flagsAfter means that the file must be unchanged, not that the section must be
    // gone.
    QCOMPARE(readAll(path),
             flagsAfter.isEmpty() ? before : settingsText(kSmall) + settingsText(flagsAfter.constData()));
    // The listing takes plain files only, so the Update and temp folders that start-up makes do
    // not count.
    QCOMPARE(QDir(m_folder).entryList(QDir::Files), QStringList{fileName});
    QCOMPARE(shownRows(control<QTableView>(w, "Clist")),
             utf8List({"23401C|細隙燈|0|0%", "23402C|其他|0|0%"}));
}

// The department named in the settings picks the rows even when the box cannot show it. The
// selection is a separate lookup in the OPD list and may end at -1 with empty text.
void tst_Startup::currentDepartment_data() {
    QTest::addColumn<QByteArray>("file");
    QTest::addColumn<int>("selected");
    QTest::addColumn<QString>("boxText");
    QTest::addColumn<QStringList>("rows");

    // The order fixes the expected indexes: abc is 0 and 眼科 is 1.
    const QByteArray opd = "[OPD]\nabc=Use\n眼科=Use\n";
    const QByteArray sections = "[眼科Check]\n23401C=0\n[ABCCheck]\n1C=0\n[牙科Check]\n34001C=0\n34002C=1\n"
                                "[牙科TALYMark]\n0=根管\n";
    QTest::newRow("listed") << QByteArray("[TALYgauge]\n科別=眼科\n" + opd + sections) << 1 << "眼科"
                            << utf8List({"23401C||0|0%"});
    // ABC finds the listed abc at index 0, and the box keeps the spelling of the list. The rows
    // come from [ABCCheck].
    QTest::newRow("other letter case")
        << QByteArray("[TALYgauge]\n科別=ABC\n" + opd + sections) << 0 << "abc" << utf8List({"1C||0|0%"});
    // 牙科 has conditions but no OPD entry, so nothing is selected while its two rows load. Its only
    // mark has key 0, so the second row has an empty note.
    QTest::newRow("not listed") << QByteArray("[TALYgauge]\n科別=牙科\n" + opd + sections) << -1 << ""
                                << utf8List({"34001C|根管|0|0%", "34002C||0|0%"});
    QTest::newRow("no key: 眼科") << QByteArray(opd + sections) << 1 << "眼科" << utf8List({"23401C||0|0%"});
    // Without the section the box gets no entry to select, not even the current department, but
    // the conditions still load.
    QTest::newRow("no OPD section") << QByteArray("[TALYgauge]\n科別=眼科\n" + sections) << -1 << ""
                                    << utf8List({"23401C||0|0%"});
}

void tst_Startup::currentDepartment() {
    QFETCH(QByteArray, file);
    QFETCH(int, selected);
    QFETCH(QString, boxText);
    QFETCH(QStringList, rows);
    // Both options are stored as 0, so start-up has nothing to write back and these cases depend
    // on the department alone.
    QVERIFY(writeAll(ini(), settingsText(file.constData()) + "[CheckItem]\r\nunuseDT05=0\r\nnoC1=0\r\n"));

    TFindex w(m_folder);
    QVERIFY(m_boxes.boxes.isEmpty());
    auto* box = control<QComboBox>(w, "COPDList");
    QCOMPARE(box->currentIndex(), selected);
    QCOMPARE(box->currentText(), boxText);
    QCOMPARE(shownRows(control<QTableView>(w, "Clist")), rows);
}

void tst_Startup::monthLabelsSorted() {
    QByteArray file = QByteArray(kSmall) + "[TALYdata]\n";
    const QStringList stored = {QStringLiteral("11403"), QStringLiteral("b1"),       QStringLiteral("11312"),
                                QStringLiteral("A2"),    QStringLiteral("11401(1)"), QStringLiteral("11401"),
                                QStringLiteral("B0")};
    // A label that is the start of another comes first, as 11401 before 11401(1), and digits come
    // before letters.
    QStringList expected = {QStringLiteral("11312"), QStringLiteral("11401"), QStringLiteral("11401(1)"),
                            QStringLiteral("11403"), QStringLiteral("A2"),    QStringLiteral("B0"),
                            QStringLiteral("b1")};
    for (const QString& l : stored)
        file += l.toLatin1() + "=C:\\claims\\" + l.toLatin1() + "\n";
    // Enough labels that the list must scroll to show the last one.
    for (int i = 0; i < 40; ++i) {
        // Gives 000 to 039. They sort before 11312, so inserting each at its own number keeps
        // expected in order, with b1 still the last of the 47 labels.
        const QString l = QStringLiteral("0%1").arg(i, 2, 10, QLatin1Char('0'));
        file += l.toLatin1() + "=x\n";
        expected.insert(i, l);
    }
    QVERIFY(writeAll(ini(), settingsText(file.constData())));

    TFindex w(m_folder);
    auto* months = control<QListWidget>(w, "CmonthList");
    QCOMPARE(itemTexts(months), expected);
    QVERIFY(months->selectedItems().isEmpty());
    // Scrolling to the end must not make the last month current or selected.
    QCOMPARE(months->currentRow(), -1);
    // The scroll range is settled only once the list has its real size, so the window has to be on
    // screen before the bars are read.
    w.show();
    QVERIFY(QTest::qWaitForWindowExposed(&w));
    QScrollBar* bar = months->verticalScrollBar();
    // Without this the next check would also pass for a list that needs no scrolling, as 0 equals
    // 0.
    QVERIFY(bar->maximum() > 0);
    QCOMPARE(bar->value(), bar->maximum());
    // The last label is whole in view, above the horizontal bar that the widest label brings
    // (a label is never cut short: the bar reaches its end).
    const QRect last = months->visualItemRect(months->item(months->count() - 1));
    // visualItemRect() counts from the viewport's own corner, so the two rectangles compare
    // directly.
    QVERIFY(last.top() >= 0 && last.bottom() <= months->viewport()->rect().bottom());
    QVERIFY(months->horizontalScrollBar()->isVisible());
}

void tst_Startup::leftoverUpdateRemoved() {
    QVERIFY(QDir().mkpath(m_folder + QStringLiteral("Update")));
    QVERIFY(QDir().mkpath(m_folder + QStringLiteral("temp/sub")));
    // Of these four files only the old download goes. The version file beside it and the contents
    // of temp, subfolder included, have to survive a start.
    QVERIFY(writeAll(m_folder + QStringLiteral("Update/TALYgauge.exe"), "MZ"));
    QVERIFY(writeAll(m_folder + QStringLiteral("Update/TALYnew.INI"), "v"));
    QVERIFY(writeAll(m_folder + QStringLiteral("temp/totfa.10"), "t"));
    QVERIFY(writeAll(m_folder + QStringLiteral("temp/sub/ordfa.10"), "o"));

    TFindex w(m_folder);
    QVERIFY(!QFile::exists(m_folder + QStringLiteral("Update/TALYgauge.exe")));
    QVERIFY(QFile::exists(m_folder + QStringLiteral("Update/TALYnew.INI")));
    QCOMPARE(readAll(m_folder + QStringLiteral("temp/totfa.10")), QByteArray("t"));
    QCOMPARE(readAll(m_folder + QStringLiteral("temp/sub/ordfa.10")), QByteArray("o"));
}

// Every window of a folder holds the run lock, two at once too; a window that starts while the
// replacement mode holds it starts all the same.
void tst_Startup::windowRunsHoldTheRunLock() {
    using platform::RunLock;
    // Stands for the replacement mode, which needs the folder without any window. It is tried here
    // from the same process, so the lock has to conflict between holders inside one process.
    RunLock replacement;
    {
        TFindex first(m_folder);
        // On the heap so that it can end before the first window, which is the case checked next.
        auto second = std::make_unique<TFindex>(m_folder);
        QCOMPARE(replacement.tryExclusive(m_folder), RunLock::State::Busy);
        second.reset();
        // Closing one window must not drop the lock that the other still holds.
        QCOMPARE(replacement.tryExclusive(m_folder), RunLock::State::Busy);
    }
    // Both windows are gone at the end of the block, so the exclusive lock succeeds. It stays held
    // while the late window starts below.
    QCOMPARE(replacement.tryExclusive(m_folder), RunLock::State::Held);

    TFindex late(m_folder);
    QCOMPARE(late.windowTitle(), kCaption);
    QVERIFY(QFile::exists(ini()));
    QCOMPARE(control<QTableView>(late, "Clist")->model()->rowCount(), defaultEyeRows().size());
}

// Creating the settings file fails: the error box says so and the window opens with the caption
// already set and the designed contents for the rest.
void tst_Startup::unwritableFolder() {
    // A plain file stands where the parent folder should be, so the path cannot be created
    // whatever rights the user running the test has.
    const QString blocker = m_folder + QStringLiteral("file");
    QVERIFY(writeAll(blocker, "not a folder"));
    const QString folder = blocker + QStringLiteral("/prog/");

    TFindex w(folder);
    QCOMPARE(m_boxes.boxes.size(), 1);
    QCOMPARE(m_boxes.boxes[0].kind, gui::BoxKind::Critical);
    QCOMPARE(m_boxes.boxes[0].title, gui::applicationTitle());
    QVERIFY2(
        m_boxes.boxes[0].text.startsWith(QStringLiteral("Cannot create file \"%1TALY.ini\"").arg(folder)),
        qPrintable(m_boxes.boxes[0].text));

    QCOMPARE(w.windowTitle(), kCaption);
    auto* box = control<QComboBox>(w, "COPDList");
    QCOMPARE(itemTexts(box), utf8List({"眼科"}));
    QCOMPARE(box->currentText(), QString::fromUtf8("眼科"));
    QCOMPARE(shownRows(control<QTableView>(w, "Clist")), defaultEyeRows());
    QVERIFY(!control<QCheckBox>(w, "CunuseDT05")->isChecked());
    QVERIFY(!control<QCheckBox>(w, "CnoC1")->isChecked());
    auto* drives = control<QListWidget>(w, "CDiskList");
    QCOMPARE(itemTexts(drives), utf8List({"C:", "D:", "E:"}));
    QCOMPARE(ticks(drives), (QList<Qt::CheckState>{Qt::Unchecked, Qt::Unchecked, Qt::Unchecked}));
    // The rows on screen are the designed ones and not a load: a load would have filled the index,
    // as firstStart() shows with 10 codes.
    QVERIFY(w.session().index.size() == 0);
}

// The option write-back fails: the error is shown once and start-up still reads everything
// else, so the window shows what the file holds and the next edit cannot save the designed rows
// over the department's own.
void tst_Startup::flagWriteFailsReadsRun() {
    const QByteArray before = settingsText(kSmall);
    QVERIFY(writeAll(ini(), before));
    // Only the file is read-only, while its folder keeps its rights. kSmall has no options, so
    // start-up wants to write both of them and meets the failure.
    QVERIFY(QFile::setPermissions(ini(), QFile::ReadOwner | QFile::ReadGroup | QFile::ReadOther));

    TFindex w(m_folder);
    QCOMPARE(m_boxes.texts(), QStringList{QStringLiteral("Unable to write to ") + ini()});
    QCOMPARE(readAll(ini()), before);
    QVERIFY(control<QCheckBox>(w, "CunuseDT05")->isChecked());
    QVERIFY(control<QCheckBox>(w, "CnoC1")->isChecked());
    QCOMPARE(itemTexts(control<QComboBox>(w, "COPDList")), utf8List({"眼科", "內科"}));
    QCOMPARE(shownRows(control<QTableView>(w, "Clist")),
             utf8List({"23401C|細隙燈|0|0%", "23402C|其他|0|0%"}));
    // E: is in the designed drive list, so its absence shows that start-up went on past the failed
    // write and filled in the real volumes.
    QVERIFY(!itemTexts(control<QListWidget>(w, "CDiskList")).contains(QStringLiteral("E:")));

    // The window runs on: a later click on the box reports the same failure again.
    control<QCheckBox>(w, "CnoC1")->click();
    // One box from start-up and one from this click.
    QCOMPARE(m_boxes.boxes.size(), 2);
    QCOMPARE(readAll(ini()), before);
}

// A program folder on a read-only mount, with a settings file that lacks the options: the one
// failed write is reported and the window shows what the file holds.
void tst_Startup::readOnlyFolderReadsRun() {
    QVERIFY(writeAll(ini(), settingsText(kSmall)));
    // The settings have to be written before the mount closes the folder. Declared ahead of the
    // window, the mount also outlasts it.
    ReadOnlyMount readOnly(m_folder);
    // Not every system lets a test mount something, so a refusal skips the test and does not fail
    // it.
    if (!readOnly.mounted()) QSKIP(qPrintable(readOnly.reason()));

    TFindex w(m_folder);
    QCOMPARE(m_boxes.texts(), QStringList{QStringLiteral("Unable to write to ") + ini()});
    QCOMPARE(readAll(ini()), settingsText(kSmall));
    QVERIFY(control<QCheckBox>(w, "CunuseDT05")->isChecked());
    QVERIFY(control<QCheckBox>(w, "CnoC1")->isChecked());
    QCOMPARE(shownRows(control<QTableView>(w, "Clist")),
             utf8List({"23401C|細隙燈|0|0%", "23402C|其他|0|0%"}));
    QVERIFY(!itemTexts(control<QListWidget>(w, "CDiskList")).contains(QStringLiteral("E:")));
}

void tst_Startup::openDialogFilter() {
    const QStringList entries = TFindex::kOpenDialogFilter.split(QStringLiteral(";;"));
    QCOMPARE(entries.size(), 2);
    QCOMPARE(entries[0], QString::fromUtf8("總表檔案 (totfa.10 *.zip *.XML)"));
    QVERIFY(entries[1].startsWith(QString::fromUtf8("其他支援檔案 (*.7z *.xz *.gz *.gzip ")));
    QVERIFY(entries[1].endsWith(QStringLiteral(" *.dmg *.iso)")));
    // Together with the checks of both ends, the count notices a pattern lost or added in the
    // middle. A change to the list of formats has to change it here too.
    QCOMPARE(entries[1].count(QStringLiteral("*.")), 41);
}

// The include below is needed because the Q_OBJECT class is defined in this source file and not in
// a header.
QTEST_MAIN(tst_Startup)
#include "tst_startup.moc"
