/*
 * Builds small claim sets on disk, counts them with CountClaimSet and compares what arrives in the
 * table, the labels, the progress bar and the message boxes. A Run holds one set with its window
 * state: a test fills the conditions, options and records, calls write(), then count(), and reads
 * the results from cells(), label() and host. The order matters, because count() sees only what
 * write() has put in the folder. The data functions supply byte-exact fields and expected values
 * for the three files totfa.10, dtlfa.10 and ordfa.10. Further tests make an open, a read or a
 * progress step fail and check which results remain.
 */
#include "claims/claimset10.h"
#include "core/casetypes.h"
#include "core/conditions.h"
#include "core/errors.h"
#include "core/indicatortable.h"
#include "core/text.h"
#include "tests/support/claimset10writer.h"
#include "tests/support/conditionsfixture.h"
#include "tests/support/recordinghost.h"
#include "tests/support/tallytable.h"
#include "tests/support/testutil.h"
#include "tests/support/unreadable.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QtTest>

#include <functional>
#include <map>

using namespace taly;
using namespace taly::test;
using namespace Qt::Literals::StringLiterals;

namespace {

using L = Host::Label;

OrderRecord order(const QByteArray& caseType, const QList<OrderSlot>& slots) {
    return {caseType, slots};
}

// One claim set in its own folder, with the window state that a count reads and writes.
struct Run {
    // Deleted together with the Run, so every data row starts with an empty folder and no file of
    // an earlier row can be counted.
    QTemporaryDir dir;
    ClaimSet10Writer set;
    IndicatorTable table;
    CodeIndex index;
    CaseTypeList excluded;
    RecordingHost host;
    CountOptions options;

    // exclusion() expects fourteen case types to drop out although no test names them to the
    // count, so the list has to be filled before count() passes it on. It takes effect only with
    // options.unuseDT05; with that off the same types count.
    Run() { excluded.fill(); }

    // Each string makes one table row. Commas put several codes on the same row, as
    // "53010C,53011C" does in ordersPerRow.
    void conditions(const QList<QByteArray>& rows) { fillConditions(table, index, rows); }

    // Call it after the last change to set and before count(); a later change to set does not
    // reach the files.
    bool write() { return set.write(dir.path()); }
    QString path(const QString& name) const { return dir.filePath(name); }

    // Counts the set; gives the error text, empty when none arose.
    QByteArray count() {
        // Only Error becomes text. An exception of another type leaves the function, so it cannot
        // pass for a result.
        try {
            CountClaimSet(dir.path(), options, excluded, index, table, host);
        } catch (const Error& e) {
            return e.message();
        }
        return {};
    }

    // "count percent" per row, rows separated by "|".
    QByteArray cells() const {
        // The separator goes before every row but the first, so two rows read "1 10.00%|0 00.00%"
        // and an empty table gives an empty text.
        QByteArray out;
        for (int r = 0; r < table.size(); ++r) {
            if (r) out += '|';
            out += table.count(r) + ' ' + table.percent(r);
        }
        return out;
    }
    // Stands for the result of an earlier count. A cell that still shows these values afterwards
    // was not touched, which is how the tests tell a reset table from one left alone.
    void setCells(const QByteArray& count, const QByteArray& percent) {
        for (int r = 0; r < table.size(); ++r) {
            table.setCount(r, count);
            table.setPercent(r, percent);
        }
    }
    QByteArray label(L which) const { return host.label(which); }
};

// Labels hold Big5 bytes, as the decoding in sharedTally shows, so the expected text is built in
// the same form. The month is added as raw bytes; an empty one leaves just the caption.
QByteArray monthLabel(const QByteArray& month) {
    return b5("申報年月:") + month;
}
// The number is shown without padding: a field of "00001234" gives 1234 here.
QByteArray claimedLabel(int n) {
    return b5("申報件數(含慢箋):") + QByteArray::number(n);
}
// The denominator is passed in, not derived, so each test states it on its own: 118 claimed less 2
// excluded is given as 116.
QByteArray excludedLabel(int excluded, int denominator) {
    return b5("排除件數:") + QByteArray::number(excluded) + b5("  分母=") + QByteArray::number(denominator);
}

const OrderSlot k23401C{'1', "23401C"};

// A file that the system opens for reading but whose read fails: a sysfs attribute without a
// value to show. Empty when this system has none.
QString failingReadFile() {
    const char* const candidates[] = {"/sys/devices/software/power/autosuspend_delay_ms",
                                      "/sys/devices/platform/power/autosuspend_delay_ms"};
    for (const char* c : candidates) {
        const QString name = QString::fromLatin1(c);
        // 380 bytes is one ordfa.10 record. A shorter file would hold no whole record, and the
        // count could finish without the failing read this file is wanted for.
        if (QFileInfo(name).size() < 380) continue;
        QFile f(name);
        // Unbuffered, so that the read below goes to the system directly. A candidate that cannot
        // be opened is passed over, because an open failure is a different case with a different
        // error text.
        if (!f.open(QIODevice::ReadOnly | QIODevice::Unbuffered)) continue;
        char buf[16];
        // Only a negative result is a failed read; 0 bytes would merely mean the end of the file.
        if (f.read(buf, sizeof buf) < 0) return name;
    }
    return {};
}

// Runs f with the rights of an ordinary user when the test runs as root, who could read a file
// without read permission. False when that is impossible here.
bool asOrdinaryUser(const std::function<void()>& f) {
    // f runs while this object is alive. If the change of rights did not work, f is not called at
    // all, and the caller has to skip its checks because no result was produced.
    const test::PermissionsChecked checked;
    if (!checked.ok()) return false;
    f();
    return true;
}

// A host whose progress step fails after a number of records, like a read that fails inside
// ordfa.10: what the count made before must stay in the table.
class FailingHost : public RecordingHost {
  public:
    int failAt = 0;
    // The step is recorded before the error is thrown, so with failAt at 3 the third step is
    // already in the position when the read ends.
    void stepProgressBy(int d) override {
        RecordingHost::stepProgressBy(d);
        if (progress.position == failAt) throw Error("Disk read error");
    }
};

} // namespace

