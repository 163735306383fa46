/*
 * Feeds claim files, generated or written by hand, to ReadXmlClaim and checks all that a read
 * leaves behind: table cells, labels, message boxes, progress and the statistics record. A Run
 * bundles that state with the writer that makes the file. A test sets conditions and options,
 * fills the writer, calls read() and then compares cells(), labels() and the record as text. The
 * conditions have to be in place before the read, since orders are matched against them. The
 * record is kept from one read to the next within a Run, so tests take a fresh Run unless that
 * carry-over is what they check.
 */
#include "claims/anamonth.h"
#include "claims/xmlclaim.h"
#include "core/casetypes.h"
#include "core/conditions.h"
#include "core/errors.h"
#include "core/indicatortable.h"
#include "tests/support/conditionsfixture.h"
#include "tests/support/recordinghost.h"
#include "tests/support/tallytable.h"
#include "tests/support/testutil.h"
#include "tests/support/xmlclaimwriter.h"

#include <QDir>
#include <QTemporaryDir>
#include <QtTest>

#include <map>

using namespace taly;
using namespace taly::test;

namespace {

using L = Host::Label;
using Layout = XmlClaimWriter::Layout;

// Hand-written files need this first line: with a UTF-8 declaration or an empty line in its place
// the read stops at the header check, as failures_data shows.
const QByteArray kDecl = "<?xml version=\"1.0\" encoding=\"Big5\"?>\r\n";

// Every figure of the statistics record, one per line, so that two records compare as text.
QByteArray recordText(const tanaMonth& r) {
    // The text is the only way two records are compared as a whole. A figure added to tanaMonth
    // has to be added here as well, or records that differ in it still pass as equal.
    QByteArray out;
    // Wrapping the blank in a QByteArray makes + join text; two plain char pointers could not be
    // added.
    auto n = [&](const char* name, std::int32_t v) {
        out += name + QByteArray(" ") + QByteArray::number(v) + '\n';
    };
    // Generic in the array type, because the record's arrays need not share one length or element
    // type.
    auto a = [&](const char* name, const auto& arr) {
        out += name;
        for (auto v : arr)
            out += ' ' + QByteArray::number(v);
        out += '\n';
    };
    n("dayCaseTotal", r.dayCaseTotal);
    n("distinctD3", r.distinctD3);
    n("d27Sum", r.d27Sum);
    n("d32Sum", r.d32Sum);
    n("d33Sum", r.d33Sum);
    n("d39Sum", r.d39Sum);
    n("d40DayTotal", r.d40DayTotal);
    n("d41DayTotal", r.d41DayTotal);
    n("emptyFeeCount", r.emptyFeeCount);
    n("excludedCases", r.excludedCases);
    a("casesByDay", r.casesByDay);
    a("d40ByDay", r.d40ByDay);
    a("d41ByDay", r.d41ByDay);
    // Goes over the whole list with its order kept, so the same doctors in another order make the
    // texts differ.
    for (const tDrData& d : r.doctors) {
        out += "doctor " + d.name + ' ' + d.id + '\n';
        n(" d36", d.d36Sum), n(" d39", d.d39Sum), n(" d41", d.d41Sum), n(" cases", d.cases);
        n(" d27", d.d27Sum), n(" d27of01", d.d27Sum01), n(" cases01", d.cases01), n(" d32", d.d32Sum);
        n(" d33", d.d33Sum), n(" casesC1", d.casesC1);
        a(" younger", d.youngerCases), a(" youngerD36", d.youngerD36), a(" older", d.olderCases);
        a(" olderD36", d.olderD36), a(" ab", d.tableABHits), a(" ef", d.tableEFHits),
            a(" days", d.casesByDay);
    }
    for (const tPrData& p : r.pharmacists) {
        out += "pharmacist " + p.name + ' ' + p.id + '\n';
        n(" d38", p.d38Sum);
        a(" g1", p.group1D38), a(" g1n", p.group1Cases), a(" g2", p.group2D38), a(" g2n", p.group2Cases);
        a(" spare", p.spare), a(" g3", p.group3D38), a(" g3n", p.group3Cases);
    }
    for (const QByteArray& t : r.t)
        out += "t " + t + '\n';
    return out;
}

// Leaves the third member, the list of further p fields, empty; referenceClaim fills it for one
// order afterwards.
XmlOrder order(const QByteArray& p3, const QByteArray& p4) {
    return {p3, p4, {}};
}

// One claim file with the window state that a read takes and fills.
struct Run {
    // Gives each Run a folder of its own, removed together with the Run, so no test can pick up
    // another's claim file.
    QTemporaryDir dir;
    XmlClaimWriter claim;
    IndicatorTable table;
    CodeIndex index;
    CaseTypeList excluded;
    RecordingHost host;
    CountOptions options;
    // Reads add to this record instead of starting it anew; readsAccumulateInTheRecord relies on
    // that.
    tanaMonth record;
    // Starts at the reader's own chunk size; only chunkBoundaries sets another, to make values
    // straddle chunks.
    qint64 chunkSize = kXmlReadChunk;

    Run() { excluded.fill(); }

    // Each entry becomes one table row and may hold several codes parted by commas. The same code
    // may stand in more than one row, and an order with it then counts in each of them.
    void conditions(const QList<QByteArray>& rows) { fillConditions(table, index, rows); }

    QString file() const { return dir.filePath(QStringLiteral("claim.xml")); }

    // Reads the file as it stands; gives the error text that escaped, empty when none did.
    QByteArray readFile(const QString& path) {
        // Only taly::Error is turned into text. A failure that the reader reports through a
        // message box comes back as an empty string, so a test of failures has to look at the
        // boxes as well.
        try {
            ReadXmlClaim(path, record, options, excluded, index, table, host, chunkSize);
        } catch (const Error& e) {
            return e.message();
        }
        return {};
    }
    // A failed write returns a text of its own, so that a disk problem fails the comparison
    // instead of looking like a read without errors.
    QByteArray read() { return claim.write(file()) ? readFile(file()) : QByteArray("write failed"); }
    QByteArray read(const QByteArray& bytes) {
        return writeAll(file(), bytes) ? readFile(file()) : "write failed";
    }

