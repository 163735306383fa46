/*
 * Runs the editing commands of a TFindex window against a settings file written for the test, then
 * compares what the window shows, what its session holds and what reached the disk. A test calls
 * start() first, then queues the InputBox answers a command will ask for, triggers the command and
 * reads the results back through shown(), section() and indexText(). Message boxes land in a
 * recorder instead of on screen, so a test can also check that nothing was reported. The data
 * functions describe expected rows and sections as flat strings, which keeps a whole table or
 * section comparable in one step.
 */
#include "gui/inputbox.h"
#include "gui/tfindex.h"
#include "tests/gui/guitest.h"
#include "tests/support/testutil.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QLineEdit>
#include <QPushButton>
#include <QTableView>
#include <QTemporaryDir>
#include <QtTest>

using namespace taly;
using namespace taly::test;
using gui::InputBox;
using Answers = QList<std::optional<QString>>;

// Lets the data tables carry an optional answer as a column type. The two empty cases differ: no
// value stands for Cancel, while an empty string is an answer that was given, and the note command
// treats them differently.
Q_DECLARE_METATYPE(std::optional<QString>)

namespace {

// A department's Check section maps a code to the rows that use it, and its TALYMark section maps
// a row number to its note. So 23001C=1 together with 1=角膜 gives row 1 as "23001C|角膜". 舊科 is
// marked NoUse but still has a Check section, which the department box test depends on.
const char kSettings[] =
    "[TALYgauge]\n科別=眼科\n[OPD]\n眼科=Use\n內科=Use\n舊科=NoUse\n"
    "[眼科Check]\n23401C=0\n23001C=1\n23305C=2\n[眼科TALYMark]\n0=細隙燈\n1=角膜\n2=眼壓\n"
    "[內科Check]\n18001C=0\n[內科TALYMark]\n0=心電圖\n[舊科Check]\n1C=0\n"
    "[CheckItem]\nunuseDT05=0\nnoC1=0\n";

// One section of the file as "key=value;key=value", "-" when the file has no such section.
QString section(const QByteArray& file, const char* name) {
    // The file is decoded from Big5 and split at CRLF, so a section written with other line ends
    // would not be found. A section that exists but holds no entries gives "", which is different
    // from the "-" of a missing one.
    const QStringList lines = text::fromBig5(file).split(QStringLiteral("\r\n"));
    const QString header = QLatin1Char('[') + QString::fromUtf8(name) + QLatin1Char(']');
    // Matches the whole line, so a header that merely begins with the same name is not taken for
    // this section.
    const qsizetype at = lines.indexOf(header);
    if (at < 0) return QStringLiteral("-");
    QStringList entries;
    for (qsizetype i = at + 1; i < lines.size() && !lines[i].startsWith(QLatin1Char('[')); ++i)
        if (!lines[i].isEmpty()) entries.append(lines[i]);
    return entries.join(QLatin1Char(';'));
}

QString u(const char* s) {
    return QString::fromUtf8(s);
}
QStringList rows(std::initializer_list<const char*> r) {
    return utf8List(r);
}

// The code index as "KEY:r,r;KEY:r", in its order.
QString indexText(const CodeIndex& index) {
    // With 23401C on rows 0 and 1 and 23402C on row 1, the result is "23401C:0,1;23402C:1". Keys
    // are held as Big5 bytes and are decoded for the comparison.
    QStringList entries;
    for (int i = 0; i < index.size(); ++i) {
        QStringList rows;
        for (int r : index.group(i).rows)
            rows.append(QString::number(r));
        entries.append(text::fromBig5(index.key(i)) + QLatin1Char(':') + rows.join(QLatin1Char(',')));
    }
    return entries.join(QLatin1Char(';'));
}

// The rows as they look right after loading. The last column tells whether a command has saved the
// conditions: it reads 0% after loading and 00.00% once a save has reset the counts, so comparing
// with this list also proves that no such save took place.
const QStringList kEyeRows = rows({"23401C|細隙燈|0|0%", "23001C|角膜|0|0%", "23305C|眼壓|0|0%"});

} // namespace

// Qt Test calls a slot's _data partner first and then runs the slot once per data row, with init()
// and cleanup() around each run. The window therefore belongs to one data row only, while the
// temporary root directory serves the whole class.
class tst_Commands : public QObject {
    Q_OBJECT
    QTemporaryDir m_root;
    // Has to end with a separator, because ini() appends the file name directly.
    QString m_folder;
    BoxRecorder m_boxes;
    std::unique_ptr<TFindex> m_w;