// denominatorZero_data stores a QList of these records in a test column, which goes through Qt's
// metatype system. The macro specialises a global template, so it stands outside the unnamed
// namespace.
Q_DECLARE_METATYPE(taly::test::OrderRecord)

class tst_ClaimSet10 : public QObject {
    Q_OBJECT
  private Q_SLOTS:
    // QtTest pairs slots by name: it calls the slot ending in _data first to fill the rows, then
    // runs the test once for each row. Renaming one of a pair without the other breaks the link,
    // and QFETCH then finds no data.
    void partialRecords_data();
    void partialRecords();
    void totfaForms_data();
    void totfaForms();
    void claimedCasesField_data();
    void claimedCasesField();
    void caseRecordCheck_data();
    void caseRecordCheck();
    void mismatchShownOnceAndCountingGoesOn();
    void exclusion_data();
    void exclusion();
    void orderTypes_data();
    void orderTypes();
    void codeField_data();
    void codeField();
    void codeKeys_data();
    void codeKeys();
    void slotPositionsAndUnreadBytes_data();
    void slotPositionsAndUnreadBytes();
    void ordersPerRow();
    void sharedTally_data();
    void sharedTally();
    void earlierCountsAreReset();
    void rowBeyondTableIsNeverFollowed();
    void denominatorZero_data();
    void denominatorZero();
    void fileNamesIgnoreCase_data();
    void fileNamesIgnoreCase();
    void openFailures_data();
    void openFailures();
    void readFailure_data();
    void readFailure();
    void failureInsideOrdfaKeepsCounts();
    void largeSetAcrossBlocks();
};

void tst_ClaimSet10::partialRecords_data() {
    QTest::addColumn<int>("cases");
    QTest::addColumn<int>("dtlfaTail");
    QTest::addColumn<int>("orders");
    QTest::addColumn<int>("ordfaTail");
    QTest::newRow("whole records") << 3 << 0 << 4 << 0;
    QTest::newRow("dtlfa 1 byte over") << 3 << 1 << 4 << 0;
    QTest::newRow("dtlfa 247 bytes over") << 3 << 247 << 4 << 0;
    QTest::newRow("ordfa 1 byte over") << 3 << 0 << 4 << 1;
    QTest::newRow("ordfa 379 bytes over") << 3 << 0 << 4 << 379;
    // Both files are shorter than one record, so there are 0 cases and 0 orders. The denominator
    // is 0 as well, yet no error is expected because no order reaches a row.
    QTest::newRow("only partial records") << 0 << 200 << 0 << 300;
}

// A trailing partial record neither counts nor adds: its bytes would exclude a case and count an
// order if they were read.
void tst_ClaimSet10::partialRecords() {
    QFETCH(int, cases);
    QFETCH(int, dtlfaTail);
    QFETCH(int, orders);
    QFETCH(int, ordfaTail);
    Run run;
    run.conditions({"23401C"});
    // Without this option an E1 tail that was read by mistake would not show in the Excluded
    // label.
    run.options.unuseDT05 = true;
    run.set.setClaimed(cases);
    run.set.addCases(cases);
    for (int i = 0; i < orders; ++i)
        run.set.orders.append(order("01", {k23401C}));
    run.set.dtlfaTail = ClaimSet10Writer::dtlfaRecord("E1").left(dtlfaTail);
    run.set.ordfaTail = ClaimSet10Writer::ordfaRecord(order("01", {k23401C, k23401C})).left(ordfaTail);
    QVERIFY(run.write());

    QCOMPARE(run.count(), QByteArray());
    QVERIFY(run.host.boxes.isEmpty());
    QCOMPARE(run.label(L::Excluded), excludedLabel(0, cases));
    // The maximum is the number of whole records: 4 records and a tail of 379 bytes are 1899
    // bytes, and 1899 / 380 gives 4.
    QCOMPARE(run.host.progress.maximum, orders);
    QCOMPARE(run.host.progress.position, orders);
    QCOMPARE(run.table.count(0), QByteArray::number(orders));
}

void tst_ClaimSet10::totfaForms_data() {
    QTest::addColumn<QByteArray>("totfa");
    QTest::addColumn<QByteArray>("month");
    QTest::addColumn<int>("claimed");
    const QByteArray whole = ClaimSet10Writer::totfaRecord("11403", "00000042");
    QTest::newRow("0 bytes") << QByteArray() << QByteArray() << 0;
    // The month starts after 12 bytes, so this file ends just before it, and the 14-byte file
    // below holds its first two digits. A short file gives what is there, not an error.
    QTest::newRow("12 bytes") << whole.left(12) << QByteArray() << 0;
    QTest::newRow("14 bytes") << whole.left(14) << QByteArray("11") << 0;
    // The claimed field ends with byte 280. One byte less turns "00000042" into "0000004", which
    // is read as 4.
    QTest::newRow("279 bytes: field cut to 0000004") << whole.left(279) << QByteArray("11403") << 4;
    QTest::newRow("whole record") << whole << QByteArray("11403") << 42;
    QTest::newRow("more records after the first")
        << whole + ClaimSet10Writer::totfaRecord("99999", "00000007") << QByteArray("11403") << 42;
    // The literal is split because "\003" would be a single octal escape. The explicit length 5
    // keeps the bytes after the NUL, which a plain conversion would drop.
    QTest::newRow("month ends at NUL") << ClaimSet10Writer::totfaRecord(QByteArray("11\0"
                                                                                   "03",
                                                                                   5),
                                                                        "00000001")
                                       << QByteArray("11") << 1;
    // The month is neither trimmed nor checked for digits, unlike the claimed field, which is read
    // as a number.
    QTest::newRow("month taken unchanged")
        << ClaimSet10Writer::totfaRecord(" 1a4.", "00000001") << QByteArray(" 1a4.") << 1;
    QTest::newRow("zero-filled record")
        << ClaimSet10Writer::totfaRecord("11403", "00000003", '\0') << QByteArray("11403") << 3;
}

