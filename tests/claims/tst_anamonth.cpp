/*
 * Checks how a month record adds up cases: a test fills a case's numbered fields, alters the ones
 * it is about, runs the case through tally and reads the sums in the record, its doctor slots and
 * its pharmacist slots. A small helper keeps the record together with the collected d3 values and
 * a host that records message boxes, so a run is judged by its error text, its sums and its boxes.
 * The helper prepares the record before the first tally. The last test leaves tally out and drives
 * finish with day arrays set by hand.
 */
#include "claims/anamonth.h"
#include "core/errors.h"
#include "tests/support/recordinghost.h"
#include "tests/support/testutil.h"

#include <QtTest>

#include <numeric>

using namespace taly;
using namespace taly::test;

namespace {

// A counted case whose numeric fields all convert: day 15 of 114, born 080, fee column 1.
CaseFields typical(const QByteArray& type = "01") {
    CaseFields d;
    // Fields are numbered from 1 but stored from 0, so set(36, ...) writes d[35].
    auto set = [&](int n, const char* v) { d[static_cast<size_t>(n - 1)] = v; };
    d[0] = type;
    set(3, "X000000001");
    set(9, "1140315");
    set(10, "1140316");
    set(11, "0800101");
    set(27, "100");
    set(30, "D000000001");
    set(31, "P000000001");
    set(32, "7");
    set(33, "50");
    set(35, "00109C");
    set(36, "200");
    set(37, "05203C");
    set(38, "30");
    set(39, "120");
    set(40, "20");
    set(41, "10");
    return d;
}

// Takes the same 1-based number as typical's set, and returns a reference so that a test can
// overwrite one field of a finished case.
QByteArray& at(CaseFields& d, int n) {
    return d[static_cast<size_t>(n - 1)];
}

// Adding up all 31 days shows a case counted under a wrong day, which a look at the expected day
// alone would miss.
int sum(const std::array<std::int32_t, 31>& a) {
    return std::accumulate(a.begin(), a.end(), 0);
}

// Assigning a fresh Tally() starts over with an empty, prepared record, as caseTypes does between
// two case types.
struct Tally {
    tanaMonth record;
    RecordingHost host;
    QList<QByteArray> d3;
    Tally() { record.prepare(); }
    // The error text, empty when the tally went through.
    QByteArray run(const CaseFields& d) {
        // The error becomes a return value and the record stays as the failed tally left it, so a
        // test can still read the sums made before the throw.
        try {
            record.tally(d, d3, host);
        } catch (const Error& e) {
            return e.message();
        }
        return {};
    }
};

} // namespace

// A slot with a _data twin runs once for each row. Every test function builds its own record, so
// no sums carry over from one row or test to the next.
class tst_AnaMonth : public QObject {
    Q_OBJECT
  private Q_SLOTS:
    void prepareResetsOnlyTheReadsFields();
    void typicalCaseLandsEverywhere();
    void caseTypes();
    void dayAndAge_data();
    void dayAndAge();
    void feeColumn_data();
    void feeColumn();
    void doctorSlots();
    void pharmacistSlots();
    void dispensingFee_data();
    void dispensingFee();
    void conversionStopsAtItsStep_data();
    void conversionStopsAtItsStep();
    void finishCountsDistinctD3AndTotals();
};

void tst_AnaMonth::prepareResetsOnlyTheReadsFields() {
    Tally t;
    QVERIFY(t.run(typical()).isEmpty());
    // These values are put in by hand so that a prepare which skipped one of them would be
    // noticed.
    t.record.excludedCases = 4;
    t.record.t[2] = "11403";
    t.record.doctors[0].name = "x";
    t.record.prepare();
    QCOMPARE(t.record.excludedCases, 0);
    QVERIFY(t.record.t[2].isEmpty());
    QCOMPARE(t.record.doctors[0].name, b5("不明醫師"));
    QCOMPARE(t.record.doctors[0].id, QByteArray("noneDoctor"));
    // The tallies and slots stay for the whole run.
    QCOMPARE(t.record.d27Sum, 100);
    // The doctor of the tallied case sits in slot 1, because slot 0 is the catch-all whose name
    // and ID prepare has just restored.
    QCOMPARE(t.record.doctors[1].id, QByteArray("D000000001"));
    QCOMPARE(t.record.pharmacists[0].d38Sum, 30);
}