    QString ini() const { return m_folder + QStringLiteral("TALY.ini"); }
    // Reads the disk again on each call, so a copy taken before a command can be compared with the
    // state after it.
    QByteArray file() const { return readAll(ini()); }
    QTableView* list() const { return control<QTableView>(*m_w, "Clist"); }
    QComboBox* departments() const { return control<QComboBox>(*m_w, "COPDList"); }
    QStringList shown() const { return shownRows(list()); }

    // The settings have to be on disk before the window is created, since the rows come from them.
    // The last check makes sure that loading reported nothing, so a box recorded later belongs to
    // the command under test.
    void start(const QByteArray& settingsBytes) {
        m_folder = newRunFolder(m_root);
        QVERIFY(!m_folder.isEmpty());
        QVERIFY(writeAll(ini(), settingsBytes));
        m_w = std::make_unique<TFindex>(m_folder);
        m_w->show();
        QVERIFY(QTest::qWaitForWindowExposed(m_w.get()));
        QVERIFY(m_boxes.boxes.isEmpty());
    }
    // A negative row stands for "nothing selected", which the data tables use to run a command
    // without a target.
    void select(int row) {
        if (row < 0)
            list()->clearSelection();
        else
            list()->selectRow(row);
    }
    // The button's handler runs before click() returns, so the answers for its dialogs have to be
    // queued beforehand and the results can be compared straight after.
    void click(const char* button) { control<QPushButton>(*m_w, button)->click(); }
    // Call this after start(), which has to write the file first. Reading stays possible, so the
    // tests can still show that the content did not change.
    void makeReadOnly() {
        QVERIFY(QFile::setPermissions(ini(), QFile::ReadOwner | QFile::ReadGroup | QFile::ReadOther));
    }
    QString unableToWrite() const { return QStringLiteral("Unable to write to ") + ini(); }

    // Edits row's codes in place as the user does: the editor opens, takes the text and is
    // closed with key.
    void editInPlace(int row, const QString& typed, Qt::Key key) {
        // The cell is made current before its editor opens. The editor is then looked up as the
        // line edit among the table's descendants, and the key goes to it rather than to the
        // table, because the editor is where Return commits and Escape discards.
        const QModelIndex at = list()->model()->index(row, 0);
        list()->setCurrentIndex(at);
        list()->edit(at);
        auto* editor = list()->findChild<QLineEdit*>();
        QVERIFY(editor);
        editor->setText(typed);
        QTest::keyClick(editor, key);
        // The table commits the edit once the key event has returned, and a failed save
        // reports once that commit has returned.
        QCoreApplication::processEvents();
        QCoreApplication::processEvents();
    }

  private Q_SLOTS:
    // The recorder is emptied before it is installed, and the answer queue is cleared, so nothing
    // carries over from the previous data row.
    void init() {
        m_boxes = {};
        m_boxes.install();
        InputBox::setAnswers({});
    }
    // The window goes first, while the recorder and the scripted input box are still in place.
    void cleanup() {
        m_w.reset();
        InputBox::showRealDialogs();
        BoxRecorder::uninstall();
    }

    void add_data();
    void add();
    void edit_data();
    void edit();
    void note_data();
    void note();
    void remove_data();
    void remove();
    void inPlaceEdit_data();
    void inPlaceEdit();
    void enterInDepartmentBox_data();
    void enterInDepartmentBox();
    void chooseDepartment();
    void optionBoxes();
    void inputBoxRefusesWhatBig5CannotHold();
    void readOnlySettings_data();
    void readOnlySettings();
    void failedSwitchKeepsRowsWithTheirDepartment();
    void twoWindowsKeepEachOthersEdits();
};

void tst_Commands::add_data() {
    QTest::addColumn<std::optional<QString>>("answer");
    QTest::addColumn<QStringList>("rows");
    QTest::addColumn<QString>("check"); // "" when the file stays as it was
    QTest::addColumn<QString>("marks");

    // The blanks around each code are dropped and the letters raised, giving "23401C,23402C" as
    // row 3. 23401C is already used by row 0, so its entry grows to 0,3 and keeps its place, while
    // 23402C gets a new entry at the end.
    QTest::newRow("codes with blanks and lower case")
        << std::optional<QString>(u("  23401c , 23402c  "))
        << rows({"23401C|細隙燈|0|00.00%", "23001C|角膜|0|00.00%", "23305C|眼壓|0|00.00%",
                 "23401C,23402C||0|00.00%"})
        << u("23401C=0,3;23001C=1;23305C=2;23402C=3") << u("0=細隙燈;1=角膜;2=眼壓;3=");
    QTest::newRow("new code") << std::optional<QString>(u("48011c"))
                              << rows({"23401C|細隙燈|0|00.00%", "23001C|角膜|0|00.00%",
                                       "23305C|眼壓|0|00.00%", "48011C||0|00.00%"})
                              << u("23401C=0;23001C=1;23305C=2;48011C=3") << u("0=細隙燈;1=角膜;2=眼壓;3=");
    // A comma is not blank, so a row is added, but both of its codes are empty and Check gains no
    // entry. Only the mark "3=" records that the row exists.
    QTest::newRow("a lone comma") << std::optional<QString>(u(","))
                                  << rows({"23401C|細隙燈|0|00.00%", "23001C|角膜|0|00.00%",
                                           "23305C|眼壓|0|00.00%", "||0|00.00%"})
                                  << u("23401C=0;23001C=1;23305C=2") << u("0=細隙燈;1=角膜;2=眼壓;3=");
    // Blanks and Cancel both end the command before it saves: no row appears and the last column
    // stays at 0%.
    QTest::newRow("blanks only") << std::optional<QString>(u(" \t ")) << kEyeRows << QString() << QString();
    QTest::newRow("Cancel") << std::optional<QString>() << kEyeRows << QString() << QString();
}