void tst_ClaimSet10::totfaForms() {
    QFETCH(QByteArray, totfa);
    QFETCH(QByteArray, month);
    QFETCH(int, claimed);
    Run run;
    // Leaves out the writer's own record, so that the tail below is the entire content of totfa.10
    // and its length is exactly that of the data row.
    run.set.totfaEmpty = true;
    run.set.totfaTail = totfa;
    run.set.addCases(claimed);
    QVERIFY(run.write());

    // The month has two readers, this function and the count. Both must take the same bytes from a
    // short or odd record.
    QCOMPARE(claimMonthOfSet(run.dir.path()), month);
    QCOMPARE(run.count(), QByteArray());
    QCOMPARE(run.label(L::ClaimMonth), monthLabel(month));
    QCOMPARE(run.label(L::ClaimedCases), claimedLabel(claimed));
}

void tst_ClaimSet10::claimedCasesField_data() {
    QTest::addColumn<QByteArray>("field");
    QTest::addColumn<int>("claimed");
    QTest::newRow("leading zeros") << QByteArray("00001234") << 1234;
    QTest::newRow("leading blanks") << QByteArray("    1234") << 1234;
    // A blank after or between the digits makes the whole field 0; the digits before it are not
    // kept. A NUL instead ends the text and leaves what stands before it: "000123", NUL, "9" gives
    // 123.
    QTest::newRow("trailing blanks") << QByteArray("1234    ") << 0;
    QTest::newRow("all blanks") << QByteArray("        ") << 0;
    QTest::newRow("blank inside") << QByteArray("0012 345") << 0;
    QTest::newRow("letter") << QByteArray("0000123a") << 0;
    QTest::newRow("plus sign") << QByteArray("+0001234") << 1234;
    // The sign is accepted, so the claimed number can be negative. The Excluded label then shows a
    // denominator of -12 too.
    QTest::newRow("minus after blanks") << QByteArray("  -00012") << -12;
    QTest::newRow("ends at NUL") << QByteArray("000123\0"
                                               "9",
                                               8)
                                 << 123;
    // Split for the same reason as the month above: a digit right after "\0" would join the
    // escape. With nothing before the NUL the field is empty and counts as 0.
    QTest::newRow("NUL first") << QByteArray("\0"
                                             "0001234",
                                             8)
                               << 0;
    QTest::newRow("eight digits") << QByteArray("99999999") << 99999999;
}

void tst_ClaimSet10::claimedCasesField() {
    QFETCH(QByteArray, field);
    QFETCH(int, claimed);
    Run run;
    run.set.claimedField = field;
    run.set.addCases(3);
    QVERIFY(run.write());
    QCOMPARE(run.count(), QByteArray());
    QCOMPARE(run.label(L::ClaimedCases), claimedLabel(claimed));
    // The denominator comes from the claimed number, not from the 3 case records written: 1234
    // claimed gives 1234, whatever dtlfa.10 holds.
    QCOMPARE(run.label(L::Excluded), excludedLabel(0, claimed));
}

void tst_ClaimSet10::caseRecordCheck_data() {
    QTest::addColumn<QByteArray>("field");
    QTest::addColumn<int>("cases");
    QTest::addColumn<bool>("mismatch");
    QTest::newRow("equal") << QByteArray("00000005") << 5 << false;
    QTest::newRow("empty dtlfa, 0 claimed") << QByteArray("00000000") << 0 << false;
    QTest::newRow("empty dtlfa, 5 claimed") << QByteArray("00000005") << 0 << true;
    // An unreadable number counts as 0, which agrees with 0 records, so no box appears. The next
    // row has 2 records against that same 0 and does get one.
    QTest::newRow("not a number, no records") << QByteArray("       x") << 0 << false;
    QTest::newRow("not a number, 2 records") << QByteArray("       x") << 2 << true;
    QTest::newRow("more records") << QByteArray("00000118") << 120 << true;
    QTest::newRow("fewer records") << QByteArray("00000118") << 117 << true;
}

void tst_ClaimSet10::caseRecordCheck() {
    QFETCH(QByteArray, field);
    QFETCH(int, cases);
    QFETCH(bool, mismatch);
    Run run;
    run.set.claimedField = field;
    run.set.addCases(cases);
    QVERIFY(run.write());
    QCOMPARE(run.count(), QByteArray());
    // The whole list is compared, so a second box or a different text fails as well. The count
    // itself still ends without an error.
    QCOMPARE(run.host.boxTexts(), mismatch ? QStringList{QStringLiteral("總件數不符")} : QStringList());
    if (mismatch) QCOMPARE(run.host.boxes[0].kind, RecordingHost::Kind::Error);
}

// 120 case records of which 2 are excluded, 118 claimed: one box, then the whole count against 116.
void tst_ClaimSet10::mismatchShownOnceAndCountingGoesOn() {
    Run run;
    run.conditions({"23401C"});
    run.options.unuseDT05 = true;
    run.set.setClaimed(118);
    run.set.addCases(118);
    run.set.addCases(2, "E1");
    for (int i = 0; i < 29; ++i)
        run.set.orders.append(order("01", {k23401C}));
    QVERIFY(run.write());
    QCOMPARE(run.count(), QByteArray());
    QCOMPARE(run.host.boxTexts(), QStringList{QStringLiteral("總件數不符")});
    QCOMPARE(run.label(L::Excluded), excludedLabel(2, 116));
    // 29 / 116 is 25.00%. Had the 120 records been the base, the denominator would be 118 and the
    // cell 24.58%, so the percentage shows which number was used.
    QCOMPARE(run.cells(), QByteArray("29 25.00%"));
}