void tst_AnaMonth::typicalCaseLandsEverywhere() {
    Tally t;
    QVERIFY(t.run(typical()).isEmpty());
    // The second run has to find the slots the first one took, so each sum below is twice its
    // field: d36 gives 2 * 200 = 400 and d32 gives 2 * 7 = 14.
    QVERIFY(t.run(typical()).isEmpty());
    const tanaMonth& r = t.record;
    const tDrData& dr = r.doctors[1];
    QCOMPARE(dr.cases, 2);
    QCOMPARE(dr.d36Sum, 400);
    QCOMPARE(dr.d27Sum, 200);
    QCOMPARE(dr.d27Sum01, 200);
    QCOMPARE(dr.cases01, 2);
    QCOMPARE(dr.d32Sum, 14);
    QCOMPARE(dr.d33Sum, 100);
    QCOMPARE(dr.d39Sum, 240);
    QCOMPARE(dr.d41Sum, 20);
    // Day 15, the last two digits of d9, is index 14.
    QCOMPARE(dr.casesByDay[14], 2);
    QCOMPARE(dr.olderCases[0], 2); // 114 - 080 = 34 years
    QCOMPARE(dr.olderD36[0], 400);
    // Code 00109C belongs to fee column 1, hence index 0, and counts as a hit in the A and B
    // tables.
    QCOMPARE(dr.tableABHits[0], 2);
    QCOMPARE(r.doctors[0].cases, 0);
    QCOMPARE(r.d27Sum, 200);
    QCOMPARE(r.d32Sum, 14);
    QCOMPARE(r.d33Sum, 100);
    QCOMPARE(r.d39Sum, 240);
    QCOMPARE(r.casesByDay[14], 2);
    QCOMPARE(r.d40ByDay[14], 40);
    QCOMPARE(r.d41ByDay[14], 20);
    // Pharmacists fill up from slot 0; they have no catch-all slot in front as the doctors do.
    const tPrData& pr = r.pharmacists[0];
    QCOMPARE(pr.id, QByteArray("P000000001"));
    QCOMPARE(pr.d38Sum, 60);
    QCOMPARE(pr.group1Cases[14], 2);
    QCOMPARE(pr.group1D38[14], 60);
    // Repeated values are collected as they come; it is finish that counts the distinct ones.
    QCOMPARE(t.d3, (QList<QByteArray>{"X000000001", "X000000001"}));
    QVERIFY(t.host.boxes.isEmpty());
}

void tst_AnaMonth::caseTypes() {
    // 08: d36 counts as 0 whatever it holds, the day comes from d10, and d3 is not collected.
    Tally t;
    CaseFields d = typical("08");
    // Text that cannot convert shows that the field is not even read as a number for this type.
    at(d, 36) = "not a number";
    QVERIFY(t.run(d).isEmpty());
    QCOMPARE(t.record.doctors[1].d36Sum, 0);
    // d10 is 1140316, so the case falls on day 16, index 15. Had d9 been used, index 14 would have
    // grown.
    QCOMPARE(t.record.casesByDay[15], 1);
    QVERIFY(t.d3.isEmpty());

    // C1: d39 is d40 + d41 whatever it holds.
    t = Tally();
    CaseFields c1 = typical("C1");
    // The field is left empty, so the expected 120 can only come from 100 + 20.
    at(c1, 39) = "";
    at(c1, 40) = "100";
    at(c1, 41) = "20";
    QVERIFY(t.run(c1).isEmpty());
    QCOMPARE(t.record.d39Sum, 120);
    QCOMPARE(t.record.doctors[1].d39Sum, 120);
    QCOMPARE(t.record.doctors[1].casesC1, 1);
    QCOMPARE(t.record.doctors[1].cases01, 0);

    // The types are compared exactly: c1 is no C1.
    CaseFields lower = typical("c1");
    // The same empty d39 that C1 accepts has to fail here, which proves that the lower-case type
    // went the ordinary way.
    at(lower, 39) = "";
    QCOMPARE(t.run(lower), QByteArray("'' is not a valid integer value"));
}