void tst_Commands::add() {
    QFETCH(std::optional<QString>, answer);
    QFETCH(QStringList, rows);
    QFETCH(QString, check);
    QFETCH(QString, marks);
    start(settingsText(kSettings));
    const QByteArray before = file();
    InputBox::setAnswers({answer});
    click("Cadd");

    QCOMPARE(InputBox::shown().size(), 1);
    QCOMPARE(InputBox::shown()[0].caption, u("輸入代碼"));
    QCOMPARE(InputBox::shown()[0].prompt, u("請輸入代碼,如果是多個代碼,代碼間請輸入逗號,如 23401C,23402C"));
    QCOMPARE(InputBox::shown()[0].defaultText, QString());
    QVERIFY(m_boxes.boxes.isEmpty());
    QCOMPARE(shown(), rows);
    if (check.isEmpty()) {
        // Compares every byte, so a rewrite that changed only the order or the line ends would
        // show up too.
        QCOMPARE(file(), before);
    } else {
        QCOMPARE(section(file(), "眼科Check"), check);
        QCOMPARE(section(file(), "眼科TALYMark"), marks);
        QCOMPARE(section(file(), "內科Check"), u("18001C=0")); // other departments untouched
    }
}

void tst_Commands::edit_data() {
    QTest::addColumn<int>("row");
    QTest::addColumn<std::optional<QString>>("answer");
    QTest::addColumn<bool>("asked");
    QTest::addColumn<QStringList>("rows");
    QTest::addColumn<QString>("check"); // "" when the file stays as it was

    // Row 1 gives up 23001C and takes two codes that other rows use as well, so 23401C lists rows
    // 0,1 and 23305C lists 1,2. The row then shows its codes in the order of the Check section,
    // not in the order typed.
    QTest::newRow("codes joining an earlier row's")
        << 1 << std::optional<QString>(u(" 23305c, 23401C ")) << true
        << rows({"23401C|細隙燈|0|00.00%", "23401C,23305C|角膜|0|00.00%", "23305C|眼壓|0|00.00%"})
        << u("23401C=0,1;23305C=1,2");
    // Unlike Cancel when adding, Cancel here goes on to save the unchanged codes, which is why the
    // last column turns to 00.00%.
    QTest::newRow("Cancel keeps the codes and resets the counts")
        << 1 << std::optional<QString>() << true
        << rows({"23401C|細隙燈|0|00.00%", "23001C|角膜|0|00.00%", "23305C|眼壓|0|00.00%"})
        << u("23401C=0;23001C=1;23305C=2");
    // Blank text stops before the save, so the last column keeps 0%. With no row selected the
    // command does not even ask, and the queued answer stays unused.
    QTest::newRow("blanks only") << 1 << std::optional<QString>(u("  ")) << true << kEyeRows << QString();
    QTest::newRow("no row selected") << -1 << std::optional<QString>(u("1C")) << false << kEyeRows
                                     << QString();
}

void tst_Commands::edit() {
    QFETCH(int, row);
    QFETCH(std::optional<QString>, answer);
    QFETCH(bool, asked);
    QFETCH(QStringList, rows);
    QFETCH(QString, check);
    start(settingsText(kSettings));
    const QByteArray before = file();
    select(row);
    InputBox::setAnswers({answer});
    click("Cedit");

    QCOMPARE(InputBox::shown().size(), asked ? 1 : 0);
    if (asked) {
        QCOMPARE(InputBox::shown()[0].caption, u("編輯代碼"));
        QCOMPARE(InputBox::shown()[0].prompt,
                 u("請編輯代碼,如果是多個代碼,代碼間請輸入逗號,如 23401C,23402C"));
        // Fixed to the codes of row 1, so a data row that expects a question has to select that
        // row.
        QCOMPARE(InputBox::shown()[0].defaultText, u("23001C"));
    }
    QCOMPARE(shown(), rows);
    if (check.isEmpty())
        QCOMPARE(file(), before);
    else
        QCOMPARE(section(file(), "眼科Check"), check);
}