    // "count percent" per row, rows separated by "|".
    QByteArray cells() const {
        // Holds the texts as the table stores them, so leading zeros and stale percentages show up
        // in a comparison.
        QByteArrayList l;
        for (int r = 0; r < table.size(); ++r)
            l.append(table.count(r) + ' ' + table.percent(r));
        return l.join('|');
    }
    // The three labels as UTF-8, "-" for one never set.
    QStringList labels() const {
        // The host's labelSet flag tells a label that was never set from one set to an empty text,
        // which the texts alone could not do.
        QStringList l;
        for (int i = 0; i < 3; ++i)
            l.append(host.labelSet[i] ? text::fromBig5(host.labels[i]) : QStringLiteral("-"));
        return l;
    }
};

// The claim that every layout must read alike: case types 01, C1, 08 and an excluded E1, orders
// that count, are dropped and reach two rows, a Big5 ID with a trail byte that is a capital
// letter, a dispensing-fee code of no group, and empty fields.
void referenceClaim(XmlClaimWriter& w) {
    // The first number in each pair is the t field. t37 claims 6 cases, as many as follow below,
    // and is the figure from which the excluded case is later taken off.
    w.header = {{1, "10"}, {2, "0000000000"}, {3, "11403"}, {5, b5("測試診所乙")}, {37, "6"}, {40, ""}};
    XmlCase c1 = XmlClaimWriter::typicalCase("01");
    // With type 4 skipped, two of these four orders count: 23401C and its lower-case spelling. G
    // is no counted type.
    c1.orders = {order("1", "23401C"), order("1", "23401c"), order("G", "23401C"), order("4", "53010C")};
    c1.orders[0].more = {{1, "1"}, {2, "x"}, {5, "1.0"}};
    XmlCase c2 = XmlClaimWriter::typicalCase("C1");
    c2.d[3] = "X000000002";
    c2.d[39] = "";
    // d39 is empty here, yet d40 and d41 give 100 + 20 = 120, the same as the other cases' d39;
    // that is why the sum expected later is 5 * 120.
    c2.d[40] = "100";
    c2.d[41] = "20";
    c2.orders = {order("0", "53011C")};
    XmlCase c3 = XmlClaimWriter::typicalCase("08");
    c3.d[36] = "";
    // d10 carries day 20, which the statistics are expected to use for this case.
    c3.d[10] = "1140320";
    c3.orders = {order("2", "23401C")};
    XmlCase c4 = XmlClaimWriter::typicalCase("E1");
    c4.orders = {order("1", "23401C")};
    XmlCase c5 = XmlClaimWriter::typicalCase("01");
    c5.d[30] = b5("乙") + "D2";
    // The second byte of this Big5 character has the value of an ASCII letter, so changing the
    // case byte by byte would damage the ID.
    c5.d[35] = "00223c";
    c5.d[37] = "99999X";
    c5.orders = {order("1", "53010C")};
    XmlCase c6 = XmlClaimWriter::typicalCase("01");
    // Differs from the usual d3 only in the case of its first letter and is expected to count as
    // another value.
    c6.d[3] = "x000000001";
    c6.d[9] = "1140301";
    c6.d[31] = "";
    c6.d[37] = "";
    w.cases = {c1, c2, c3, c4, c5, c6};
}

} // namespace

// Qt Test pairs each slot with the one of the same name plus "_data", so the two must be renamed
// together. The tests can run in any order or alone, as each builds its own Run.
class tst_XmlClaim : public QObject {
    Q_OBJECT
  private Q_SLOTS:
    void layoutsReadAlike_data();
    void layoutsReadAlike();
    void orders_data();
    void orders();
    void exclusion_data();
    void exclusion();
    void percentagesUseTheFinalDenominator();
    void sharedTally_data();
    void sharedTally();
    void headerLabels_data();
    void headerLabels();
    void childTagsAndValues();
    void lookAlikeTokensAfterPlainRuns_data();
    void lookAlikeTokensAfterPlainRuns();
    void valuesRunningOverLineEnds();
    void cutOffLastCaseCounts();
    void rowBeyondTheTableIsNeverFollowed();
    void readsAccumulateInTheRecord();
    void failures_data();
    void failures();
    void chunkBoundaries_data();
    void chunkBoundaries();
};

void tst_XmlClaim::layoutsReadAlike_data() {
    QTest::addColumn<int>("layout");
    QTest::addColumn<bool>("nested");
    QTest::addColumn<bool>("omitEmpty");
    QTest::addColumn<QByteArray>("lineBreak");
    // The position of a name is the layout number that is later cast to XmlClaimWriter::Layout, so
    // this order must follow that enum.
    const char* names[] = {"element per line", "case per line", "single line"};
    // Combines 3 layouts, nesting on or off and empty fields written or left out into 12 rows; the
    // two rows after the loop vary the line break.
    for (int l = 0; l < 3; ++l)
        for (int nested = 0; nested < 2; ++nested)
            for (int omit = 0; omit < 2; ++omit)
                QTest::addRow("%s%s%s", names[l], nested ? ", dhead/dbody" : "",
                              omit ? ", empty left out" : "")
                    << l << bool(nested) << bool(omit) << QByteArray("\r\n");
    QTest::newRow("LF breaks") << 0 << true << false << QByteArray("\n");
    QTest::newRow("CR breaks") << 1 << false << true << QByteArray("\r");
}

