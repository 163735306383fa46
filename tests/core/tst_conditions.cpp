/*
 * Exercises SplitRowList, Conditions and CodeIndex against a real settings file in a temporary
 * folder. LoadConditions turns the row lists of a department's Check section and the notes of its
 * TALYMark section into table rows and an index from code to rows; SaveConditions writes the table
 * back and rebuilds both. Each table-driven test pairs a _data slot, which adds the cases, with
 * the slot of the same name that fetches them. The helpers flatten a table or index into one line
 * of text, so that a single comparison covers content and order.
 */
#include "core/conditions.h"
#include "core/errors.h"
#include "core/indicatortable.h"
#include "core/settings.h"
#include "tests/support/testutil.h"

#include <QTemporaryDir>
#include <QtTest>

using namespace taly;
using taly::test::readAll;
using taly::test::writeAll;

namespace {
// A row without codes leaves an empty piece, so codes in rows 0 and 3 only read "23401C|||23401C".
// An empty table and a single row with an empty caption both give empty text.
QByteArray captions(const IndicatorTable& t) {
    QByteArrayList l;
    for (int i = 0; i < t.size(); ++i)
        l.append(t.caption(i));
    return l.join('|');
}
QByteArray notes(const IndicatorTable& t) {
    QByteArrayList l;
    for (int i = 0; i < t.size(); ++i)
        l.append(t.note(i));
    return l.join('|');
}
// "KEY:r,r;KEY2:..." of the index, in its order.
QByteArray indexText(const CodeIndex& idx) {
    QByteArrayList l;
    for (int i = 0; i < idx.size(); ++i) {
        QByteArrayList rows;
        for (int r : idx.group(i).rows)
            rows.append(QByteArray::number(r));
        l.append(idx.key(i) + ':' + rows.join(','));
    }
    return l.join(';');
}
} // namespace

class tst_Conditions : public QObject {
    Q_OBJECT
    QTemporaryDir m_dir;
    QString ini() const { return m_dir.filePath(QStringLiteral("TALY.ini")); }

  private Q_SLOTS:
    // Qt Test runs this before each test function and each data row, so no case sees the file of
    // the one before it.
    void init() { QFile::remove(ini()); }

    void splitRowList_data();
    void splitRowList();
    void load_data();
    void load();
    void save_data();
    void save();
    void thousandRows();
    void groupLabelsKeepRising();
    void failedSaveKeepsIndexAndCounts();
    void lookupIgnoresCase();
};

void tst_Conditions::splitRowList_data() {
    QTest::addColumn<QByteArray>("text");
    QTest::addColumn<QList<int>>("rows");
    QTest::newRow("two") << QByteArray("0,3") << QList<int>{0, 3};
    // The first occurrence keeps its place: 3,1,3 gives 3,1, unsorted.
    QTest::newRow("repeat dropped") << QByteArray("3,1,3") << QList<int>{3, 1};
    QTest::newRow("leading blank ok") << QByteArray("2, 1") << QList<int>{2, 1};
    // A blank after the digits spoils only its own piece: "2 " is dropped and 1 still counts.
    QTest::newRow("trailing blank invalid") << QByteArray("2 ,1") << QList<int>{1};
    QTest::newRow("minus one") << QByteArray("-1") << QList<int>{};
    QTest::newRow("empty") << QByteArray("") << QList<int>{};
    QTest::newRow("text") << QByteArray("abc") << QList<int>{};
    QTest::newRow("0,0,2,0") << QByteArray("0,0,2,0") << QList<int>{0, 2};
    // $, x and 0x all introduce hexadecimal, so $A is 10 and x1F is 31; a plus sign is accepted
    // too.
    QTest::newRow("hex forms") << QByteArray("$A,x1F,0x2,+4") << QList<int>{10, 31, 2, 4};
    // 4294967296 is 2^32 and would wrap to row 0 in 32 bits. It has to be dropped instead, leaving
    // 5.
    QTest::newRow("too big for 32 bits") << QByteArray("4294967296,5") << QList<int>{5};
    QTest::newRow("negatives dropped") << QByteArray("-5,6,,7") << QList<int>{6, 7};
}

void tst_Conditions::splitRowList() {
    QFETCH(QByteArray, text);
    QFETCH(QList<int>, rows);
    // The 99 is there to be discarded: the comparison fails if SplitRowList appends to what the
    // array already holds.
    tIntArray got{99};
    SplitRowList(text, got);
    QCOMPARE(QList<int>(got.begin(), got.end()), rows);
}