void tst_Commands::note_data() {
    QTest::addColumn<int>("row");
    QTest::addColumn<std::optional<QString>>("answer");
    QTest::addColumn<bool>("asked");
    QTest::addColumn<QString>("note"); // of row 1 afterwards
    QTest::addColumn<QString>("marks");

    QTest::newRow("trimmed") << 1 << std::optional<QString>(u("  角膜曲度 ")) << true << u("角膜曲度")
                             << u("0=細隙燈;1=角膜曲度;2=眼壓");
    // An empty note is a valid answer, whereas blank codes are ignored by the code commands. The
    // key "1=" stays in the section, so the note of row 2 keeps its number.
    QTest::newRow("empty clears") << 1 << std::optional<QString>(u("")) << true << QString()
                                  << u("0=細隙燈;1=;2=眼壓");
    QTest::newRow("Cancel rewrites the old note")
        << 1 << std::optional<QString>() << true << u("角膜") << u("0=細隙燈;1=角膜;2=眼壓");
    QTest::newRow("no row selected") << -1 << std::optional<QString>(u("x")) << false << u("角膜")
                                     << u("0=細隙燈;1=角膜;2=眼壓");
}

void tst_Commands::note() {
    QFETCH(int, row);
    QFETCH(std::optional<QString>, answer);
    QFETCH(bool, asked);
    QFETCH(QString, note);
    QFETCH(QString, marks);
    start(settingsText(kSettings));
    const QByteArray before = file();
    select(row);
    InputBox::setAnswers({answer});
    click("FeditMark");

    QCOMPARE(InputBox::shown().size(), asked ? 1 : 0);
    if (asked) {
        QCOMPARE(InputBox::shown()[0].caption, u("編輯註解"));
        QCOMPARE(InputBox::shown()[0].prompt, u("請輸入容易了解的註解"));
        QCOMPARE(InputBox::shown()[0].defaultText, u("角膜"));
    }
    // Reads row 1 even when no row was selected, which shows that the command left that note
    // alone.
    QCOMPARE(list()->model()->index(1, 1).data().toString(), note);
    QCOMPARE(section(file(), "眼科TALYMark"), marks);
    // Only the note is written: the conditions are not saved, the counts stay.
    QCOMPARE(section(file(), "眼科Check"), section(before, "眼科Check"));
    QCOMPARE(list()->model()->index(0, 3).data().toString(), u("0%"));
    // The expected file is the old one with a single line exchanged, for example 1=角膜 by 1=角膜曲度.
    // That line occurs once in the settings, so the replacement touches nothing else. Where the
    // note is unchanged the result equals the old file, and the whole file has to be identical.
    QByteArray expected = before;
    expected.replace(b5("1=角膜\r\n"), b5("1=") + text::toBig5(note).value() + "\r\n");
    QCOMPARE(file(), expected); // written in its place
}

void tst_Commands::remove_data() {
    QTest::addColumn<QByteArray>("lines");
    QTest::addColumn<int>("row");
    QTest::addColumn<QStringList>("rows");
    QTest::addColumn<QString>("check"); // "" when the file stays as it was
    QTest::addColumn<QString>("marks");

    // The rows below the deleted one move up, and both sections are renumbered together: 23305C
    // goes from 2 to 1, and so does its note 眼壓. If only one section were renumbered, notes would
    // end up beside other codes.
    QTest::newRow("middle row") << QByteArray(kSettings) << 1
                                << rows({"23401C|細隙燈|0|00.00%", "23305C|眼壓|0|00.00%"})
                                << u("23401C=0;23305C=1") << u("0=細隙燈;1=眼壓");
    // 內科 has a single row. Deleting it removes both of the department's sections from the file,
    // which section() reports as "-".
    QByteArray internal(kSettings);
    internal.replace("科別=眼科", "科別=內科");
    QTest::newRow("the only row") << internal << 0 << QStringList() << u("-") << u("-");
    QTest::newRow("no row selected") << QByteArray(kSettings) << -1 << kEyeRows << QString() << QString();
}