void tst_XmlClaim::layoutsReadAlike() {
    QFETCH(int, layout);
    QFETCH(bool, nested);
    QFETCH(bool, omitEmpty);
    QFETCH(QByteArray, lineBreak);

    // Both runs get the same conditions, options and cases through this lambda; only the writer's
    // settings, made before the call, may differ.
    auto readWith = [](Run& run) {
        run.conditions({"23401C", "53010C,53011C", "23401C,88888C", "00000X"});
        run.options = {true, true};
        referenceClaim(run.claim);
        return run.read();
    };
    // The reference keeps the writer's default layout, so each row compares one variation with the
    // same baseline.
    Run reference;
    QCOMPARE(readWith(reference), QByteArray());
    Run run;
    run.claim.layout = static_cast<Layout>(layout);
    run.claim.nested = nested;
    run.claim.omitEmpty = omitEmpty;
    run.claim.lineBreak = lineBreak;
    QCOMPARE(readWith(run), QByteArray());
    // Makes sure that the writer really put everything on one line; otherwise this row would pass
    // without testing that layout.
    if (layout == int(Layout::SingleLine)) QVERIFY(!run.claim.bytes().contains('\n'));

    QCOMPARE(run.cells(), reference.cells());
    QCOMPARE(run.labels(), reference.labels());
    QCOMPARE(run.host.boxTexts(), reference.host.boxTexts());
    QCOMPARE(run.host.progress.position, reference.host.progress.position);
    QCOMPARE(run.host.progress.maximum, reference.host.progress.maximum);
    QCOMPARE(recordText(run.record), recordText(reference.record));

    // What the reference itself reads. 23401C counts twice in case 1 (G is dropped) and once in
    // case 3, in rows 0 and 2; type 4 is skipped; the E1 case is excluded.
    QCOMPARE(reference.cells(), QByteArray("3 60.00%|2 40.00%|3 60.00%|0 00.00%"));
    // Six cases are claimed and one is excluded, which leaves 5. Row 0 has 3/5 = 60%, and row 1
    // has 53011C from the second case and 53010C from the fifth, 2/5 = 40%.
    QCOMPARE(reference.labels(),
             (QStringList{QStringLiteral("申報年月:11403"), QStringLiteral("申報件數(含慢箋):6"),
                          QStringLiteral("排除件數:1  分母=5")}));
    // The box is of the plain kind and does not end the read: all six cases still step the
    // progress bar.
    QCOMPARE(reference.host.boxTexts(), QStringList{QStringLiteral("藥費錯誤")});
    QCOMPARE(reference.host.boxes[0].kind, RecordingHost::Kind::Plain);
    QCOMPARE(reference.host.progress.maximum, 6);
    QCOMPARE(reference.host.progress.position, 6);
    // Array positions differ by kind: t5 is found at t[4] and day 20 at casesByDay[19], while the
    // first doctor met is at doctors[1].
    const tanaMonth& r = reference.record;
    QCOMPARE(r.excludedCases, 1);
    QCOMPARE(r.t[4], b5("測試診所乙"));
    QCOMPARE(r.doctors[1].id, QByteArray("D000000001"));
    // Five cases are left after the exclusion, and the fifth in the file has a doctor ID of its
    // own, which leaves 4 here.
    QCOMPARE(r.doctors[1].cases, 4);
    QCOMPARE(r.doctors[1].casesC1, 1);
    QCOMPARE(r.doctors[2].id, b5("乙") + "D2");
    QCOMPARE(r.doctors[2].tableABHits[1], 1);
    QCOMPARE(r.d39Sum, 5 * 120); // the C1 case adds its d40 + d41, 100 + 20
    QCOMPARE(r.distinctD3, 3);   // X000000001, X000000002, x000000001; 08 collects none
    QCOMPARE(r.emptyFeeCount, 1);
    QCOMPARE(r.pharmacists[1].id, QByteArray("Nopharmacist"));
    QCOMPARE(r.dayCaseTotal, 5);
    QCOMPARE(r.casesByDay[19], 1); // the 08 case on day 20 of its d10
}

// The type rows fit a comparison as text, from "0" up to "9", and not one as numbers: "10" and
// "8x" sort inside that range, while "9x", "G" and an empty type fall outside.
void tst_XmlClaim::orders_data() {
    QTest::addColumn<QByteArray>("p3");
    QTest::addColumn<QByteArray>("p4");
    QTest::addColumn<bool>("noC1");
    QTest::addColumn<int>("count");
    QTest::newRow("type 1") << QByteArray("1") << QByteArray("23401C") << false << 1;
    QTest::newRow("type 0") << QByteArray("0") << QByteArray("23401C") << false << 1;
    QTest::newRow("type 9") << QByteArray("9") << QByteArray("23401C") << false << 1;
    QTest::newRow("type 10") << QByteArray("10") << QByteArray("23401C") << false << 1;
    QTest::newRow("type 8x") << QByteArray("8x") << QByteArray("23401C") << false << 1;
    QTest::newRow("type 9x") << QByteArray("9x") << QByteArray("23401C") << false << 0;
    QTest::newRow("type G") << QByteArray("G") << QByteArray("23401C") << false << 0;
    QTest::newRow("empty type") << QByteArray() << QByteArray("23401C") << false << 0;
    QTest::newRow("type 4") << QByteArray("4") << QByteArray("23401C") << false << 1;
    QTest::newRow("type 4 skipped") << QByteArray("4") << QByteArray("23401C") << true << 0;
    // Only a type of exactly "4" is skipped by noC1; one that merely begins with 4 still counts.
    QTest::newRow("type 40 not skipped") << QByteArray("40") << QByteArray("23401C") << true << 1;
    QTest::newRow("lower-case code") << QByteArray("1") << QByteArray("23401c") << false << 1;
    // The tab at the end of the code must not keep it from matching its condition.
    QTest::newRow("code with a tab") << QByteArray("1") << QByteArray("23401C\t") << false << 1;
    QTest::newRow("other code") << QByteArray("1") << QByteArray("23402C") << false << 0;
    QTest::newRow("empty code") << QByteArray("1") << QByteArray() << false << 0;
}

void tst_XmlClaim::orders() {
    QFETCH(QByteArray, p3);
    QFETCH(QByteArray, p4);
    QFETCH(bool, noC1);
    QFETCH(int, count);
    Run run;
    run.conditions({"23401C"});
    run.options.noC1 = noC1;
    // Four claimed cases against a single order make 1/4, so a hit reads 25.00% and cannot be
    // mistaken for a default.
    run.claim.setHeader("11403", "4");
    XmlCase c = XmlClaimWriter::typicalCase();
    c.orders = {order(p3, p4)};
    run.claim.cases = {c};
    QCOMPARE(run.read(), QByteArray());
    QCOMPARE(run.cells(), count ? QByteArray("1 25.00%") : QByteArray("0 00.00%"));
}

// The "e1" row shows that the case type is matched without regard to letter case. The last row
// shows that an E1 case counts like others while the option is off.
void tst_XmlClaim::exclusion_data() {
    QTest::addColumn<QByteArray>("caseType");
    QTest::addColumn<bool>("unuseDT05");
    QTest::addColumn<bool>("isExcluded");
    QTest::newRow("E1 ticked") << QByteArray("E1") << true << true;
    QTest::newRow("e1 ticked") << QByteArray("e1") << true << true;
    QTest::newRow("A3 ticked") << QByteArray("A3") << true << true;
    QTest::newRow("01 ticked") << QByteArray("01") << true << false;
    QTest::newRow("E1 unticked") << QByteArray("E1") << false << false;
}

