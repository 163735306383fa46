/*
 * Holds the table of cases for testing the tally, with the expected texts beside the input.
 * tallyTable declares the columns and adds the rows, so it belongs in a test's data function;
 * fetchTallyRow reads the current row back inside the test. The cells column joins one count and
 * percentage per condition with a bar. In these rows, the denominator is the claimed number less
 * the excluded cases.
 */
#include "tests/support/tallytable.h"

#include <QtTest>

namespace taly::test {
namespace {

// All orders go into the first case and the others stay empty, which suits rows where only the
// number of orders matters. With n of 0 the orders are dropped.
QList<TallyCase> plain(int n, const QList<TallyOrder>& firstOrders = {}) {
    QList<TallyCase> cases(n);
    if (n > 0) cases[0].orders = firstOrders;
    return cases;
}

QList<TallyOrder> times(int n, const TallyOrder& o) {
    return QList<TallyOrder>(n, o);
}

const TallyOrder k23401C{'1', "23401C"};

} // namespace

// Columns must exist before the first row, and each row streams its values in this same order. The
// two flags are neighbours of the same type, so swapping them in a row goes unnoticed by the type
// check.
void tallyTable() {
    QTest::addColumn<QList<QByteArray>>("conditions");
    QTest::addColumn<int>("claimed");
    QTest::addColumn<QList<TallyCase>>("cases");
    QTest::addColumn<bool>("unuseDT05");
    QTest::addColumn<bool>("noC1");
    QTest::addColumn<QByteArray>("cells");
    QTest::addColumn<QString>("excluded");
    QTest::addColumn<QByteArray>("error");
    const QList<QByteArray> one{"23401C"};
    const QByteArray none;

    // Percentages: two decimals, at least two digits before the point, halves away from zero.
    QTest::newRow("5 of 40") << one << 40 << plain(40, times(5, k23401C)) << false << false
                             << QByteArray("5 12.50%") << u"排除件數:0  分母=40"_qs << none;
    // 1 / 32 is 3.125%, a half in the third decimal, which goes up to 3.13 and gets a leading
    // zero.
    QTest::newRow("1 of 32") << one << 32 << plain(32, {k23401C}) << false << false << QByteArray("1 03.13%")
                             << u"排除件數:0  分母=32"_qs << none;
    // Orders may outnumber the claimed cases, so a percentage is not capped at 100.
    QTest::newRow("60 of 40") << one << 40 << plain(40, times(60, k23401C)) << false << false
                              << QByteArray("60 150.00%") << u"排除件數:0  分母=40"_qs << none;
    // Two of the 5 claimed cases are of type E1 and left out, so 2 orders are divided by 3.
    QList<TallyCase> twoOfThree = plain(3, {k23401C, k23401C});
    twoOfThree += QList<TallyCase>(2, TallyCase{"E1", {}});
    QTest::newRow("2 of 3") << one << 5 << twoOfThree << true << false << QByteArray("2 66.67%")
                            << u"排除件數:2  分母=3"_qs << none;
    // The claimed number is given separately from the list: 1 claimed less 3 excluded gives -2,
    // and 1 / -2 is -50%.
    QList<TallyCase> negative(3, TallyCase{"E1", {}});
    negative += TallyCase{"01", {k23401C}};
    QTest::newRow("1 of -2") << one << 1 << negative << true << false << QByteArray("1 -50.00%")
                             << u"排除件數:3  分母=-2"_qs << none;

    // Orders, not cases: a row counts each of its codes, and a code in two rows adds to both.
    QTest::newRow("orders per row")
        << QList<QByteArray>{"23401C", "53010C,53011C", "00109C,23401C", "99999Z"} << 40
        << plain(
               40,
               {k23401C, {'2', "23401C"}, {'1', "53010C"}, {'1', "53011C"}, {'0', "00109C"}, {'9', "53011c"}})
        << false << false << QByteArray("2 05.00%|3 07.50%|3 07.50%|0 00.00%") << u"排除件數:0  分母=40"_qs
        << none;

    // Codes in any case, with blanks around them; a Big5 code upper-cased byte by byte.
    QTest::newRow("code forms") << QList<QByteArray>{"23401C", "ab123c", "\xa4\x61\xa4\x41"} << 10
                                << plain(10, {{'1', "23401c"},
                                              {'1', "23401C\t"},
                                              {'1', "23402C"},
                                              {'1', "2340 1C"},
                                              {'1', "AB123C"},
                                              {'1', "ab123c"},
                                              {'1', "AB124C"},
                                              {'1', "\xa4\x41\xa4\x61"},
                                              {'1', ""}})
                                << false << false << QByteArray("2 20.00%|2 20.00%|1 10.00%")
                                << u"排除件數:0  分母=10"_qs << none;

    // Order types: digits count, 4 only while non-priced orders are counted.
    const QList<TallyOrder> types{
        {'0', "23401C"}, {'1', "23401C"}, {'9', "23401C"}, {'4', "23401C"}, {'G', "23401C"}};
    // Types 0, 1, 9 and 4 count and G does not: 4 of 10.
    QTest::newRow("order types") << one << 10 << plain(10, types) << false << false << QByteArray("4 40.00%")
                                 << u"排除件數:0  分母=10"_qs << none;
    // The same orders with the second flag set lose type 4 as well: 3 of 10.
    QTest::newRow("order type 4 left out") << one << 10 << plain(10, types) << false << true
                                           << QByteArray("3 30.00%") << u"排除件數:0  分母=10"_qs << none;

    // Excluded case types, in any case, only while they are left out.
    const QList<TallyCase> mixed{
        {"01", {k23401C}}, {"E1", {k23401C, k23401C}}, {"e1", {k23401C}}, {"A3", {k23401C}}, {"01", {}}};
    // E1, e1 and A3 are left out together with their 4 orders. One order remains for a denominator
    // of 5 - 3 = 2, hence 50%.
    QTest::newRow("excluded cases") << one << 5 << mixed << true << false << QByteArray("1 50.00%")
                                    << u"排除件數:3  分母=2"_qs << none;
    // With nothing left out, all 1 + 2 + 1 + 1 orders count against 5 cases.
    QTest::newRow("excluded cases counted")
        << one << 5 << mixed << false << false << QByteArray("5 100.00%") << u"排除件數:0  分母=5"_qs << none;

    // A denominator of 0: every order counted, every percentage left at its reset text, and the
    // division reported when some order reached a row.
    const QList<QByteArray> two{"23401C", "53010C"};
    // Four claimed cases, all excluded, bring the denominator to 0; the case added to each list
    // below supplies the orders.
    QList<TallyCase> allOut(4, TallyCase{"E1", {}});
    QList<TallyCase> reaching = allOut;
    reaching += TallyCase{"01", {k23401C, {'1', "53010C"}, k23401C}};
    QTest::newRow("denominator 0, rows reached")
        << two << 4 << reaching << true << false << QByteArray("2 00.00%|1 00.00%")
        << u"排除件數:4  分母=0"_qs << QByteArray("Floating point division by zero");
    // Neither order reaches a row: 11111A is in no condition, and type G does not count even
    // though its code matches. So no error is expected, although the denominator is 0 here too.
    QList<TallyCase> missing = allOut;
    missing += TallyCase{"01", {{'1', "11111A"}, {'G', "23401C"}}};
    QTest::newRow("denominator 0, no row reached")
        << two << 4 << missing << true << false << QByteArray("0 00.00%|0 00.00%") << u"排除件數:4  分母=0"_qs
        << none;
}

// QFETCH finds a column by the variable's name and needs the type it was declared with, so a
// change to a column has to be made here too.
TallyRow fetchTallyRow() {
    QFETCH(QList<QByteArray>, conditions);
    QFETCH(int, claimed);
    QFETCH(QList<TallyCase>, cases);
    QFETCH(bool, unuseDT05);
    QFETCH(bool, noC1);
    QFETCH(QByteArray, cells);
    QFETCH(QString, excluded);
    QFETCH(QByteArray, error);
    // The values fill the fields of TallyRow by position, so their order must follow its
    // declaration.
    return {conditions, claimed, cases, unuseDT05, noC1, cells, excluded, error};
}

} // namespace taly::test