void tst_Commands::remove() {
    QFETCH(QByteArray, lines);
    QFETCH(int, row);
    QFETCH(QStringList, rows);
    QFETCH(QString, check);
    QFETCH(QString, marks);
    start(settingsText(lines.constData()));
    const QByteArray before = file();
    // Searches the UTF-8 text of the data row, not the file, whose bytes are Big5.
    const char* department = lines.contains("科別=內科") ? "內科" : "眼科";
    select(row);
    click("Cdel");

    QVERIFY(InputBox::shown().isEmpty()); // nothing asks first
    QCOMPARE(shown(), rows);
    if (check.isEmpty()) {
        QCOMPARE(file(), before);
        return;
    }
    // The joined name is a temporary that lives until the end of this statement, which is long
    // enough because section() has finished with the pointer by then.
    QCOMPARE(section(file(), (QByteArray(department) + "Check").constData()), check);
    QCOMPARE(section(file(), (QByteArray(department) + "TALYMark").constData()), marks);
    QCOMPARE(section(file(), "OPD"), u("眼科=Use;內科=Use;舊科=NoUse")); // departments stay
}

void tst_Commands::inPlaceEdit_data() {
    QTest::addColumn<QString>("typed");
    QTest::addColumn<int>("key");
    QTest::addColumn<QStringList>("rows");
    QTest::addColumn<QString>("check"); // "" when the file stays as it was
    QTest::addColumn<QString>("index");

    // The cell keeps the blank after the comma and only has its letters raised, while the index
    // and the file hold the two codes without it.
    QTest::newRow("two codes with a blank")
        << u("23401c, 23402c") << int(Qt::Key_Return)
        << rows({"23401C|細隙燈|0|00.00%", "23401C, 23402C|角膜|0|00.00%", "23305C|眼壓|0|00.00%"})
        << u("23401C=0,1;23402C=1;23305C=2") << u("23401C:0,1;23402C:1;23305C:2");
    // Blank text is accepted here, unlike in the edit dialog. The row remains with its note, but
    // 23001C disappears from Check and from the index.
    QTest::newRow("blank text leaves a row without codes")
        << u(" ") << int(Qt::Key_Return)
        << rows({"23401C|細隙燈|0|00.00%", " |角膜|0|00.00%", "23305C|眼壓|0|00.00%"})
        << u("23401C=0;23305C=2") << u("23401C:0;23305C:2");
    QTest::newRow("Escape") << u("99999C") << int(Qt::Key_Escape) << kEyeRows << QString()
                            << u("23401C:0;23001C:1;23305C:2");
}

void tst_Commands::inPlaceEdit() {
    QFETCH(QString, typed);
    QFETCH(int, key);
    QFETCH(QStringList, rows);
    QFETCH(QString, check);
    QFETCH(QString, index);
    start(settingsText(kSettings));
    const QByteArray before = file();
    editInPlace(1, typed, Qt::Key(key));

    QVERIFY(m_boxes.boxes.isEmpty());
    QCOMPARE(shown(), rows);
    // Compared before the early return, so the Escape case also proves that the index in memory
    // was left alone.
    QCOMPARE(indexText(m_w->session().index), index);
    if (check.isEmpty()) {
        QCOMPARE(file(), before);
        return;
    }
    QCOMPARE(section(file(), "眼科Check"), check);
    QCOMPARE(section(file(), "眼科TALYMark"), u("0=細隙燈;1=角膜;2=眼壓"));
}

void tst_Commands::enterInDepartmentBox_data() {
    QTest::addColumn<QString>("typed");
    QTest::addColumn<QString>("department"); // current afterwards
    QTest::addColumn<QStringList>("items");
    QTest::addColumn<QStringList>("rows");
    QTest::addColumn<QString>("opd");
    QTest::addColumn<QString>("ownCheck"); // the department's Check section afterwards

    const QStringList listed = utf8List({"眼科", "內科", "舊科"});
    // The name is trimmed before it is stored, then appended to the list and to OPD as Use. A new
    // department has no rows, so no Check section is written for it.
    QTest::newRow("new name with blanks")
        << u("  牙科 ") << u("牙科") << (listed + QStringList{u("牙科")}) << QStringList()
        << u("眼科=Use;內科=Use;舊科=NoUse;牙科=Use") << u("-");
    QTest::newRow("existing name") << u("內科") << u("內科") << listed << rows({"18001C|心電圖|0|0%"})
                                   << u("眼科=Use;內科=Use;舊科=NoUse") << u("18001C=0");
    QTest::newRow("existing name with blanks")
        << u(" 內科  ") << u("內科") << listed << rows({"18001C|心電圖|0|0%"})
        << u("眼科=Use;內科=Use;舊科=NoUse") << u("18001C=0");
    // A NoUse name is listed, yet entering it adds a second item with the same text. Its OPD entry
    // changes to Use in place, and the old Check section with 1C=0 is gone, so the department
    // starts without rows.
    QTest::newRow("a name held as NoUse is new")
        << u("舊科") << u("舊科") << (listed + QStringList{u("舊科")}) << QStringList()
        << u("眼科=Use;內科=Use;舊科=Use") << u("-");
    QTest::newRow("blanks only") << u("   ") << u("眼科") << listed << kEyeRows
                                 << u("眼科=Use;內科=Use;舊科=NoUse") << u("23401C=0;23001C=1;23305C=2");
}