void tst_XmlClaim::exclusion() {
    QFETCH(QByteArray, caseType);
    QFETCH(bool, unuseDT05);
    QFETCH(bool, isExcluded);
    Run run;
    run.conditions({"23401C"});
    run.options.unuseDT05 = unuseDT05;
    run.claim.setHeader("11403", "4");
    XmlCase counted = XmlClaimWriter::typicalCase();
    counted.orders = {order("1", "23401C")};
    XmlCase other = XmlClaimWriter::typicalCase(caseType);
    // Two orders in the case under test, against one in the other, tell the outcomes apart:
    // excluded gives 1/3 = 33.33%, counted gives 3/4 = 75.00%.
    other.orders = {order("1", "23401C"), order("1", "23401C")};
    run.claim.cases = {counted, other};
    QCOMPARE(run.read(), QByteArray());
    if (isExcluded) {
        QCOMPARE(run.cells(), QByteArray("1 33.33%"));
        QCOMPARE(run.labels()[2], QStringLiteral("排除件數:1  分母=3"));
        QCOMPARE(run.record.doctors[1].cases, 1); // an excluded case gets no statistics
    } else {
        QCOMPARE(run.cells(), QByteArray("3 75.00%"));
        QCOMPARE(run.labels()[2], QStringLiteral("排除件數:0  分母=4"));
        QCOMPARE(run.record.doctors[1].cases, 2);
    }
    QCOMPARE(run.record.excludedCases, isExcluded ? 1 : 0);
    QCOMPARE(run.host.progress.position, 2); // every case steps the bar
}

// Percentages are written once, at the end: an excluded case after the counted orders still
// lowers the denominator they are taken against.
void tst_XmlClaim::percentagesUseTheFinalDenominator() {
    Run run;
    run.conditions({"23401C", "53010C"});
    run.options.unuseDT05 = true;
    run.claim.setHeader("11403", "10");
    XmlCase c = XmlClaimWriter::typicalCase();
    // These orders come before both excluded cases. Percentages written along the way would be
    // 3/10 = 30%; written at the end they are 3/(10 - 2) = 37.50% and 1/8 = 12.50%.
    c.orders = {order("1", "23401C"), order("1", "23401C"), order("1", "23401C"), order("1", "53010C")};
    run.claim.cases = {c, XmlClaimWriter::typicalCase("E1"), XmlClaimWriter::typicalCase("D2")};
    QCOMPARE(run.read(), QByteArray());
    QCOMPARE(run.cells(), QByteArray("3 37.50%|1 12.50%"));
    QCOMPARE(run.labels()[2], QStringLiteral("排除件數:2  分母=8"));
}

void tst_XmlClaim::sharedTally_data() {
    // The rows come from a shared support file, so a change to them also reaches other tests that
    // use this table.
    tallyTable();
}

// The counting both readers share: one ddata per case, one pdata per order.
void tst_XmlClaim::sharedTally() {
    const TallyRow row = fetchTallyRow();
    Run run;
    run.conditions(row.conditions);
    run.options.unuseDT05 = row.unuseDT05;
    run.options.noC1 = row.noC1;
    // Puts leftovers of an earlier count in each row, so that a read which fails to reset them
    // shows up in the cells.
    for (int r = 0; r < run.table.size(); ++r) {
        run.table.setCount(r, "7");
        run.table.setPercent(r, "12.00%");
    }
    run.claim.setHeader("11403", QByteArray::number(row.claimed));
    for (const TallyCase& c : row.cases) {
        XmlCase x = XmlClaimWriter::typicalCase(c.caseType);
        for (const TallyOrder& o : c.orders)
            x.orders.append(order(QByteArray(1, o.type), o.code));
        run.claim.cases.append(x);
    }
    // Some rows may expect an error, so its text is compared with the row's and not with an empty
    // one.
    QCOMPARE(run.read(), row.error);
    QCOMPARE(run.cells(), row.cells);
    QCOMPARE(run.labels()[2], row.excluded);
}

void tst_XmlClaim::headerLabels_data() {
    QTest::addColumn<QByteArray>("tdata");
    QTest::addColumn<QString>("month");
    QTest::addColumn<QString>("claimed");
    QTest::addColumn<int>("maximum");
    QTest::newRow("usual") << QByteArray("<t3>11403</t3><t37>12</t37>") << QStringLiteral("11403")
                           << QStringLiteral("12") << 12;
    QTest::newRow("empty t3") << QByteArray("<t3></t3><t37>12</t37>") << QString() << QStringLiteral("12")
                              << 12;
    // The label shows the text as it was read, while the progress maximum needs a number and falls
    // back to 0 when there is none.
    QTest::newRow("not a number") << QByteArray("<t3>11403</t3><t37>abc</t37>") << QStringLiteral("11403")
                                  << QStringLiteral("abc") << 0;
    QTest::newRow("missing") << QByteArray("<t1>x</t1>") << QString() << QString() << 0;
    // The field number is read as a number, so leading zeros make no difference; "+7" likewise
    // gives 7 as the maximum but keeps its sign in the label.
    QTest::newRow("t03 and t037") << QByteArray("<t03>11404</t03><t037>+7</t037>") << QStringLiteral("11404")
                                  << QStringLiteral("+7") << 7;
    QTest::newRow("later value wins")
        << QByteArray("<t3>11401</t3><t3>11402</t3>") << QStringLiteral("11402") << QString() << 0;
    // A blank ends the value, so only "114" is kept and the rest is dropped.
    QTest::newRow("first piece only")
        << QByteArray("<t3>114 03</t3>") << QStringLiteral("114") << QString() << 0;
    QTest::newRow("t41 and t0 passed over") << QByteArray("<t41>11409</t41><t0>1</t0><t3>11403</t3>")
                                            << QStringLiteral("11403") << QString() << 0;
    // The header ends at the first "/tdata"; the t37 in the second block comes too late to reach
    // the label or the progress maximum.
    QTest::newRow("second tdata not read") << QByteArray("<t3>11403</t3></tdata><tdata><t37>5</t37>")
                                           << QStringLiteral("11403") << QString() << 0;
}