void tst_ClaimSet10::exclusion_data() {
    QTest::addColumn<bool>("unuseDT05");
    QTest::addColumn<QByteArrayList>("caseTypes");  // dtlfa.10, one per case
    QTest::addColumn<QByteArrayList>("orderTypes"); // ordfa.10, one 23401C order each
    QTest::addColumn<int>("excludedCases");
    QTest::addColumn<int>("counted");
    // With the option on, E1, e1 and hN drop out and 01, C1 and 08 stay, hence 3 and 3.
    const QByteArrayList mixed{"01", "E1", "e1", "hN", "C1", "08"};
    QTest::newRow("off: every type counts") << false << mixed << mixed << 0 << 6;
    QTest::newRow("on: listed types in any case") << true << mixed << mixed << 3 << 3;
    // The first fourteen are the excluded types. The last five are not, among them 1E, the reverse
    // of a listed type, so 19 orders leave 5 counted.
    const QByteArrayList all{"A1", "A2", "A3", "B1", "B6", "B7", "B8", "B9", "C4", "D1",
                             "D2", "HN", "BA", "E1", "01", "02", "C1", "AA", "1E"};
    QTest::newRow("on: the fourteen types") << true << all << all << 14 << 5;
    // The NUL cuts the type to "E", which matches no listed type. The length 2 is given so that
    // the NUL becomes part of the value.
    QTest::newRow("on: case type cut at NUL")
        << true << QByteArrayList{QByteArray("E\0", 2)} << QByteArrayList{QByteArray("E\0", 2)} << 0 << 1;
    // The order record's own case type decides, not the case it belongs to.
    QTest::newRow("on: order's own case type")
        << true << QByteArrayList{"01", "E1"} << QByteArrayList{"E1", "01"} << 1 << 1;
}

void tst_ClaimSet10::exclusion() {
    QFETCH(bool, unuseDT05);
    QFETCH(QByteArrayList, caseTypes);
    QFETCH(QByteArrayList, orderTypes);
    QFETCH(int, excludedCases);
    QFETCH(int, counted);
    Run run;
    run.conditions({"23401C"});
    run.options.unuseDT05 = unuseDT05;
    // Fixed at 100 whatever the number of records, which keeps the denominator above 0: 14
    // excluded cases leave 86. The size check may show a box here, which this test does not look
    // at.
    run.set.setClaimed(100);
    run.set.caseTypes = caseTypes;
    for (const QByteArray& t : orderTypes)
        run.set.orders.append(order(t, {k23401C}));
    QVERIFY(run.write());
    QCOMPARE(run.count(), QByteArray());
    QCOMPARE(run.label(L::Excluded), excludedLabel(excludedCases, 100 - excludedCases));
    QCOMPARE(run.table.count(0), QByteArray::number(counted));
    // Every order record moves the bar, also one of an excluded case.
    QCOMPARE(run.host.progress.position, int(orderTypes.size()));
}

void tst_ClaimSet10::orderTypes_data() {
    QTest::addColumn<int>("type");
    QTest::addColumn<bool>("noC1");
    QTest::addColumn<bool>("counts");
    QTest::newRow("blank") << int(' ') << false << false;
    QTest::newRow("letter") << int('G') << false << false;
    QTest::newRow("small letter") << int('a') << false << false;
    QTest::newRow("NUL") << 0 << false << false;
    // The neighbours of the digit range in ASCII, '/' just before '0' and ':' just after '9',
    // catch a bound that is off by one.
    QTest::newRow("byte before 0") << int('/') << false << false;
    QTest::newRow("byte after 9") << int(':') << false << false;
    QTest::newRow("high byte") << 0xA4 << false << false;
    for (char d = '0'; d <= '9'; ++d)
        QTest::addRow("%c", d) << int(d) << false << true;
    // noC1 takes out type 4 alone; 3 and 5 on either side go on counting.
    QTest::newRow("4 with noC1") << int('4') << true << false;
    QTest::newRow("3 with noC1") << int('3') << true << true;
    QTest::newRow("5 with noC1") << int('5') << true << true;
}

void tst_ClaimSet10::orderTypes() {
    QFETCH(int, type);
    QFETCH(bool, noC1);
    QFETCH(bool, counts);
    Run run;
    run.conditions({"23401C"});
    run.options.noC1 = noC1;
    run.set.setClaimed(10);
    run.set.addCases(10);
    // Where char is signed, 0xA4 becomes a negative value, so the check must also turn away what
    // lies below '0'.
    run.set.orders.append(order("01", {{char(type), "23401C"}}));
    QVERIFY(run.write());
    QCOMPARE(run.count(), QByteArray());
    QCOMPARE(run.cells(), counts ? QByteArray("1 10.00%") : QByteArray("0 00.00%"));
}

void tst_ClaimSet10::codeField_data() {
    QTest::addColumn<QByteArray>("field"); // the twelve code bytes; shorter ones are blank-filled
    QTest::addColumn<bool>("counts");
    QTest::newRow("as indexed") << QByteArray("23401C") << true;
    // One blank, six code bytes and five blanks fill the twelve bytes exactly. Blanks at both ends
    // are dropped and case is ignored before the code is looked up.
    QTest::newRow("blank, lower case, five blanks") << QByteArray(" 23401c     ") << true;
    QTest::newRow("control bytes around") << QByteArray("\t23401C\r\n\x01") << true;
    // The NUL ends the field, so the five letters after it are not part of the code. In the row
    // below it comes first and leaves an empty code, which finds nothing here.
    QTest::newRow("field ends at NUL") << QByteArray("23401C\0"
                                                     "XYZAB",
                                                     12)
                                       << true;
    QTest::newRow("NUL first") << QByteArray("\0"
                                             "23401C",
                                             7)
                               << false;
    // Only the ends are trimmed. A blank inside stays part of the code and makes it a different
    // one.
    QTest::newRow("blank inside") << QByteArray("2340 1C") << false;
    QTest::newRow("other code") << QByteArray("23401D") << false;
    QTest::newRow("longer code") << QByteArray("23401CX") << false;
    QTest::newRow("empty") << QByteArray() << false;
}