void tst_AnaMonth::dayAndAge_data() {
    QTest::addColumn<QByteArray>("d9");
    QTest::addColumn<QByteArray>("d11");
    QTest::addColumn<int>("day");    // 0: no day array grows
    QTest::addColumn<bool>("older"); // year difference above 3
    // The first two rows stand on either side of the age limit: 114 - 110 = 4 counts as older, 114
    // - 111 = 3 does not.
    QTest::newRow("day 15, 4 years") << QByteArray("1140315") << QByteArray("1100101") << 15 << true;
    QTest::newRow("3 years is younger") << QByteArray("1140301") << QByteArray("1110101") << 1 << false;
    QTest::newRow("day 31") << QByteArray("1140331") << QByteArray("1140101") << 31 << false;
    // Days 00 and 32 lie just outside the arrays. They are no error: the case is tallied without a
    // day.
    QTest::newRow("day 00") << QByteArray("1140300") << QByteArray("0800101") << 0 << true;
    QTest::newRow("day 32") << QByteArray("1140332") << QByteArray("0800101") << 0 << true;
    QTest::newRow("short d9 is all day") << QByteArray("7") << QByteArray("0") << 7 << true;
}

void tst_AnaMonth::dayAndAge() {
    QFETCH(QByteArray, d9);
    QFETCH(QByteArray, d11);
    QFETCH(int, day);
    QFETCH(bool, older);
    Tally t;
    CaseFields d = typical();
    at(d, 9) = d9;
    at(d, 11) = d11;
    QVERIFY(t.run(d).isEmpty());
    const tanaMonth& r = t.record;
    QCOMPARE(sum(r.casesByDay), day ? 1 : 0);
    QCOMPARE(sum(r.doctors[1].casesByDay), day ? 1 : 0);
    // The typical case carries a group 1 dispensing code, so this array follows the day as the
    // others do.
    QCOMPARE(sum(r.pharmacists[0].group1Cases), day ? 1 : 0);
    if (day) {
        QCOMPARE(r.casesByDay[static_cast<size_t>(day - 1)], 1);
        QCOMPARE(r.d40ByDay[static_cast<size_t>(day - 1)], 20);
    }
    // The other tallies are made all the same.
    QCOMPARE(r.doctors[1].cases, 1);
    QCOMPARE(r.d27Sum, 100);
    QCOMPARE(r.pharmacists[0].d38Sum, 30);
    // The typical fee code is in column 1, so index 0 tells the age group of the case.
    QCOMPARE(r.doctors[1].olderCases[0], older ? 1 : 0);
    QCOMPARE(r.doctors[1].youngerCases[0], older ? 0 : 1);
}

void tst_AnaMonth::feeColumn_data() {
    QTest::addColumn<QByteArray>("code");
    QTest::addColumn<int>("column"); // 0: none
    QTest::addColumn<bool>("abHit");
    QTest::addColumn<bool>("efHit");
    QTest::newRow("C column 1") << QByteArray("00139C") << 1 << false << false;
    // Fee codes match whatever their letter case, unlike the case types, which are compared
    // exactly.
    QTest::newRow("A column 2, lower case") << QByteArray("00223c") << 2 << true << false;
    QTest::newRow("E column 3") << QByteArray("00160C") << 3 << false << true;
    // A code from table C gets a column but raises neither hit count, so both flags are false
    // although the column is 3.
    QTest::newRow("C column 3") << QByteArray("00141C") << 3 << false << false;
    QTest::newRow("B column 6") << QByteArray("00118C") << 6 << true << false;
    QTest::newRow("F column 1") << QByteArray("00159C") << 1 << false << true;
    // The leading blank is kept in the comparison, so a code that would otherwise be in column 1
    // finds none.
    QTest::newRow("not trimmed") << QByteArray(" 00109C") << 0 << false << false;
    QTest::newRow("in no table") << QByteArray("01234C") << 0 << false << false;
    QTest::newRow("empty") << QByteArray() << 0 << false << false;
}