void tst_XmlClaim::headerLabels() {
    QFETCH(QByteArray, tdata);
    QFETCH(QString, month);
    QFETCH(QString, claimed);
    QFETCH(int, maximum);
    // No conditions are loaded, so the table has no rows and a claimed count of 0 cannot lead to a
    // division.
    Run run;
    run.options.unuseDT05 = true; // the one case is excluded, so it needs no statistics fields
    // Starts the bar at values no row expects, so the test sees whether the read resets both
    // maximum and position.
    run.host.progress.setMaximum(100);
    run.host.progress.setPosition(50);
    QCOMPARE(run.read(kDecl + "<tdata>" + tdata + "</tdata>\r\n<ddata><d1>E1</d1></ddata>"), QByteArray());
    QCOMPARE(run.labels()[0], QStringLiteral("申報年月:") + month);
    QCOMPARE(run.labels()[1], QStringLiteral("申報件數(含慢箋):") + claimed);
    QCOMPARE(run.host.progress.maximum, maximum);
    // The single case steps the bar once; with a maximum of 0 the position is expected to stay at
    // 0.
    QCOMPARE(run.host.progress.position, maximum > 0 ? 1 : 0);
    // t[39] is the place of t40. None of the rows has that field, so a t41 stored one place too
    // low would be caught here.
    QVERIFY(run.record.t[40 - 1].isEmpty());
}

void tst_XmlClaim::childTagsAndValues() {
    Run run;
    run.conditions({"23401C"});
    run.options.unuseDT05 = true;
    // d01 is d1; d50 and p5 are passed over; a d3 text with a blank keeps its first piece, and
    // the rest is stray text; d fields inside a pdata and p fields outside one are passed over.
    const QByteArray body = "<tdata><t3>11403</t3><t37>3</t37></tdata>\r\n"
                            "<ddata><d01>E1</d01><pdata><p3>1</p3><p4>23401C</p4></pdata></ddata>\r\n"
                            "<ddata><d1>01</d1><d3>A 12</d3><d50>x</d50><p3>1</p3><p4>23401C</p4>"
                            "<pdata><p03>1</p03><p5>9</p5><d1>E1</d1><p4>23401C</p4></pdata>"
                            "<d9>1140310</d9><d11>0800101</d11><d27>1</d27><d32>0</d32><d33>0</d33>"
                            "<d36>0</d36><d38>0</d38><d39>0</d39><d40>0</d40><d41>0</d41></ddata>\r\n"
                            "<ddata><d1>01</d1><d3>A 34</d3><d9>1140310</d9><d11>0800101</d11><d27>1</d27>"
                            "<d32>0</d32><d33>0</d33><d36>0</d36><d38>0</d38><d39>0</d39><d40>0</d40>"
                            "<d41>0</d41></ddata>";
    QCOMPARE(run.read(kDecl + body), QByteArray());
    // Three cases are claimed and the E1 case is taken off, which leaves 2. One order counts, the
    // one inside the second case's pdata, hence 1/2.
    QCOMPARE(run.cells(), QByteArray("1 50.00%"));
    // Two would mean that the d1 inside the pdata had overwritten the second case's type.
    QCOMPARE(run.record.excludedCases, 1);
    QCOMPARE(run.record.distinctD3, 1); // both cases' d3 is A
    QCOMPARE(run.record.d27Sum, 2);
    QCOMPARE(run.host.progress.position, 3);
}

// Text that reads as a child tag counts as one wherever it stands, also among long runs of plain
// tags, where the reader passes over the tokens it has no use for in bulk: such text inside a
// case's other elements, after the case's and the order's own fields.
void tst_XmlClaim::lookAlikeTokensAfterPlainRuns_data() {
    // The d1 rows start from an excluded type and the order rows from a counted one, so in both
    // groups a look-alike that is taken for a tag flips the result.
    QTest::addColumn<QByteArray>("d1");
    QTest::addColumn<QByteArray>("caseTail");
    QTest::addColumn<QByteArray>("orderTail");
    QTest::addColumn<bool>("counted");
    const QByteArray none;
    QTest::newRow("plain") << QByteArray("01") << none << none << true;
    // After the order's p4, a p4 look-alike empties it (its value is the closing tag).
    for (const char* t : {"p4", "p04", "p+4", "p0x4", "p$4", "p3"})
        QTest::addRow("%s", t) << QByteArray("01") << none << "<p9>" + QByteArray(t) + "</p9>" << false;
    // These name another field, no number at all, or a closing tag, so the order keeps its type 1
    // and code 23401C and still counts.
    for (const char* t : {"p41", "p4x", "p14", "p", "pdata", "/p4"})
        QTest::addRow("%s is no p3 or p4", t)
            << QByteArray("01") << none << "<p9>" + QByteArray(t) + "</p9>" << true;
    // A stray /pdata ends the order with the code read so far; the p4 after it is outside.
    QTest::newRow("/pdata") << QByteArray("01") << none << QByteArray("<p9>x /pdata</p9><p4>X</p4>") << true;
    // With the x at its end the text closes nothing. The order is still open when the later p4
    // arrives, and X replaces 23401C, which leaves no code that a row holds.
    QTest::newRow("/pdatax") << QByteArray("01") << none << QByteArray("<p9>x /pdatax</p9><p4>X</p4>")
                             << false;
    // Before the order, a d1 look-alike in an element the reader passes over empties the excluded
    // case type E1, so the case counts.
    for (const char* t : {"d1", "d01", "dx1", "d$1", "d+1"})
        QTest::addRow("%s", t) << QByteArray("E1") << "<d60>" + QByteArray(t) + "</d60>" << none << true;
    // None of these sets d1 again, so the type stays E1 and the case remains excluded.
    for (const char* t : {"dhead", "d50", "d", "/d1"})
        QTest::addRow("%s is no d1", t)
            << QByteArray("E1") << "<d60>" + QByteArray(t) + "</d60>" << none << false;
}