void tst_ClaimSet10::codeField() {
    QFETCH(QByteArray, field);
    QFETCH(bool, counts);
    Run run;
    run.conditions({"23401C"});
    run.set.setClaimed(10);
    run.set.addCases(10);
    run.set.orders.append(order("01", {{'2', field}}));
    QVERIFY(run.write());
    QCOMPARE(run.count(), QByteArray());
    QCOMPARE(run.table.count(0), counts ? QByteArray("1") : QByteArray("0"));
}

void tst_ClaimSet10::codeKeys_data() {
    QTest::addColumn<QByteArray>("key"); // as the index holds it
    QTest::addColumn<QByteArray>("field");
    QTest::addColumn<bool>("counts");
    QTest::newRow("one-byte code") << QByteArray("A") << QByteArray("A") << true;
    QTest::newRow("one-byte code after a blank") << QByteArray("A") << QByteArray(" A") << true;
    QTest::newRow("blank inside kept") << QByteArray("A B") << QByteArray("A B") << true;
    QTest::newRow("key in lower case") << QByteArray("ab123c") << QByteArray("AB123C") << true;
    QTest::newRow("both in lower case") << QByteArray("ab123c") << QByteArray("ab123c") << true;
    QTest::newRow("same first bytes, other code") << QByteArray("AB123C") << QByteArray("AB124C") << false;
    // Case is ignored byte by byte, with no regard to Big5 pairs: 0x61 and 0x41 are equal even as
    // the second byte of a character, so these two codes match.
    QTest::newRow("Big5 code, letter as second byte")
        << QByteArray("\xa4\x61\xa4\x41") << QByteArray("\xa4\x41\xa4\x61") << true;
    // Blanks are trimmed to nothing, and an empty code is looked up like any other, so an empty
    // key in the index is found.
    QTest::newRow("empty key, blank field") << QByteArray() << QByteArray() << true;
    QTest::newRow("empty key, NUL field") << QByteArray() << QByteArray(12, '\0') << true;
}

// Every form of code the index can hold is found; the quick tests in front of the index never
// turn a match away.
void tst_ClaimSet10::codeKeys() {
    QFETCH(QByteArray, key);
    QFETCH(QByteArray, field);
    QFETCH(bool, counts);
    Run run;
    // Row and index entry are made by hand so that the test decides the exact key passed to the
    // index, including one in lower case or an empty one.
    run.table.append({key, QByteArray(), "0", "0%"});
    auto g = std::make_unique<TgroupNo>();
    g->rows = {0};
    run.index.append(key, std::move(g));
    run.set.setClaimed(4);
    run.set.addCases(4);
    // The same code stands in two slots, so the second lookup must give the same answer as the
    // first, also if that answer was remembered: 2 for a match, 0 otherwise.
    run.set.orders.append(order("01", {{'1', field}, {'1', field}}));
    QVERIFY(run.write());
    QCOMPARE(run.count(), QByteArray());
    QCOMPARE(run.table.count(0), counts ? QByteArray("2") : QByteArray("0"));
}

void tst_ClaimSet10::slotPositionsAndUnreadBytes_data() {
    QTest::addColumn<int>("slot");
    QTest::addColumn<char>("fill");
    QTest::addColumn<bool>("lineEnds");
    for (int s = 0; s < 5; ++s) {
        QTest::addRow("slot %d, blanks", s) << s << ' ' << false;
        QTest::addRow("slot %d, NUL bytes and line ends", s) << s << '\0' << true;
        QTest::addRow("slot %d, letters", s) << s << 'Z' << true;
    }
}

// Each slot is read at its own place, and nothing outside the fields changes the count.
void tst_ClaimSet10::slotPositionsAndUnreadBytes() {
    QFETCH(int, slot);
    QFETCH(char, fill);
    QFETCH(bool, lineEnds);
    Run run;
    // The second condition is twelve bytes long and fills the code field completely, so a read
    // that is one byte off no longer matches it.
    run.conditions({"23401C", "ZZZZZZZZZZZZ"});
    run.set.fill = fill;
    run.set.lineEnds = lineEnds;
    run.set.setClaimed(4);
    run.set.addCases(4);
    QList<OrderSlot> slots;
    for (int s = 0; s < 5; ++s)
        slots.append(s == slot ? k23401C : OrderSlot{'5', "ZZZZZZZZZZZZ"});
    // The unread tail of every slot holds a digit and a code that would count if it were read.
    QByteArray record = ClaimSet10Writer::ordfaRecord(order("01", slots), fill, lineEnds);
    for (int s = 0; s < 5; ++s) {
        // Slots begin at byte 50 and are 66 bytes apart. The type takes 1 byte and the code 12, so
        // the unread part starts 13 bytes in; for slot 4 that is 50 + 264 + 13 = 327. The fifth
        // slot ends at 380, the end of the record.
        char* rest = record.data() + 50 + 66 * s + 13;
        std::memcpy(rest, "123401C", 7);
        // One digit and twelve letters, 13 bytes, have the form of a complete type and code. The
        // lengths leave out the literals' closing NUL, which would otherwise end up in the record.
        std::memcpy(rest + 20, "1ZZZZZZZZZZZZ", 13);
    }
    std::memcpy(record.data() + 20, "123401C", 7); // between the case type and slot 0
    // Handed over as the tail because the writer would build a record from orders itself, without
    // the bytes planted above.
    run.set.ordfaTail = record;                    // a whole record, written as built
    QVERIFY(run.write());
    QCOMPARE(run.count(), QByteArray());
    // One slot holds 23401C and four hold the other code. Against 4 claimed cases that is 25.00%
    // and 100.00%; a planted code that was read would raise one of the counts.
    QCOMPARE(run.cells(), QByteArray("1 25.00%|4 100.00%"));
    QCOMPARE(run.label(L::ClaimMonth), monthLabel("11403"));
}