void tst_Commands::enterInDepartmentBox() {
    QFETCH(QString, typed);
    QFETCH(QString, department);
    QFETCH(QStringList, items);
    QFETCH(QStringList, rows);
    QFETCH(QString, opd);
    QFETCH(QString, ownCheck);
    start(settingsText(kSettings));
    QComboBox* box = departments();
    const int selectedBefore = box->currentIndex();
    box->setEditText(typed);
    QTest::keyClick(box, Qt::Key_Return);

    QVERIFY(m_boxes.boxes.isEmpty());
    QCOMPARE(text::fromBig5(m_w->session().department), department);
    QStringList shownItems;
    for (int i = 0; i < box->count(); ++i)
        shownItems.append(box->itemText(i));
    QCOMPARE(shownItems, items);
    // The box keeps the typed text, blanks included, and its index does not move even though the
    // department has changed. The current department therefore has to be read from the session,
    // not from the box.
    QCOMPARE(box->currentText(), typed); // as typed
    QCOMPARE(box->currentIndex(), selectedBefore);
    QCOMPARE(shown(), rows);
    QCOMPARE(section(file(), "TALYgauge"), u("科別=") + department);
    QCOMPARE(section(file(), "OPD"), opd);
    QCOMPARE(section(file(), (department + u("Check")).toUtf8().constData()), ownCheck);
    if (rows.isEmpty()) QCOMPARE(m_w->session().index.size(), 0);
}

// A choice from the list, by arrow key here, switches and loads; choosing the current one
// again reloads it from the file.
void tst_Commands::chooseDepartment() {
    start(settingsText(kSettings));
    QComboBox* box = departments();
    QTest::keyClick(box, Qt::Key_Down);
    QCOMPARE(box->currentIndex(), 1);
    QCOMPARE(text::fromBig5(m_w->session().department), u("內科"));
    QCOMPARE(shown(), rows({"18001C|心電圖|0|0%"}));
    QCOMPARE(section(file(), "TALYgauge"), u("科別=內科"));

    // Changes the file behind the window's back, so that only a real reload can bring 18002C into
    // the table.
    QByteArray changed = file();
    changed.replace("18001C=0", "18002C=0");
    QVERIFY(writeAll(ini(), changed));
    // The signal is emitted by hand because item 1 is already current, and an arrow key would move
    // on to another item.
    Q_EMIT box->activated(1);
    QCOMPARE(shown(), rows({"18002C|心電圖|0|0%"}));
    QVERIFY(m_boxes.boxes.isEmpty());
}

void tst_Commands::optionBoxes() {
    start(settingsText(kSettings));
    auto* unuse = control<QCheckBox>(*m_w, "CunuseDT05");
    auto* noC1 = control<QCheckBox>(*m_w, "CnoC1");
    QVERIFY(!unuse->isChecked());
    unuse->click();
    // One click stores its own option and leaves the other as it was. The last step checks the
    // same in the other direction: unuseDT05 returns to 0 while noC1 stays at 1.
    QCOMPARE(section(file(), "CheckItem"), u("unuseDT05=1;noC1=0"));
    noC1->click();
    QCOMPARE(section(file(), "CheckItem"), u("unuseDT05=1;noC1=1"));
    unuse->click();
    QCOMPARE(section(file(), "CheckItem"), u("unuseDT05=0;noC1=1"));
    QCOMPARE(shown(), kEyeRows); // no count runs
}