void tst_XmlClaim::lookAlikeTokensAfterPlainRuns() {
    QFETCH(QByteArray, d1);
    QFETCH(QByteArray, caseTail);
    QFETCH(QByteArray, orderTail);
    QFETCH(bool, counted);
    Run run;
    run.conditions({"23401C"});
    run.options.unuseDT05 = true;
    // These are the number and date fields that the statistics need. A row whose E1 is emptied has
    // its case counted, and would end in a conversion error without them.
    const QByteArray fields =
        "<d9>1140310</d9>\r\n<d11>0800101</d11>\r\n<d27>1</d27>\r\n<d32>0</d32>\r\n"
        "<d33>0</d33>\r\n<d36>0</d36>\r\n<d38>0</d38>\r\n<d39>0</d39>\r\n<d40>0</d40>\r\n"
        "<d41>0</d41>\r\n";
    // Builds p5 to p13, nine fields the count does not use. The run stands before and after the
    // look-alike, so the reader meets it in the middle of skipping.
    QByteArray orderRun;
    for (int i = 5; i < 14; ++i)
        orderRun += "<p" + QByteArray::number(i) + ">1.00</p" + QByteArray::number(i) + ">\r\n";
    // caseTail comes ahead of the pdata, so a changed case type is already in force when the order
    // is read; orderTail comes after p4, so it can still undo the order.
    const QByteArray body = "<tdata><t3>11403</t3><t37>1</t37></tdata>\r\n<ddata>\r\n<d1>" + d1 +
                            "</d1>\r\n" + fields + caseTail +
                            "<pdata>\r\n<p1>1</p1>\r\n<p3>1</p3>\r\n<p4>23401C</p4>\r\n" + orderRun +
                            orderTail + orderRun + "</pdata>\r\n</ddata>\r\n";
    QCOMPARE(run.read(kDecl + body), QByteArray());
    // An order that does not count leaves 0 of 1. An excluded case leaves a denominator of 0, but
    // with nothing counted there is no division, so both read "0 00.00%".
    QCOMPARE(run.cells(), QByteArray(counted ? "1 100.00%" : "0 00.00%"));
}

// A value whose text goes on after a line break is one token of both pieces; it must stay whole
// for as long as it is used: d3 until the end of the read, the others for the case.
void tst_XmlClaim::valuesRunningOverLineEnds() {
    Run run;
    run.conditions({"23401C"});
    // Header values are broken as well: the pieces "114" and "03" have to come out as 11403.
    run.claim.setHeader("114\r\n03", "2");
    XmlCase a = XmlClaimWriter::typicalCase();
    a.d[3] = "A1\r\n23";
    a.d[30] = "D00\r\n01";
    // The type joins to "10", which counts, and the code to 23401C. Kept as first pieces only, the
    // code would be "234" and match no condition.
    a.orders = {order("1\r\n0", "234\r\n01C")};
    XmlCase b = XmlClaimWriter::typicalCase();
    b.d[3] = "B4\r\n56";
    b.d[30] = "D00\r\n01";
    // Breaks the same code at another place than the first case does, and both must reach the same
    // row.
    b.orders = {order("1", "23\r\n401C")};
    run.claim.cases = {a, b};
    QCOMPARE(run.read(), QByteArray());
    QCOMPARE(run.cells(), QByteArray("2 100.00%"));
    QCOMPARE(run.record.t[2], QByteArray("11403"));
    QCOMPARE(run.record.distinctD3, 2); // A123 and B456
    // Both cases carry the broken ID, and the joined texts have to be equal for them to land on
    // one doctor with 2 cases.
    QCOMPARE(run.record.doctors[1].id, QByteArray("D0001"));
    QCOMPARE(run.record.doctors[1].cases, 2);
}

void tst_XmlClaim::cutOffLastCaseCounts() {
    Run run;
    run.conditions({"23401C"});
    run.claim.setHeader("11403", "2");
    XmlCase c = XmlClaimWriter::typicalCase();
    c.orders = {order("1", "23401C")};
    run.claim.cases = {c, c};
    // Without a root element the file ends right after the last "/ddata" line, which the byte
    // counts chopped off below depend on.
    run.claim.root.clear();
    QByteArray bytes = run.claim.bytes();
    // Cut inside the second case, after its order, before its "/ddata": it counts and is
    // tallied with what was read. An order cut off before "/pdata" is not held.
    bytes.chop(QByteArray("</ddata>\r\n").size());
    QByteArray cutInOrder = bytes;
    // The "/ddata" line is already gone from this copy, so the difference of the two lengths
    // removes just the "/pdata" line.
    cutInOrder.chop(QByteArray("</pdata>\r\n</ddata>\r\n").size() - QByteArray("</ddata>\r\n").size());
    QCOMPARE(run.read(bytes), QByteArray());
    QCOMPARE(run.cells(), QByteArray("2 100.00%"));
    QCOMPARE(run.record.doctors[1].cases, 2);

    Run cut;
    cut.conditions({"23401C"});
    QCOMPARE(cut.read(cutInOrder), QByteArray());
    // The cut-off case still enters the statistics, but its open order is lost, so one order over
    // two claimed cases gives 50%.
    QCOMPARE(cut.cells(), QByteArray("1 50.00%"));
    QCOMPARE(cut.record.doctors[1].cases, 2);
}

void tst_XmlClaim::rowBeyondTheTableIsNeverFollowed() {
    Run run;
    // Table and index are filled by hand here, because the test needs an index that names rows the
    // table does not have.
    run.table.append({"23401C", {}, "0", "0%"});
    auto g = std::make_unique<TgroupNo>();
    // The table has a single row, so 3 and -1 lie outside it. The valid 0 comes after the 3, which
    // shows that a row out of range is passed over and does not end the walk.
    g->rows = {3, 0, -1};
    // The index takes over ownership of the group, so g must not be used after this line.
    run.index.append("23401C", std::move(g));
    run.claim.setHeader("11403", "1");
    XmlCase c = XmlClaimWriter::typicalCase();
    c.orders = {order("1", "23401C")};
    run.claim.cases = {c};
    QCOMPARE(run.read(), QByteArray());
    QCOMPARE(run.cells(), QByteArray("1 100.00%"));
}