// Orders, not cases: two slots of one row add two, a row counts each of its codes, and a code in
// two rows adds to both.
void tst_ClaimSet10::ordersPerRow() {
    Run run;
    run.conditions({"23401C", "53010C,53011C", "00109C,23401C", "99999Z"});
    run.set.setClaimed(40);
    run.set.addCases(40);
    // An empty slot between filled ones does not end the record: the second 23401C stands in the
    // fourth slot and still counts.
    run.set.orders = {
        order("01", {k23401C, {}, {}, {'2', "23401C"}}),
        order("01", {{}, {'1', "53010C"}, {}, {}, {'1', "53011C"}}),
        order("04", {{}, {}, {'0', "00109C"}}),
        order("01", {{'9', "53011c"}}),
    };
    QVERIFY(run.write());
    QCOMPARE(run.count(), QByteArray());
    // Row 0 has 2 of 40, 5.00%. Row 1 gets 53010C once and 53011C twice, once in lower case, which
    // makes 3 or 7.50%. Row 2 gets 00109C once and both 23401C orders, also 3. Nothing reaches row
    // 3.
    QCOMPARE(run.cells(), QByteArray("2 05.00%|3 07.50%|3 07.50%|0 00.00%"));
    QCOMPARE(run.host.progress.maximum, 4);
    QCOMPARE(run.host.progress.position, 4);
}

void tst_ClaimSet10::sharedTally_data() {
    tallyTable();
}

// The counting both readers share: one dtlfa record per case, one ordfa record per order.
void tst_ClaimSet10::sharedTally() {
    const TallyRow row = fetchTallyRow();
    Run run;
    run.conditions(row.conditions);
    run.options.unuseDT05 = row.unuseDT05;
    run.options.noC1 = row.noC1;
    // Old values stand in the table first, so the expected cells also show what the count does
    // with them when it ends in an error.
    run.setCells("7", "12.00%");
    run.set.setClaimed(row.claimed);
    for (const TallyCase& c : row.cases) {
        run.set.caseTypes.append(c.caseType);
        // Every order gets a record of its own with a single slot and repeats the type of its
        // case, because the order record's type is the one that decides.
        for (const TallyOrder& o : c.orders)
            run.set.orders.append(order(c.caseType, {{o.type, o.code}}));
    }
    QVERIFY(run.write());
    QCOMPARE(run.count(), row.error);
    QCOMPARE(run.cells(), row.cells);
    // The shared table holds the expected label as Unicode text, so the Big5 label is decoded
    // before the comparison.
    QCOMPARE(text::fromBig5(run.label(L::Excluded)), row.excluded);
}

void tst_ClaimSet10::earlierCountsAreReset() {
    Run run;
    run.conditions({"23401C", "53010C"});
    run.setCells("7", "12.00%");
    run.set.setClaimed(10);
    run.set.addCases(10);
    run.set.orders.append(order("01", {k23401C}));
    QVERIFY(run.write());
    QCOMPARE(run.count(), QByteArray());
    // The second row is reached by no order and must still lose its old 7 and 12.00%, so the reset
    // covers rows without a match.
    QCOMPARE(run.cells(), QByteArray("1 10.00%|0 00.00%"));
}

void tst_ClaimSet10::rowBeyondTableIsNeverFollowed() {
    Run run;
    run.table.append({"23401C", QByteArray(), "0", "0%"});
    auto g = std::make_unique<TgroupNo>();
    // The table has one row, so only 0 is valid. It stands after a number that is too high, which
    // shows that a bad number is skipped and does not end the list.
    g->rows = {3, 0, -1, 100000};
    run.index.append("23401C", std::move(g));
    run.set.setClaimed(10);
    run.set.addCases(10);
    run.set.orders.append(order("01", {k23401C, k23401C}));
    QVERIFY(run.write());
    QCOMPARE(run.count(), QByteArray());
    // Two orders of 10 claimed. The three numbers outside the table add nothing and raise no
    // error.
    QCOMPARE(run.cells(), QByteArray("2 20.00%"));
}

void tst_ClaimSet10::denominatorZero_data() {
    QTest::addColumn<QByteArray>("claimedField");
    QTest::addColumn<int>("excludedCases");
    QTest::addColumn<QList<OrderRecord>>("orders");
    QTest::addColumn<QByteArray>("cells");
    QTest::addColumn<bool>("error");
    // Row 0 is reached by the first, third and fourth record and row 1 by the third, hence 3 and
    // 1. The second record has no orders and only moves the bar.
    const QList<OrderRecord> reaching{order("01", {k23401C}), order("01", {}),
                                      order("01", {{'1', "53010C"}, k23401C}), order("01", {k23401C})};
    // One order has a code that no row holds, the other a known code with a blank type. Neither
    // reaches a row, so nothing is divided and no error follows.
    const QList<OrderRecord> missing{order("01", {{'1', "11111A"}}), order("01", {{' ', "23401C"}})};
    const QList<OrderRecord> excludedOnly{order("E1", {k23401C}), order("e1", {{'1', "53010C"}})};
    QTest::newRow("100 claimed, 100 excluded, rows reached")
        << QByteArray("00000100") << 100 << reaching << QByteArray("3 00.00%|1 00.00%") << true;
    QTest::newRow("no row reached") << QByteArray("00000100") << 100 << missing
                                    << QByteArray("0 00.00%|0 00.00%") << false;
    QTest::newRow("only excluded orders")
        << QByteArray("00000100") << 100 << excludedOnly << QByteArray("0 00.00%|0 00.00%") << false;
    // The blank inside makes the claimed number 0, so the denominator is 0 with no case excluded
    // at all.
    QTest::newRow("claimed not a number, rows reached")
        << QByteArray("12 4    ") << 0 << reaching << QByteArray("3 00.00%|1 00.00%") << true;
}