void tst_AnaMonth::feeColumn() {
    QFETCH(QByteArray, code);
    QFETCH(int, column);
    QFETCH(bool, abHit);
    QFETCH(bool, efHit);
    Tally t;
    CaseFields d = typical();
    at(d, 35) = code;
    QVERIFY(t.run(d).isEmpty());
    const tDrData& dr = t.record.doctors[1];
    // All six columns are checked, so a code counted in a second column would fail too. With
    // column 0 every comparison expects 0.
    for (int c = 1; c <= 6; ++c) {
        const auto i = static_cast<size_t>(c - 1);
        QCOMPARE(dr.olderCases[i], c == column ? 1 : 0);
        QCOMPARE(dr.olderD36[i], c == column ? 200 : 0);
        QCOMPARE(dr.tableABHits[i], c == column && abHit ? 1 : 0);
        QCOMPARE(dr.tableEFHits[i], c == column && efHit ? 1 : 0);
    }
    // A code without a column still counts as a case of the doctor.
    QCOMPARE(dr.cases, 1);
}

void tst_AnaMonth::doctorSlots() {
    Tally t;
    // Eleven IDs for nine named slots: D1 to D9 take slots 1 to 9, and D10 and D11 are left over,
    // which makes the 2 cases in slot 0.
    for (int i = 1; i <= 11; ++i) {
        CaseFields d = typical();
        at(d, 30) = "D" + QByteArray::number(i);
        QVERIFY(t.run(d).isEmpty());
    }
    for (int s = 1; s <= 9; ++s) {
        QCOMPARE(t.record.doctors[static_cast<size_t>(s)].id, "D" + QByteArray::number(s));
        QCOMPARE(t.record.doctors[static_cast<size_t>(s)].cases, 1);
    }
    // The tenth and later IDs go to the catch-all slot, which keeps its own ID.
    QCOMPARE(t.record.doctors[0].cases, 2);
    QCOMPARE(t.record.doctors[0].id, QByteArray("noneDoctor"));

    // A known ID finds its slot again; an empty d30 matches the first empty slot.
    Tally e;
    CaseFields none = typical();
    at(none, 30) = "";
    // This case is counted in slot 1, whose ID stays empty. The named doctor then finds that slot
    // still free and takes it with the count of 1 kept, so the third case, again without an ID,
    // moves on to slot 2.
    QVERIFY(e.run(none).isEmpty());
    QVERIFY(e.run(typical()).isEmpty());
    QVERIFY(e.run(none).isEmpty());
    QCOMPARE(e.record.doctors[1].id, QByteArray("D000000001"));
    QCOMPARE(e.record.doctors[1].cases, 2); // the first empty-ID case and the named one
    QCOMPARE(e.record.doctors[2].cases, 1);
}