void tst_XmlClaim::readsAccumulateInTheRecord() {
    Run run;
    run.options.unuseDT05 = true;
    run.claim.setHeader("11403", "2");
    run.claim.cases = {XmlClaimWriter::typicalCase(), XmlClaimWriter::typicalCase("E1")};
    QCOMPARE(run.read(), QByteArray());
    QCOMPARE(run.read(), QByteArray());
    // Each read adds 100 from its one counted case; the E1 case adds nothing, so two reads make
    // 200.
    QCOMPARE(run.record.d27Sum, 200);
    QCOMPARE(run.record.casesByDay[14], 2);
    QCOMPARE(run.record.dayCaseTotal, 2);
    QCOMPARE(run.record.distinctD3, 2); // one per read, added up
    QCOMPARE(run.record.doctors[1].cases, 2);
    QCOMPARE(run.record.excludedCases, 1); // of the last read only
    QCOMPARE(run.record.t[2], QByteArray("11403"));

    // A read of another month replaces the header texts.
    run.claim.setHeader("11404", "1");
    run.claim.cases = {XmlClaimWriter::typicalCase()};
    QCOMPARE(run.read(), QByteArray());
    QCOMPARE(run.record.t[2], QByteArray("11404"));
    QCOMPARE(run.record.excludedCases, 0);
    // The third read adds its 100 to the earlier 200 although the month has changed: the header
    // texts are replaced, the sums go on.
    QCOMPARE(run.record.d27Sum, 300);
}

// What each failure shows and what it leaves: the table starts with counts "9" and "99.99%",
// and no label has been set.
void tst_XmlClaim::failures_data() {
    QTest::addColumn<QByteArray>("file"); // "missing": no file at the path
    QTest::addColumn<QByteArray>("error");
    QTest::addColumn<QStringList>("boxes");
    QTest::addColumn<QStringList>("labels");
    QTest::addColumn<QByteArray>("cells");

    // "-" is what labels() gives for a label never set, so these rows expect the read to stop
    // before it shows anything.
    const QStringList unchanged{QStringLiteral("-"), QStringLiteral("-"), QStringLiteral("-")};
    const QByteArray untouched = "9 99.99%|9 99.99%";
    const QStringList header{QStringLiteral("檔案錯誤:申報資料檔頭不符")};
    const QStringList content{QStringLiteral("檔案錯誤:申報資料內容錯誤")};
    // The header line was accepted but no tdata found: the first two labels appear without values,
    // and the third is not reached.
    const QStringList bare{QStringLiteral("申報年月:"), QStringLiteral("申報件數(含慢箋):"),
                           QStringLiteral("-")};
    const QStringList shown{QStringLiteral("申報年月:11403"), QStringLiteral("申報件數(含慢箋):2"),
                            QStringLiteral("-")};
    const QByteArray tdata = "<tdata><t3>11403</t3><t37>2</t37></tdata>\r\n";
    const QByteArray fields = "<d9>1140310</d9><d11>0800101</d11><d27>1</d27><d32>0</d32><d33>0</d33>"
                              "<d36>0</d36><d38>0</d38><d39>0</d39><d40>0</d40><d41>0</d41>";
    const QByteArray counted =
        "<ddata><d1>01</d1>" + fields + "<pdata><p3>1</p3><p4>23401C</p4></pdata></ddata>\r\n";

    // The path is known only at run time, so %path stands in for it until failures() puts in the
    // real one.
    QTest::newRow("no file") << QByteArray("missing") << QByteArray()
                             << QStringList{QStringLiteral("找不到檔案:%path")} << unchanged << untouched;
    QTest::newRow("empty file") << QByteArray() << QByteArray() << header << unchanged << untouched;
    QTest::newRow("empty first line") << ("\r\n" + kDecl) << QByteArray() << header << unchanged << untouched;
    QTest::newRow("other declaration") << QByteArray("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n" + tdata)
                                       << QByteArray() << header << unchanged << untouched;
    // Once the header line is accepted, the old counts and percentages are cleared, so this
    // failure leaves zeros where the rows above keep "9 99.99%".
    QTest::newRow("nothing after the header line")
        << kDecl << QByteArray() << content << bare << QByteArray("0 00.00%|0 00.00%");
    QTest::newRow("no ddata") << (kDecl + tdata) << QByteArray() << content << shown
                              << QByteArray("0 00.00%|0 00.00%");
    // Unlike in cutOffLastCaseCounts, no closed case comes before the one cut off, and then
    // nothing is read: the order does not count and the content error is shown.
    QTest::newRow("only case cut off")
        << (kDecl + tdata + "<ddata><d1>01</d1><pdata><p3>1</p3><p4>23401C</p4></pdata>") << QByteArray()
        << content << shown << QByteArray("0 00.00%|0 00.00%");
    // The search for tdata passes over the cases, so none is left to read.
    QTest::newRow("tdata after the cases")
        << (kDecl + counted + tdata) << QByteArray() << content << shown << QByteArray("0 00.00%|0 00.00%");
    QTest::newRow("names are case-sensitive")
        << (kDecl + tdata + "<DDATA><d1>01</d1></DDATA>") << QByteArray() << content << shown
        << QByteArray("0 00.00%|0 00.00%");
    // The orders of the failing case were counted before its statistics; percentages and the
    // excluded label stay as they were.
    QTest::newRow("field that is no number")
        << (kDecl + tdata + counted + QByteArray(counted).replace("<d27>1</d27>", "<d27>x</d27>") + counted)
        << QByteArray("'x' is not a valid integer value") << QStringList{} << shown
        << QByteArray("2 00.00%|0 00.00%");
    // The order is counted first and the empty d27 fails afterwards, so the count is already 1
    // while the percentage still has its cleared value.
    QTest::newRow("empty field") << (kDecl + tdata +
                                     QByteArray(counted).replace("<d27>1</d27>", "<d27></d27>"))
                                 << QByteArray("'' is not a valid integer value") << QStringList{} << shown
                                 << QByteArray("1 00.00%|0 00.00%");
    // Every order is counted before the division by zero is reported.
    QTest::newRow("denominator 0") << (kDecl + "<tdata><t3>11403</t3></tdata>\r\n" + counted + counted)
                                   << QByteArray("Floating point division by zero") << QStringList{}
                                   << QStringList{QStringLiteral("申報年月:11403"),
                                                  QStringLiteral("申報件數(含慢箋):"),
                                                  QStringLiteral("排除件數:0  分母=0")}
                                   << QByteArray("2 00.00%|0 00.00%");
    // The denominator is 0 here too, but the only order has a code of no row. With every count at
    // 0 no division is made, so the read ends without an error.
    QTest::newRow("denominator 0, nothing counted")
        << (kDecl + "<tdata><t3>11403</t3></tdata>\r\n" + QByteArray(counted).replace("23401C", "99999C"))
        << QByteArray() << QStringList{}
        << QStringList{QStringLiteral("申報年月:11403"), QStringLiteral("申報件數(含慢箋):"),
                       QStringLiteral("排除件數:0  分母=0")}
        << QByteArray("0 00.00%|0 00.00%");
}