void tst_Conditions::load_data() {
    QTest::addColumn<QByteArray>("file");
    QTest::addColumn<QByteArray>("captions");
    QTest::addColumn<QByteArray>("notes");
    QTest::addColumn<QByteArray>("index");
    // The note for row 9 shows up in no expected result: the rows named in the Check section
    // decide how long the table gets, not the notes.
    const QByteArray marks = "[DTALYMark]\r\n0=n0\r\n1=n1\r\n2=n2\r\n3=n3\r\n9=n9\r\n";
    QTest::newRow("two codes one row")
        << "[DCheck]\r\n23401C=0\r\n23402C=0\r\n" + marks << QByteArray("23401C,23402C") << QByteArray("n0")
        << QByteArray("23401C:0;23402C:0");
    // Row 3 makes the table four rows long. Rows 1 and 2 have no code, yet they still receive
    // their notes.
    QTest::newRow("gap rows appended")
        << "[DCheck]\r\n23401C=0,3\r\n" + marks << QByteArray("23401C|||23401C") << QByteArray("n0|n1|n2|n3")
        << QByteArray("23401C:0,3");
    QTest::newRow("no check section") << marks << QByteArray() << QByteArray() << QByteArray();
    // A key whose value yields no row stays in the index with an empty list, but adds nothing to
    // the table.
    QTest::newRow("value without rows")
        << "[DCheck]\r\nabc=abc\r\nempty=\r\nx=0\r\n" + marks << QByteArray("x") << QByteArray("n0")
        << QByteArray("ABC:;EMPTY:;X:0");
    QTest::newRow("lower-case key shown as stored, indexed upper")
        << "[dcheck]\r\n23401c=1\r\n" + marks << QByteArray("|23401c") << QByteArray("n0|n1")
        << QByteArray("23401C:1");
    // 100000 fits an int but is still refused as a row, so A keeps only row 0. 99999999999 does
    // not fit 32 bits, which leaves B without rows.
    QTest::newRow("huge row index dropped") << "[DCheck]\r\nA=0,100000\r\nB=99999999999\r\n" + marks
                                            << QByteArray("A") << QByteArray("n0") << QByteArray("A:0;B:");
}

void tst_Conditions::load() {
    QFETCH(QByteArray, file);
    QFETCH(QByteArray, captions);
    QFETCH(QByteArray, notes);
    QFETCH(QByteArray, index);
    QVERIFY(writeAll(ini(), file));
    IndicatorTable t;
    CodeIndex idx;
    Conditions c(t, idx);
    // A leftover row with its own count and percent: loading must clear it, even when the file has
    // no Check section.
    t.append({"old", "old", "5", "1%"});
    c.LoadConditions(ini(), "D");
    // The :: is needed because the fetched variable of the same name hides the helper function.
    QCOMPARE(::captions(t), captions);
    QCOMPARE(::notes(t), notes);
    QCOMPARE(indexText(idx), index);
    for (int i = 0; i < t.size(); ++i) {
        QCOMPARE(t.count(i), QByteArray("0"));
        QCOMPARE(t.percent(i), QByteArray("0%"));
    }
}

void tst_Conditions::save_data() {
    QTest::addColumn<QByteArrayList>("rowCaptions");
    QTest::addColumn<QByteArray>("file");
    QTest::addColumn<QByteArray>("captions");
    // Row 1 goes in as "23402C,23401C" and comes out as "23401C,23402C": captions are rebuilt in
    // the file's key order, and row 0 had already put 23401C first.
    QTest::newRow("shared code")
        << QByteArrayList{"23401C", "23402C,23401C"}
        << QByteArray("[DCheck]\r\n23401C=0,1\r\n23402C=1\r\n[DTALYMark]\r\n0=n0\r\n1=n1\r\n")
        << QByteArray("23401C|23401C,23402C");
    QTest::newRow("blanks and empty piece")
        << QByteArrayList{" 23401C , \t, 23402C "}
        << QByteArray("[DCheck]\r\n23401C=0\r\n23402C=0\r\n[DTALYMark]\r\n0=n0\r\n")
        << QByteArray("23401C,23402C");
    // The file records the repeat as A=1,1, while the rebuilt caption names A once, because
    // repeated rows are dropped on reading.
    QTest::newRow("code twice in a row")
        << QByteArrayList{"X", "A,B,A"}
        << QByteArray("[DCheck]\r\nX=0\r\nA=1,1\r\nB=1\r\n[DTALYMark]\r\n0=n0\r\n1=n1\r\n")
        << QByteArray("X|A,B");
    // The spelling met first becomes the key, so both rows read "abc" after the save.
    QTest::newRow("case variants are one key")
        << QByteArrayList{"abc", "ABC"}
        << QByteArray("[DCheck]\r\nabc=0,1\r\n[DTALYMark]\r\n0=n0\r\n1=n1\r\n") << QByteArray("abc|abc");
    // Row 0 has no code, so its note is the first thing written and TALYMark comes ahead of Check.
    // The section order follows the first write into each.
    QTest::newRow("row without codes keeps its note")
        << QByteArrayList{",", "Z"} << QByteArray("[DTALYMark]\r\n0=n0\r\n1=n1\r\n[DCheck]\r\nZ=1\r\n")
        << QByteArray("|Z");
    QTest::newRow("no rows") << QByteArrayList{} << QByteArray("[Other]\r\nk=v\r\n") << QByteArray();
}