// A character that Big5 cannot hold would turn into another code or name: it is refused and
// the user corrects the text; a text within the limit is cut at 255 characters.
void tst_Commands::inputBoxRefusesWhatBig5CannotHold() {
    start(settingsText(kSettings));
    // A single click uses up all three answers, since a refused text makes the dialog ask again.
    // One unsuitable character refuses the whole text, even behind a valid code, and the row count
    // of 4 shows that the refused texts added nothing.
    InputBox::setAnswers({u("23401C,😀"), u("한1C"), u("  40001c")});
    click("Cadd");
    QCOMPARE(InputBox::answersLeft(), 0);
    QCOMPARE(m_boxes.texts(), (QStringList{gui::big5RefusalText(u("😀")), gui::big5RefusalText(u("한"))}));
    QCOMPARE(shown().size(), 4);
    QCOMPARE(shown().last(), u("40001C||0|00.00%"));

    // Row 3 is the one just added. Its note of 300 letters is shortened to 255 without a message,
    // so length is handled by cutting and not by refusal.
    select(3);
    InputBox::setAnswers({QString(300, QLatin1Char('a'))});
    click("FeditMark");
    QCOMPARE(list()->model()->index(3, 1).data().toString(), QString(255, QLatin1Char('a')));

    // Typed into the department box.
    m_boxes.boxes.clear();
    // Here a refusal ends the command: one box is recorded and the session stays with 眼科.
    departments()->setEditText(u("牙科😀"));
    QTest::keyClick(departments(), Qt::Key_Return);
    QCOMPARE(m_boxes.texts(), QStringList{gui::big5RefusalText(u("😀"))});
    QCOMPARE(text::fromBig5(m_w->session().department), u("眼科"));

    // Edited in place: nothing changes.
    m_boxes.boxes.clear();
    const QByteArray before = file();
    editInPlace(0, u("23401C😀"), Qt::Key_Return);
    QCOMPARE(m_boxes.texts(), QStringList{gui::big5RefusalText(u("😀"))});
    QCOMPARE(file(), before);
    QCOMPARE(list()->model()->index(0, 0).data().toString(), u("23401C"));
}

// Edits to rows stay in the table although the file refused them, so the expected rows contain the
// change while the file has to equal its old content. The department commands are the opposite
// case: they leave the shown rows and the department as they were.
void tst_Commands::readOnlySettings_data() {
    QTest::addColumn<QString>("command");
    QTest::addColumn<QStringList>("rows");
    QTest::addColumn<QString>("department");

    // Counts stay as they were: the save did not get as far as resetting them.
    QTest::newRow("add") << u("add") << (kEyeRows + rows({"40001C||0|0%"})) << u("眼科");
    QTest::newRow("edit") << u("edit") << rows({"23401C|細隙燈|0|0%", "40001C|角膜|0|0%", "23305C|眼壓|0|0%"})
                          << u("眼科");
    QTest::newRow("note") << u("note")
                          << rows({"23401C|細隙燈|0|0%", "23001C|新註解|0|0%", "23305C|眼壓|0|0%"})
                          << u("眼科");
    QTest::newRow("delete") << u("delete") << rows({"23401C|細隙燈|0|0%", "23305C|眼壓|0|0%"}) << u("眼科");
    QTest::newRow("in place") << u("in place")
                              << rows({"23401C|細隙燈|0|0%", "40001C|角膜|0|0%", "23305C|眼壓|0|0%"})
                              << u("眼科");
    QTest::newRow("option") << u("option") << kEyeRows << u("眼科");
    // The department commands keep the department whose rows are shown.
    QTest::newRow("choose department") << u("choose") << kEyeRows << u("眼科");
    QTest::newRow("Enter on a new name") << u("enter new") << kEyeRows << u("眼科");
    QTest::newRow("Enter on a listed name") << u("enter listed") << kEyeRows << u("眼科");
}

void tst_Commands::readOnlySettings() {
    QFETCH(QString, command);
    QFETCH(QStringList, rows);
    QFETCH(QString, department);
    start(settingsText(kSettings));
    const QByteArray before = file();
    makeReadOnly();
    QComboBox* box = departments();
    const int itemsBefore = box->count();

    if (command == u("add")) {
        InputBox::setAnswers({u("40001c")});
        click("Cadd");
    } else if (command == u("edit")) {
        select(1);
        InputBox::setAnswers({u("40001c")});
        click("Cedit");
    } else if (command == u("note")) {
        select(1);
        InputBox::setAnswers({u("新註解")});
        click("FeditMark");
    } else if (command == u("delete")) {
        select(1);
        click("Cdel");
    } else if (command == u("in place")) {
        editInPlace(1, u("40001c"), Qt::Key_Return);
    } else if (command == u("option")) {
        control<QCheckBox>(*m_w, "CunuseDT05")->click();
        QVERIFY(control<QCheckBox>(*m_w, "CunuseDT05")->isChecked()); // the box keeps its new state
    } else if (command == u("choose")) {
        QTest::keyClick(box, Qt::Key_Down);
    } else if (command == u("enter new")) {
        box->setEditText(u("牙科"));
        QTest::keyClick(box, Qt::Key_Return);
    } else if (command == u("enter listed")) {
        box->setEditText(u("內科"));
        QTest::keyClick(box, Qt::Key_Return);
    }

    // Exactly one box is expected, so a command that tried to save twice would fail here. This
    // check also has to come before the access to boxes[0].
    QCOMPARE(m_boxes.texts(), QStringList{unableToWrite()});
    QCOMPARE(m_boxes.boxes[0].kind, gui::BoxKind::Critical);
    QCOMPARE(m_boxes.boxes[0].title, gui::applicationTitle());
    QCOMPARE(file(), before);
    QCOMPARE(shown(), rows);
    QCOMPARE(text::fromBig5(m_w->session().department), department);
    // A new name that could not be stored is not left behind as an item in the list.
    QCOMPARE(box->count(), itemsBefore);
    // After a successful Enter the box keeps the typed text, but after a failed one it goes back
    // to the name of the department still in use.
    QCOMPARE(box->currentText(), department); // the box shows the department it keeps
    QVERIFY(list()->isEnabled() && control<QPushButton>(*m_w, "Cadd")->isEnabled()); // the window runs on
}