void tst_AnaMonth::pharmacistSlots() {
    Tally t;
    // One ID more than the six slots. The seventh pharmacist gets no slot, and the sums of the
    // first six must stay at 30.
    for (int i = 1; i <= 7; ++i) {
        CaseFields d = typical();
        at(d, 31) = "P" + QByteArray::number(i);
        at(d, 37) = "99999X"; // still tested against the groups when no slot is left
        QVERIFY(t.run(d).isEmpty());
    }
    for (int s = 0; s < 6; ++s) {
        QCOMPARE(t.record.pharmacists[static_cast<size_t>(s)].id, "P" + QByteArray::number(s + 1));
        QCOMPARE(t.record.pharmacists[static_cast<size_t>(s)].d38Sum, 30);
    }
    // One box for each unknown code, the case without a slot included.
    QCOMPARE(t.host.boxes.size(), 7);

    // An empty d31 is "Nopharmacist"; a slot whose ID is only control bytes counts as free and is
    // taken over with its tallies cleared.
    Tally n;
    CaseFields d = typical();
    at(d, 31) = "";
    QVERIFY(n.run(d).isEmpty());
    QCOMPARE(n.record.pharmacists[0].id, QByteArray("Nopharmacist"));
    n.record.pharmacists[1].id = "\t";
    // Leftovers of the slot's former use: if taking it over did not clear them, the sum below
    // would be 99 + 30 = 129.
    n.record.pharmacists[1].d38Sum = 99;
    n.record.pharmacists[1].spare[3] = 5;
    CaseFields other = typical();
    at(other, 31) = "P2";
    QVERIFY(n.run(other).isEmpty());
    QCOMPARE(n.record.pharmacists[1].id, QByteArray("P2"));
    QCOMPARE(n.record.pharmacists[1].d38Sum, 30);
    QCOMPARE(n.record.pharmacists[1].spare[3], 0);
}

void tst_AnaMonth::dispensingFee_data() {
    QTest::addColumn<QByteArray>("code");
    QTest::addColumn<int>("group"); // 0: none, -1: the empty count
    QTest::addColumn<bool>("box");
    QTest::newRow("group 1") << QByteArray("05211C") << 1 << false;
    QTest::newRow("group 2, lower case") << QByteArray("05234d") << 2 << false;
    QTest::newRow("group 3") << QByteArray("05225D") << 3 << false;
    // A case without a code is counted apart and opens no box; a code that is present but in no
    // group does open one.
    QTest::newRow("empty") << QByteArray() << -1 << false;
    QTest::newRow("unknown") << QByteArray("99999X") << 0 << true;
    QTest::newRow("blank is no code") << QByteArray(" ") << 0 << true;
}

void tst_AnaMonth::dispensingFee() {
    QFETCH(QByteArray, code);
    QFETCH(int, group);
    QFETCH(bool, box);
    Tally t;
    CaseFields d = typical();
    at(d, 37) = code;
    QVERIFY(t.run(d).isEmpty());
    const tPrData& p = t.record.pharmacists[0];
    // All three groups are compared, so a code that landed in two of them would fail. Index 14 is
    // day 15 of the typical case.
    QCOMPARE(p.group1Cases[14], group == 1 ? 1 : 0);
    QCOMPARE(p.group1D38[14], group == 1 ? 30 : 0);
    QCOMPARE(p.group2Cases[14], group == 2 ? 1 : 0);
    QCOMPARE(p.group2D38[14], group == 2 ? 30 : 0);
    QCOMPARE(p.group3Cases[14], group == 3 ? 1 : 0);
    QCOMPARE(p.group3D38[14], group == 3 ? 30 : 0);
    QCOMPARE(t.record.emptyFeeCount, group == -1 ? 1 : 0);
    QCOMPARE(t.host.boxes.size(), box ? 1 : 0);
    if (box) {
        QCOMPARE(t.host.boxes[0].kind, RecordingHost::Kind::Plain);
        QCOMPARE(t.host.boxes[0].text, b5("藥費錯誤"));
    }
    QCOMPARE(p.d38Sum, 30); // the pharmacist's sum is made whatever the code
}

