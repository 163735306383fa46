/*
 * Pins down the built-in default settings: their exact byte form, when they are written to disk,
 * the error when they cannot be, and what they mean once loaded. The last part writes the defaults
 * to a temporary folder, takes the department names from the OPD section and runs each through
 * Conditions. The resulting table is then compared with kRows, a hand-written list kept apart from
 * the defaults. A change to the default conditions therefore needs the same change in kRows, and
 * usually in the sizes and totals checked here.
 */
#include "core/conditions.h"
#include "core/defaults.h"
#include "core/errors.h"
#include "core/indicatortable.h"
#include "core/settings.h"
#include "tests/support/testutil.h"

#include <QTemporaryDir>
#include <QtTest>

using namespace taly;
using taly::test::b5;

namespace {
// One expected table row. Row numbers start at 0 in each department and have no gaps, which
// departments() relies on when it compares the number of entries with the table's size. The codes
// must stand in the order the loaded caption shows them, separated by commas without blanks.
struct DefaultRow {
    const char* department;
    int row;
    const char* codes; // "32001C..32023C" stands for the 23 codes in ascending order
    const char* note;
};
// The conditions every new installation starts with.
const DefaultRow kRows[] = {
    {"眼科", 0, "23401C", "細隙燈檢查"},
    {"眼科", 1, "23001C", "角膜曲度測定"},
    {"眼科", 2, "23305C", "氣壓式眼壓測定"},
    {"眼科", 3, "23702C", "間接式眼底鏡檢查"},
    {"眼科", 4, "53010C,53011C,53025C,53026C,53027C", "角結膜異物除去術"},
    {"眼科", 5, "53003C", "眼瞼膿瘍切開術"},
    {"內科", 0, "12007C", "α－胎兒蛋白檢查"},
    {"內科", 1, "18001C", "心電圖"},
    {"內科", 2, "19001C,19009C", "腹部超音波(含19001、19009)"},
    {"內科", 3, "28016C", "上消化道汎內視鏡檢查"},
    {"內科", 4, "32001C..32023C", "各部位X-RAY檢查(含32001~32023)"},
    {"內科", 5, "42006C", "簡單治療－中度"},
    {"內科", 6, "42012C,42018C", "中度治療-複雜(含42012C,42018C)"},
    {"內科", 7, "43028C", "中度-複雜"},
    {"內科", 8, "45010C", "支持性心理治療"},
    {"內科", 9, "45046C,45098C,45099C", "生理心理功能檢查(含45046、45098、45099)"},
    {"內科", 10, "45087C,45088C,45089C", "特殊心理治療 (含45087、45088、45089)"},
    {"內科", 11, "45102C", "精神科社會生活功能評估"},
    {"內科", 12, "48001C,48002C,48003C", "淺部創傷處理(含48001、48002、48003)"},
    {"內科", 13, "48004C,48005C,48006C", "深部複雜創傷處理 (含48004、48005、48006)"},
    {"家醫科", 0, "18001C", "心電圖"},
    {"家醫科", 1, "19001C,19009C", "腹部超音波(含19001、19009)"},
    {"家醫科", 2, "28016C", "上消化道汎內視鏡檢查"},
    {"家醫科", 3, "30022C", "特異過敏原免疫檢驗"},
    {"家醫科", 4, "32001C..32023C", "各部位X-RAY檢查(含32001~32023)"},
    {"家醫科", 5, "42006C", "簡單治療－中度"},
    {"家醫科", 6, "48001C,48002C,48003C", "淺部創傷處理(含48001、48002、48003)"},
    {"家醫科", 7, "48004C,48005C,48006C", "深部複雜創傷處理 (含48004、48005、48006)"},
    {"家醫科", 8, "48011C", "手術、創傷處置及換藥 － 小換藥（10公分以下）"},
    {"家醫科", 9, "48012C", "手術、創傷處置及換藥 － 中換藥（10－20公分）"},
    {"家醫科", 10, "48014C", "皮面創傷處理"},
    {"家醫科", 11, "48018C", "皮面創傷換藥"},
    {"家醫科", 12, "48022C", "臉部創傷處理– 小 5公分以內"},
    {"家醫科", 13, "48025C", "拆線(次)－ 傷口在10公分以下"},
    {"外科", 0, "19001C,19009C", "腹部超音波(含19001、19009)"},
    {"外科", 1, "25004C", "第四級外科病理，複雜性"},
    {"外科", 2, "28023C", "肛門鏡檢查"},
    {"外科", 3, "32001C..32023C", "各部位X-RAY檢查(含32001~32023)"},
    {"外科", 4, "42006C", "簡單治療－中度"},
    {"外科", 5, "48001C,48002C,48003C", "淺部創傷處理(含48001、48002、48003)"},
    {"外科", 6, "48004C,48005C,48006C", "深部複雜創傷處理 (含48004、48005、48006)"},
    {"外科", 7, "48008C", "手術、創傷處置及換藥－填塞排膿"},
    {"外科", 8, "48010C", "手術、創傷處置及換藥－傷口處置"},
    {"外科", 9, "48011C", "手術、創傷處置及換藥 － 小換藥（10公分以下）"},
    {"外科", 10, "48012C", "手術、創傷處置及換藥 － 中換藥（10－20公分）"},
    {"外科", 11, "48013C", "手術、創傷處置及換藥－ 大換藥（20公分以上）"},
    {"外科", 12, "48022C", "臉部創傷處理– 小 5公分以內"},
    {"外科", 13, "48027P", "淺部創傷之第二次處理"},
    {"外科", 14, "48028P", "深部複雜、臉部創傷之第二次處理"},
    {"外科", 15, "62010C", "臉部以外皮膚及皮下腫瘤摘除術 －  小於2公分"},
    {"外科", 16, "74417C", "內痔結紮"},
    {"小兒科", 0, "30022C", "特異過敏原免疫檢驗"},
    {"小兒科", 1, "47004C", "甘油球灌腸"},
    {"小兒科", 2, "48001C,48002C,48003C", "淺部創傷處理(含48001、48002、48003)"},
    {"小兒科", 3, "54019C,54027C,54037C,54038C", "耳鼻喉局部治療(含54019、54027、54037、54038)"},
    {"小兒科", 4, "54001C", "耳垢嵌塞取出，單側"},
    {"小兒科", 5, "57021C", "蒸氣或噴霧吸入治療－ 每次"},
    {"婦產科", 0, "06012C", "尿一般檢查"},
    {"婦產科", 1, "06505C", "懷孕試驗－酵素免疫法"},
    {"婦產科", 2, "18013C", "胎心音監視 (3小時以內)"},
    {"婦產科", 3, "19001C,19009C", "腹部超音波(含19001、19009)"},
    {"婦產科", 4, "19003C,19010C", "婦產科超音波(含19003、19010)"},
    {"婦產科", 5, "19014C", "乳房超音波"},
    {"婦產科", 6, "25004C", "第四級外科病理，複雜性"},
    {"婦產科", 7, "55003C", "子宮頸冷凍或電燒手術治療"},
    {"婦產科", 8, "55004C", "子宮頸出血藥物治療"},
    {"婦產科", 9, "80401C", "診斷性或治療性子宮擴張刮除術（非產科）"},
    {"婦產科", 10, "81006C", "妊娠前十二週流產刮宮術"},
    {"骨科", 0, "29015C", "關節穿刺"},
    {"骨科", 1, "32001C..32023C", "各部位X-RAY檢查(含32001~32023)"},
    {"骨科", 2, "39005C", "關節腔內注射"},
    {"骨科", 3, "39018C", "肌腱注射"},
    {"骨科", 4, "42003C", "簡單治療－簡單"},
    {"骨科", 5, "42006C", "簡單治療－中度"},
    {"骨科", 6, "48001C,48002C,48003C", "淺部創傷處理(含48001、48002、48003)"},
    {"骨科", 7, "48004C,48005C,48006C", "深部複雜創傷處理 (含48004、48005、48006)"},
    {"耳鼻喉科", 0, "22004C", "鼓室圖檢查"},
    {"耳鼻喉科", 1, "28002C", "鼻咽鏡檢查"},
    {"耳鼻喉科", 2, "54019C,54027C,54037C,54038C", "耳鼻喉局部治療(含54019、54027、54037、54038)"},
    {"耳鼻喉科", 3, "54001C", "耳垢嵌塞取出，單側"},
    {"耳鼻喉科", 4, "54003C", "簡易異物取出"},
    {"耳鼻喉科", 5, "54010C", "鼻前部鼻流血處理"},
    {"耳鼻喉科", 6, "54024C", "鼻腔沖洗"},
    {"皮膚科", 0, "48001C,48002C,48003C", "淺部創傷處理(含48001、48002、48003)"},
    {"皮膚科", 1, "51005C", "皮膚電燒灼治療 － 單純"},
    {"皮膚科", 2, "51009C", "皮膚病灶內部注射 － 4平方公分以下"},
    {"皮膚科", 3, "51017C", "液態氮冷凍治療"},
    {"皮膚科", 4, "51021C,51022C", "冷凍治療(含51021、51022)"},
    {"復健科", 0, "32001C..32023C", "各部位X-RAY檢查(含32001~32023)"},
    {"復健科", 1, "39018C", "肌腱注射"},
    {"復健科", 2, "42012C,42018C", "中度治療-複雜(含42012C,42018C)"},
    {"復健科", 3, "42019C", "複雜項目"},
    {"復健科", 4, "43031C", "複雜Complicated"},
    {"復健科", 5, "44012C", "複雜Complicated"},
};

// Only this exact range text is expanded; any other string, another range included, comes back
// unchanged and would be compared literally.
QByteArray expandCodes(const char* codes) {
    if (qstrcmp(codes, "32001C..32023C") != 0) return QByteArray(codes);
    QByteArrayList all;
    // The number is padded to two digits: 1 gives 32001C and 23 gives 32023C.
    for (int i = 1; i <= 23; ++i)
        all.append(QByteArray("320") + QByteArray::number(i).rightJustified(2, '0') + 'C');
    return all.join(',');
}
} // namespace