// A denominator of 0 counts every order to the end, keeps every percentage at its reset text, and
// then reports the division by zero when some order reached a row.
void tst_ClaimSet10::denominatorZero() {
    QFETCH(QByteArray, claimedField);
    QFETCH(int, excludedCases);
    QFETCH(QList<OrderRecord>, orders);
    QFETCH(QByteArray, cells);
    QFETCH(bool, error);
    Run run;
    run.conditions({"23401C", "53010C"});
    run.setCells("7", "12.00%");
    // Needed for the 100 E1 cases to be taken off the 100 claimed; without it the denominator
    // would stay at 100.
    run.options.unuseDT05 = true;
    run.set.claimedField = claimedField;
    run.set.addCases(excludedCases, "E1");
    run.set.orders = orders;
    QVERIFY(run.write());
    QCOMPARE(run.count(), error ? QByteArray("Floating point division by zero") : QByteArray());
    QCOMPARE(run.cells(), cells);
    QCOMPARE(run.label(L::Excluded), excludedLabel(excludedCases, 0));
    // The bar has reached the last order record although an error is reported, so the error comes
    // after the loop and not at the first match.
    QCOMPARE(run.host.progress.position, int(orders.size()));
}

void tst_ClaimSet10::fileNamesIgnoreCase_data() {
    QTest::addColumn<QStringList>("names");
    QTest::newRow("lower case") << QStringList{u"totfa.10"_s, u"dtlfa.10"_s, u"ordfa.10"_s};
    QTest::newRow("upper case") << QStringList{u"TOTFA.10"_s, u"DTLFA.10"_s, u"ORDFA.10"_s};
    QTest::newRow("mixed") << QStringList{u"Totfa.10"_s, u"dTlFa.10"_s, u"OrdFA.10"_s};
}

void tst_ClaimSet10::fileNamesIgnoreCase() {
    QFETCH(QStringList, names);
    Run run;
    run.conditions({"23401C"});
    // The names matter where the file system tells upper from lower case: there the count has to
    // search the folder for a matching name instead of opening a fixed one.
    run.set.totfaName = names[0];
    run.set.dtlfaName = names[1];
    run.set.ordfaName = names[2];
    run.set.setClaimed(2);
    run.set.addCases(2);
    run.set.orders.append(order("01", {k23401C}));
    QVERIFY(run.write());
    QCOMPARE(claimMonthOfSet(run.dir.path()), QByteArray("11403"));
    QCOMPARE(run.count(), QByteArray());
    QCOMPARE(run.cells(), QByteArray("1 50.00%"));
    QVERIFY(run.host.boxes.isEmpty());
}

void tst_ClaimSet10::openFailures_data() {
    QTest::addColumn<QString>("file");
    QTest::addColumn<QString>("how"); // missing, directory, no read permission
    QTest::addColumn<QByteArray>("error");
    for (const char* file : {"totfa.10", "dtlfa.10", "ordfa.10"}) {
        const QString name = QString::fromLatin1(file);
        QTest::addRow("%s missing", file) << name << u"missing"_s << QByteArray("File not found");
        QTest::addRow("%s a folder", file) << name << u"folder"_s << QByteArray("File access denied");
        QTest::addRow("%s without read permission", file)
            << name << u"mode 0000"_s << QByteArray("File access denied");
    }
}

// The read stops at the file that fails; what the window shows depends on where it stopped.
void tst_ClaimSet10::openFailures() {
    QFETCH(QString, file);
    QFETCH(QString, how);
    QFETCH(QByteArray, error);
    Run run;
    run.conditions({"23401C"});
    run.setCells("7", "12.00%");
    // A value that the count would not set by itself here. If it is still 50 at the end, the bar
    // was not touched before the failure.
    run.host.progress.setPosition(50);
    run.set.setClaimed(3);
    // All three cases are excluded, so the denominator is 0. No division error is expected even
    // so, because the failure comes before any order is counted.
    run.set.addCases(3, "E1");
    run.set.orders.append(order("01", {k23401C}));
    run.options.unuseDT05 = true;
    QVERIFY(run.write());
    const QString path = run.path(file);
    QVERIFY(QFile::remove(path));
    // A folder is no file to the case-blind search, so it stands under the very name asked for.
    if (how == u"folder") QVERIFY(QDir(run.dir.path()).mkdir(file == u"dtlfa.10" ? u"Dtlfa.10"_s : file));
    // The set is written again because the file was removed above; only then can its permissions
    // be taken away.
    if (how == u"mode 0000") QVERIFY(run.set.write(run.dir.path()) && QFile::setPermissions(path, {}));

    QByteArray got, month;
    const auto attempt = [&] {
        got = run.count();
        // count() turns its own Error into text, but this function throws, so it needs its own
        // catch. Its message then takes the place of the month.
        try {
            month = claimMonthOfSet(run.dir.path());
        } catch (const Error& e) {
            month = e.message();
        }
    };
    // Only the permission case needs other rights, since root can read a file of mode 0000 and no
    // error would arise.
    if (how != u"mode 0000")
        attempt();
    else if (!asOrdinaryUser(attempt))
        QSKIP("cannot take the rights of an ordinary user here");
    QCOMPARE(got, error);
    // The month needs totfa.10 alone, so a failure of one of the other two files leaves it
    // readable.
    QCOMPARE(month, file == u"totfa.10" ? error : QByteArray("11403"));

    // The number of files read before the one that fails. Month and claimed cases appear once
    // totfa.10 is read, the Excluded label once dtlfa.10 is read too.
    const int stage = file == u"totfa.10" ? 0 : file == u"dtlfa.10" ? 1 : 2;
    QCOMPARE(run.host.labelSet[int(L::ClaimMonth)], stage >= 1);
    QCOMPARE(run.host.labelSet[int(L::ClaimedCases)], stage >= 1);
    QCOMPARE(run.host.labelSet[int(L::Excluded)], stage >= 2);
    if (stage >= 1) {
        QCOMPARE(run.label(L::ClaimMonth), monthLabel("11403"));
        QCOMPARE(run.label(L::ClaimedCases), claimedLabel(3));
    }
    if (stage >= 2) QCOMPARE(run.label(L::Excluded), excludedLabel(3, 0));
    // The table is reset after totfa.10 has been read and before dtlfa.10 is. A failure at the
    // first file therefore leaves the old cells, a later one leaves them at their reset text.
    QCOMPARE(run.cells(), stage == 0 ? QByteArray("7 12.00%") : QByteArray("0 00.00%"));
    QCOMPARE(run.host.progress.position, 50);
    // Even a failure at ordfa.10 leaves the bar alone, so its range is set only once that file is
    // open.
    QCOMPARE(run.host.progress.maximum, 100);
    QVERIFY(run.host.boxes.isEmpty());
}