// A field that does not convert stops the tally at the step that first needs it; what earlier
// steps added stays.
void tst_AnaMonth::conversionStopsAtItsStep_data() {
    QTest::addColumn<int>("field");
    QTest::addColumn<QByteArray>("value");
    QTest::addColumn<QByteArray>("error");
    QTest::addColumn<int>("stage"); // how far the case got, see below
    // stage 0: no sum added; 1: the doctor's d36 (and what follows it in that step); 2: the
    // doctor's cases and the record's d27; 3: the record's day arrays too, all but the pharmacist.
    QTest::newRow("day") << 9 << QByteArray("11403xx") << QByteArray("'xx' is not a valid integer value")
                         << 0;
    QTest::newRow("birth year") << 11 << QByteArray() << QByteArray("'' is not a valid integer value") << 0;
    QTest::newRow("d36") << 36 << QByteArray("1.5") << QByteArray("'1.5' is not a valid integer value") << 0;
    // d33 is converted after the doctor's d36 has been added but before the case is counted, so a
    // doctor can show 200 with no case.
    QTest::newRow("d33") << 33 << QByteArray("abc") << QByteArray("'abc' is not a valid integer value") << 1;
    QTest::newRow("d39") << 39 << QByteArray("") << QByteArray("'' is not a valid integer value") << 2;
    // d41 and d40 are both converted before any day array grows, so a bad value in either leaves
    // the day counts at 0.
    QTest::newRow("d41") << 41 << QByteArray("x") << QByteArray("'x' is not a valid integer value") << 2;
    QTest::newRow("d40") << 40 << QByteArray("y") << QByteArray("'y' is not a valid integer value") << 2;
    // d38 is needed by the pharmacist step alone, which comes last, so everything before it has
    // been added.
    QTest::newRow("d38") << 38 << QByteArray("z") << QByteArray("'z' is not a valid integer value") << 3;
}

void tst_AnaMonth::conversionStopsAtItsStep() {
    QFETCH(int, field);
    QFETCH(QByteArray, value);
    QFETCH(QByteArray, error);
    QFETCH(int, stage);
    Tally t;
    CaseFields d = typical();
    at(d, field) = value;
    QCOMPARE(t.run(d), error);
    const tanaMonth& r = t.record;
    // The stages build on each other: stage 2, for instance, expects the doctor's 200 as well as
    // the case and the record's 100, but no day count.
    QCOMPARE(r.doctors[1].d36Sum, stage >= 1 ? 200 : 0);
    QCOMPARE(r.doctors[1].cases, stage >= 2 ? 1 : 0);
    QCOMPARE(r.d27Sum, stage >= 2 ? 100 : 0);
    QCOMPARE(r.casesByDay[14], stage >= 3 ? 1 : 0);
    // No row reaches the pharmacist's sum, not even the one that fails at d38 itself.
    QCOMPARE(r.pharmacists[0].d38Sum, 0);
    QVERIFY(t.host.boxes.isEmpty());
}

void tst_AnaMonth::finishCountsDistinctD3AndTotals() {
    tanaMonth r;
    // Neither sorted nor free of repeats, and with two spellings that differ in letter case alone.
    QList<QByteArray> d3{"B456", "A123", "a123", "A123"};
    // The first and the last day are filled, so a total that missed either end of the 31 days
    // would not reach 2 + 3 = 5.
    r.casesByDay[0] = 2;
    r.casesByDay[30] = 3;
    r.d40ByDay[4] = 7;
    r.d41ByDay[5] = 9;
    r.finish(d3);
    QCOMPARE(r.distinctD3, 3); // exact values: A123, a123, B456
    QCOMPARE(r.dayCaseTotal, 5);
    QCOMPARE(r.d40DayTotal, 7);
    QCOMPARE(r.d41DayTotal, 9);

    // A further read adds its distinct count; one that collected none sets it to 0.
    QList<QByteArray> again{"A123", "A123", "C789"};
    // This read has two distinct values, and 3 + 2 = 5. A123 counts again although the first read
    // had it: values are distinct within one read, not across reads.
    r.finish(again);
    QCOMPARE(r.distinctD3, 5);
    QList<QByteArray> none;
    r.finish(none);
    QCOMPARE(r.distinctD3, 0);
    QCOMPARE(r.dayCaseTotal, 5); // recomputed, not added
}

// Boxes are recorded by the test host, so the tests run without a GUI application.
QTEST_GUILESS_MAIN(tst_AnaMonth)
#include "tst_anamonth.moc"