// The tests share no state: each one that touches the disk makes its own temporary folder, so they
// can run alone or in any order.
class tst_Defaults : public QObject {
    Q_OBJECT
  private Q_SLOTS:
    void bytes() {
        const QByteArray d = defaultSettings();
        // The size is in bytes, not characters, so a change of encoding shows here as well as a
        // change of text.
        QCOMPARE(d.size(), 5507);
        // The last line has no line end, so 372 line ends make 373 lines.
        QCOMPARE(d.count("\r\n") + 1, 373);
        // A bare LF would raise the first count but not the second.
        QCOMPARE(d.count('\n'), d.count("\r\n")); // every line end is CR LF
        QVERIFY(!d.endsWith('\n'));
        QVERIFY(d.startsWith(b5("[TALYgauge]\r\n科別=眼科\r\n[OPD]\r\n眼科=Use\r\n家醫科=Use\r\n內科=Use")));
        // Neither side of an equals sign may have a blank, in any line of the defaults.
        QVERIFY(!d.contains(" ="));
        QVERIFY(!d.contains("= "));
        for (const char* absent : {"[TALYdata]", "[CheckItem]", "[DiskReady]"})
            QVERIFY(!d.contains(absent));
    }

    void writtenOnlyWhenMissing() {
        QTemporaryDir dir;
        // The trailing slash belongs to the folder argument: the file name is joined straight onto
        // it, as in the path read back below.
        const QString folder = dir.path() + QLatin1Char('/');
        writeDefaultSettingsIfMissing(folder);
        QCOMPARE(taly::test::readAll(folder + QStringLiteral("TALY.ini")), defaultSettings());
        // Puts different content in place, so that a second call which wrote the defaults again
        // would be noticed.
        QVERIFY(taly::test::writeAll(folder + QStringLiteral("TALY.ini"), "[X]\r\n"));
        writeDefaultSettingsIfMissing(folder);
        QCOMPARE(taly::test::readAll(folder + QStringLiteral("TALY.ini")), QByteArray("[X]\r\n"));
    }