// After a department switch that could not be stored, the rows on screen still belong to the
// department they were loaded for, and a later save puts them there.
void tst_Commands::failedSwitchKeepsRowsWithTheirDepartment() {
    start(settingsText(kSettings));
    makeReadOnly();
    QTest::keyClick(departments(), Qt::Key_Down);
    QCOMPARE(m_boxes.boxes.size(), 1);
    // Makes the file writable again, so the next command can save while the window still carries
    // the state left by the failed switch.
    QVERIFY(QFile::setPermissions(ini(), QFile::ReadOwner | QFile::WriteOwner));

    InputBox::setAnswers({u("40001C")});
    click("Cadd");
    // The count is still 1, the box from the failed switch, which means that the save after Cadd
    // reported nothing.
    QCOMPARE(m_boxes.boxes.size(), 1);
    QCOMPARE(section(file(), "眼科Check"), u("23401C=0;23001C=1;23305C=2;40001C=3"));
    QCOMPARE(section(file(), "內科Check"), u("18001C=0"));
    QCOMPARE(section(file(), "TALYgauge"), u("科別=眼科"));
}

// Two windows of one program folder take turns; each command starts from what the other left
// in the file, the in-place edit too, so every change of both stays.
void tst_Commands::twoWindowsKeepEachOthersEdits() {
    start(settingsText(kSettings));
    // Loads the same file as the first window, so from here on both hold their own copy of the
    // rows.
    TFindex other(m_folder);
    const auto clickIn = [](TFindex& w, const char* button) { control<QPushButton>(w, button)->click(); };

    InputBox::setAnswers({u("40001C")});
    clickIn(other, "Cadd");
    // The first window still shows three rows when this edit starts. The result also contains
    // 40001C, which only the other window had added, so the save took in the file's current rows
    // before applying the edit.
    editInPlace(1, u("23002c"), Qt::Key_Return);
    QCOMPARE(shown(), rows({"23401C|細隙燈|0|00.00%", "23002C|角膜|0|00.00%", "23305C|眼壓|0|00.00%",
                            "40001C||0|00.00%"}));
    // The other window deletes 23401C without having been told about 23002C, and the final
    // comparison shows that the renamed code survives this.
    control<QTableView>(other, "Clist")->selectRow(0);
    clickIn(other, "Cdel");
    InputBox::setAnswers({u("50001C")});
    click("Cadd");
    // Four rows less 23401C plus 50001C leaves four. The numbers follow: 23002C moves from 1 to 0,
    // 23305C from 2 to 1, 40001C from 3 to 2, and 50001C becomes 3.
    const QStringList both =
        rows({"23002C|角膜|0|00.00%", "23305C|眼壓|0|00.00%", "40001C||0|00.00%", "50001C||0|00.00%"});
    QCOMPARE(shown(), both);
    QCOMPARE(section(file(), "眼科Check"), u("23002C=0;23305C=1;40001C=2;50001C=3"));
    QCOMPARE(section(file(), "眼科TALYMark"), u("0=角膜;1=眼壓;2=;3="));
    QCOMPARE(indexText(m_w->session().index), u("23002C:0;23305C:1;40001C:2;50001C:3"));

    // The option boxes: each click shows the other box as the other window left it.
    control<QCheckBox>(other, "CunuseDT05")->click();
    // Had this click written the first window's own older value for unuseDT05, the other window's
    // 1 would be lost. Instead that value is kept in the file, and the box that was not clicked
    // becomes checked.
    control<QCheckBox>(*m_w, "CnoC1")->click();
    QVERIFY(control<QCheckBox>(*m_w, "CunuseDT05")->isChecked());
    QCOMPARE(section(file(), "CheckItem"), u("unuseDT05=1;noC1=1"));
    QVERIFY(m_boxes.boxes.isEmpty());
}

// Creates the application object that widgets need and runs the test slots. The moc include after
// it is required because the Q_OBJECT class is defined in a source file rather than in a header.
QTEST_MAIN(tst_Commands)
#include "tst_commands.moc"