void tst_Conditions::save() {
    QFETCH(QByteArrayList, rowCaptions);
    QFETCH(QByteArray, file);
    QFETCH(QByteArray, captions);
    // Both sections exist beforehand and move to the end when rewritten.
    QVERIFY(writeAll(ini(), "[DCheck]\r\nOLD=0\r\n[DTALYMark]\r\n0=old\r\n[Other]\r\nk=v\r\n"));
    IndicatorTable t;
    CodeIndex idx;
    Conditions c(t, idx);
    // The count 7 and percent 9% differ from the reset values, so the checks below can tell that a
    // save resets them.
    for (int i = 0; i < rowCaptions.size(); ++i)
        t.append({rowCaptions[i], "n" + QByteArray::number(i), "7", "9%"});
    c.SaveConditions(ini(), "D");
    // For "no rows" both old sections vanish and the case already lists the whole file. The other
    // cases give only the two new sections, so the untouched [Other] is put in front.
    const QByteArray expectedFile =
        rowCaptions.isEmpty() || file.startsWith("[Other]") ? file : "[Other]\r\nk=v\r\n" + file;
    QCOMPARE(readAll(ini()), expectedFile);
    QCOMPARE(::captions(t), captions);
    for (int i = 0; i < t.size(); ++i) {
        QCOMPARE(t.count(i), QByteArray("0"));
        // A save resets the percent to "00.00%", whereas a load gives "0%".
        QCOMPARE(t.percent(i), QByteArray("00.00%"));
        QCOMPARE(t.note(i), "n" + QByteArray::number(i));
    }
    // The index is what a fresh load of the file gives.
    IndicatorTable t2;
    CodeIndex idx2;
    Conditions(t2, idx2).LoadConditions(ini(), "D");
    QCOMPARE(indexText(idx), indexText(idx2));
}

// Rows 998 and 999 share the code LAST, so its value must list both. The notes are empty, yet each
// row still gets its key, hence 1000 keys ending in 999.
void tst_Conditions::thousandRows() {
    IndicatorTable t;
    CodeIndex idx;
    Conditions c(t, idx);
    for (int i = 0; i < 1000; ++i)
        t.append({i >= 998 ? QByteArray("LAST") : "C" + QByteArray::number(i), "", "0", "0%"});
    c.SaveConditions(ini(), "D");
    const IniFile f(ini());
    QCOMPARE(f.readString("DCheck", "LAST", ""), QByteArray("998,999"));
    QCOMPARE(f.readSection("DTALYMark").size(), 1000);
    QCOMPARE(f.readSection("DTALYMark").last(), QByteArray("999"));
}

// Loading two codes uses up test0 and test1. The save rebuilds the index and goes on with test2,
// so the numbering does not restart with a rebuild.
void tst_Conditions::groupLabelsKeepRising() {
    QVERIFY(writeAll(ini(), "[DCheck]\r\nA=0\r\nB=1\r\n"));
    IndicatorTable t;
    CodeIndex idx;
    Conditions c(t, idx);
    c.LoadConditions(ini(), "D");
    QCOMPARE(idx.group(0).name, QByteArray("test0"));
    QCOMPARE(idx.group(1).name, QByteArray("test1"));
    c.SaveConditions(ini(), "D");
    QCOMPARE(idx.group(0).name, QByteArray("test2"));
    QCOMPARE(TgroupNo().name, QByteArray("unknown"));
}

void tst_Conditions::failedSaveKeepsIndexAndCounts() {
    QVERIFY(writeAll(ini(), "[DCheck]\r\nA=0\r\nB=1\r\n"));
    IndicatorTable t;
    CodeIndex idx;
    Conditions c(t, idx);
    c.LoadConditions(ini(), "D");
    t.setCount(0, "5");
    // Makes table and index disagree on purpose: an index rebuilt by the failing save would lose
    // B, and the check below would notice.
    t.removeAt(1);
    QFile::setPermissions(ini(), QFileDevice::ReadOwner);
    QVERIFY_THROWS_EXCEPTION(Error, c.SaveConditions(ini(), "D"));
    QFile::setPermissions(ini(), QFileDevice::ReadOwner | QFileDevice::WriteOwner);
    QCOMPARE(indexText(idx), QByteArray("A:0;B:1")); // the build before; row 1 is gone from the table
    // A successful save would have put this back to "0".
    QCOMPARE(t.count(0), QByteArray("5"));
    QCOMPARE(t.caption(0), QByteArray("A"));
}

void tst_Conditions::lookupIgnoresCase() {
    CodeIndex idx;
    auto g = std::make_unique<TgroupNo>();
    g->rows = {2};
    idx.append("23401C", std::move(g));
    idx.append("23401C", std::make_unique<TgroupNo>()); // a later duplicate is never found
    QVERIFY(idx.find("23401c"));
    QCOMPARE(idx.find("23401c")->rows, tIntArray{2});
    QVERIFY(!idx.find("23401"));
    // The lookup folds case but neither trims nor matches prefixes, so a caller has to pass the
    // code without blanks.
    QVERIFY(!idx.find(" 23401C"));
}

QTEST_GUILESS_MAIN(tst_Conditions)
#include "tst_conditions.moc"