    // The folder is placed beneath a regular file, so creating anything in it fails whatever
    // rights the user has. Taking away write permission would not stop root.
    void unwritableFolderNamesThePath() {
        QTemporaryDir dir;
        QVERIFY(taly::test::writeAll(dir.filePath(QStringLiteral("file")), "x"));
        const QString folder = dir.filePath(QStringLiteral("file")) + QStringLiteral("/sub/");
        try {
            writeDefaultSettingsIfMissing(folder);
            // Without this a call that throws nothing would let the test pass.
            QFAIL("no error");
        } catch (const Error& e) {
            // Only the start of the message is compared; the reason that follows the path is left
            // open, since its wording can depend on the system.
            QVERIFY2(
                e.message().startsWith("Cannot create file \"" + QFile::encodeName(folder) + "TALY.ini\""),
                e.message().constData());
        }
    }

    // Loading each department of the default gives exactly its rows, codes and notes.
    void departments() {
        QTemporaryDir dir;
        const QString folder = dir.path() + QLatin1Char('/');
        writeDefaultSettingsIfMissing(folder);
        const IniFile ini(settingsPath(folder));
        // The departments come from the file itself, so one that is added to or missing from OPD
        // changes this count.
        const QList<QByteArray> opd = ini.readSection("OPD");
        QCOMPARE(opd.size(), 10);
        // One table, index and Conditions serve all ten loads. Rows left over from a longer
        // department, such as the 17 of 外科 before a shorter one, would break the size check below.
        IndicatorTable table;
        CodeIndex index;
        Conditions conditions(table, index);
        int total = 0;
        for (const QByteArray& dept : opd) {
            conditions.LoadConditions(settingsPath(folder), dept);
            int expected = 0;
            // Goes through the whole list for each department, so the entries of kRows need not
            // follow the order of OPD.
            for (const DefaultRow& r : kRows) {
                if (b5(r.department) != dept) continue;
                // Has to come before the reads below, which would otherwise use a row number the
                // table does not have.
                QVERIFY(r.row < table.size());
                QCOMPARE(table.caption(r.row), expandCodes(r.codes));
                QCOMPARE(table.note(r.row), b5(r.note));
                QCOMPARE(table.count(r.row), QByteArray("0"));
                QCOMPARE(table.percent(r.row), QByteArray("0%"));
                ++expected;
            }
            // Catches the opposite mistake: a row in the defaults that kRows does not list.
            QCOMPARE(table.size(), expected);
            total += expected;
        }
        // 94 is the number of entries in kRows. An entry whose department is not in OPD is skipped
        // in every pass, and only this sum reveals it.
        QCOMPARE(total, 94);
    }
};

// Runs the tests with a QCoreApplication, so no display is needed.
QTEST_GUILESS_MAIN(tst_Defaults)
#include "tst_defaults.moc"