void tst_ClaimSet10::readFailure_data() {
    QTest::addColumn<QString>("file");
    QTest::newRow("dtlfa.10") << u"dtlfa.10"_s;
    QTest::newRow("ordfa.10") << u"ordfa.10"_s;
}

// A file that opens but cannot be read gives the read error; the earlier steps stay shown.
void tst_ClaimSet10::readFailure() {
    QFETCH(QString, file);
    const QString failing = failingReadFile();
    if (failing.isEmpty()) QSKIP("no file here whose read fails");
    Run run;
    run.conditions({"23401C"});
    run.setCells("7", "12.00%");
    run.set.setClaimed(3);
    run.set.addCases(3);
    QVERIFY(run.write());
    // QFile::link does not replace an existing file, so the written one has to go first. The link
    // then leads to the file whose read fails, under the name the count looks for.
    QVERIFY(QFile::remove(run.path(file)));
    QVERIFY(QFile::link(failing, run.path(file)));

    QCOMPARE(run.count(), QByteArray("Disk read error"));
    QCOMPARE(run.label(L::ClaimMonth), monthLabel("11403"));
    QCOMPARE(run.cells(), QByteArray("0 00.00%"));
    QCOMPARE(run.host.labelSet[int(L::Excluded)], file == u"ordfa.10");
    if (file == u"ordfa.10") {
        // The maximum is taken from the file size before the first read: an attribute of 4096
        // bytes gives 4096 / 380 = 10. The position stays at 0, as no record was obtained.
        QCOMPARE(run.host.progress.maximum, int(QFileInfo(failing).size() / 380));
        QCOMPARE(run.host.progress.position, 0);
    }
}

// An error that ends the read inside ordfa.10 leaves the counts made so far, with their percentages.
void tst_ClaimSet10::failureInsideOrdfaKeepsCounts() {
    Run run;
    run.conditions({"23401C", "53010C"});
    run.set.setClaimed(10);
    run.set.addCases(10);
    // Each record adds 2 to the first row and 1 to the second, so the final counts tell how many
    // records were taken in.
    for (int i = 0; i < 5; ++i)
        run.set.orders.append(order("01", {k23401C, {'1', "53010C"}, k23401C}));
    QVERIFY(run.write());
    FailingHost host;
    host.failAt = 3;
    try {
        // Called directly because Run::count() passes the Run's own host, which does not fail.
        CountClaimSet(run.dir.path(), run.options, run.excluded, run.index, run.table, host);
        QFAIL("no error");
    } catch (const Error& e) {
        QCOMPARE(e.message(), QByteArray("Disk read error"));
    }
    // The third record was counted before its step failed: 3 records give 6 and 3, that is 60.00%
    // and 30.00% of 10 claimed. Percentages are thus filled in even when an error ends the read.
    QCOMPARE(run.cells(), QByteArray("6 60.00%|3 30.00%"));
}

// More records than one read block holds, and more distinct codes than the lookup remembers.
void tst_ClaimSet10::largeSetAcrossBlocks() {
    Run run;
    // These only create three rows. Their own codes do not occur in the orders, which carry a "c"
    // and a number.
    run.conditions({"R0", "R1", "R2"});
    // Every seventh code is a condition, of row (code % 3); codes go to the index apart from the rows.
    for (int c = 0; c < 80000; c += 7) {
        auto g = std::make_unique<TgroupNo>();
        g->rows = {c % 3};
        run.index.append("C" + QByteArray::number(c), std::move(g));
    }
    run.options.unuseDT05 = true;
    const int cases = 10000;
    for (int i = 0; i < cases; ++i)
        run.set.caseTypes.append(i % 10 == 0 ? "E1" : "01");
    run.set.setClaimed(cases);
    qint64 expected[3] = {0, 0, 0};
    int code = 0;
    const int records = 16000; // 80,000 slots
    for (int i = 0; i < records; ++i) {
        OrderRecord o;
        // One record in a thousand, 16 in all, has an excluded type. Its codes are skipped in the
        // expected sums, but the code number runs on, so the records together hold every code from
        // 0 to 79,999 once.
        o.caseType = i % 1000 == 999 ? "B6" : "01";
        for (int s = 0; s < 5; ++s, ++code) {
            o.slots.append({'1', "c" + QByteArray::number(code)});
            // Repeats the rule of the index in plain arithmetic: code 14 is a multiple of 7 and 14
            // % 3 is 2, so it adds to row 2, while code 15 adds nowhere.
            if (code % 7 == 0 && o.caseType == "01") ++expected[code % 3];
        }
        run.set.orders.append(o);
    }
    QVERIFY(run.write());
    QCOMPARE(run.count(), QByteArray());
    // Every tenth case is E1, so 1,000 of the 10,000 are excluded and 9,000 remain as the
    // denominator.
    QCOMPARE(run.label(L::Excluded), excludedLabel(cases / 10, cases - cases / 10));
    for (int r = 0; r < 3; ++r)
        QCOMPARE(run.table.count(r), QByteArray::number(expected[r]));
    QCOMPARE(run.host.progress.position, records);
}

// Runs without a GUI application and so needs no display; message boxes and labels end up in the
// recording host.
QTEST_GUILESS_MAIN(tst_ClaimSet10)
#include "tst_claimset10.moc"