void tst_XmlClaim::failures() {
    QFETCH(QByteArray, file);
    QFETCH(QByteArray, error);
    QFETCH(QStringList, boxes);
    QFETCH(QStringList, labels);
    QFETCH(QByteArray, cells);
    Run run;
    run.conditions({"23401C", "53010C"});
    // Values that no read would produce here make it visible whether a failure left the table
    // alone, cleared it or filled it.
    for (int r = 0; r < run.table.size(); ++r) {
        run.table.setCount(r, "9");
        run.table.setPercent(r, "99.99%");
    }
    // A full copy, taken before the read, for the check that a refused file leaves the record as
    // it was.
    const tanaMonth before = run.record;
    QByteArray got;
    if (file == "missing") {
        const QString path = run.dir.filePath(QStringLiteral("缺少.xml"));
        got = run.readFile(path);
        // The message shows the path with the platform's own separators, so the expected text has
        // to be converted in the same way.
        boxes[0].replace(QStringLiteral("%path"), QDir::toNativeSeparators(path));
    } else {
        got = run.read(file);
    }
    QCOMPARE(got, error);
    QCOMPARE(run.host.boxTexts(), boxes);
    for (const auto& b : run.host.boxes)
        QCOMPARE(b.kind, RecordingHost::Kind::Error);
    QCOMPARE(run.labels(), labels);
    QCOMPARE(run.cells(), cells);
    // The month label still unset means that the read stopped before the header values were shown,
    // and up to that point the record must not change at all.
    if (labels[0] == QStringLiteral("-"))
        QCOMPARE(recordText(run.record), recordText(before)); // not even prepared
}

// Starts the tests without a GUI application; the reader's boxes go to the RecordingHost. Member
// functions may still be defined below, since only the class declaration is needed here.
QTEST_GUILESS_MAIN(tst_XmlClaim)
#include "tst_xmlclaim.moc"

// The file read in chunks reads as it does in one: whatever chunk a value, a tag or a line break
// straddles, with cases larger than a chunk, with values over line ends (d3 among them, which
// outlives its chunk), and with the file cut off inside a case.
void tst_XmlClaim::chunkBoundaries_data() {
    QTest::addColumn<int>("layout");
    QTest::addColumn<QByteArray>("lineBreak");
    QTest::addColumn<int>("cut"); // bytes taken off the end
    QTest::addColumn<qint64>("chunk");
    const char* names[] = {"element per line", "case per line", "single line"};
    for (int l = 0; l < 3; ++l)
        for (const qint64 chunk : {1, 2, 7, 63, 64, 65, 333, 4096})
            QTest::addRow("%s, chunk %lld", names[l], static_cast<long long>(chunk))
                << l << QByteArray("\r\n") << 0 << chunk;
    for (const qint64 chunk : {1, 3, 64, 200})
        QTest::addRow("CR breaks, chunk %lld", static_cast<long long>(chunk))
            << 0 << QByteArray("\r") << 0 << chunk;
    // The cuts go from the last byte to 800 bytes off the end, so that files of different
    // incomplete endings are also read in pieces.
    for (const int cut : {1, 12, 30, 200, 800})
        for (const qint64 chunk : {1, 5, 64, 100})
            QTest::addRow("cut by %d, chunk %lld", cut, static_cast<long long>(chunk))
                << 0 << QByteArray("\r\n") << cut << chunk;
}

void tst_XmlClaim::chunkBoundaries() {
    QFETCH(int, layout);
    QFETCH(QByteArray, lineBreak);
    QFETCH(int, cut);
    QFETCH(qint64, chunk);

    XmlClaimWriter w;
    referenceClaim(w);
    w.layout = static_cast<Layout>(layout);
    w.lineBreak = lineBreak;
    XmlCase big = XmlClaimWriter::typicalCase("01"); // some kilobytes: more than most chunks
    big.d[3] = "Y00\r\n0000009";
    // Of the 60 orders the 20 of type 4 are skipped. The other 40 are split evenly: 20 with 23401C
    // and 20 with 53010C.
    for (int i = 0; i < 60; ++i)
        big.orders.append(order(i % 3 ? "1" : "4", i % 2 ? "23401C" : "53010C"));
    XmlCase split = XmlClaimWriter::typicalCase("01");
    // Two line ends make three pieces that join to Z000000008, so with small chunks one value
    // spans several of them.
    split.d[3] = "Z0\r\n00000\r\n008";
    split.orders = {order("1", "234\r\n01C")};
    w.cases.insert(2, big);
    w.cases.append(split);
    // Doubles the list from 8 to 16 cases. Each d3 comes back long after its first chunk is gone
    // and must still be recognised, or the distinct count would exceed 5.
    w.cases.append(w.cases);
    QByteArray bytes = w.bytes();
    bytes.chop(cut);

    auto readWith = [&bytes](Run& run, qint64 chunkSize) {
        run.conditions({"23401C", "53010C,53011C", "23401C,88888C", "00000X"});
        run.options = {true, true};
        run.chunkSize = chunkSize;
        return run.read(bytes);
    };
    Run whole, part;
    // The error is kept and not required to be empty, because a cut file may fail; what matters is
    // that the read in small chunks fails with the same text.
    const QByteArray error = readWith(whole, kXmlReadChunk);
    QCOMPARE(readWith(part, chunk), error);
    QCOMPARE(part.cells(), whole.cells());
    QCOMPARE(part.labels(), whole.labels());
    QCOMPARE(part.host.boxTexts(), whole.host.boxTexts());
    QCOMPARE(part.host.progress.position, whole.host.progress.position);
    QCOMPARE(recordText(part.record), recordText(whole.record));
    // The fixed figures hold for the complete file only, as a cut may take away fields or cases;
    // cut files are just compared with each other.
    if (cut == 0) {
        QCOMPARE(whole.record.distinctD3, 5);    // the reference's three, Y...9 and Z...8
        QCOMPARE(whole.record.excludedCases, 2); // the E1 case, twice
    }
}
