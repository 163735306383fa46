/*
 * Tests what happens to the settings file, the session and the department box when a department
 * name is clicked or entered. Before each data row a known settings file is written and the
 * session is loaded from it with 眼科 as the current department. The row then sends a name through
 * one of the two commands, and the checks compare the file on disk, the session's table and index,
 * and the calls the box recorded. Successful switches, blank names and a write-protected file are
 * covered.
 */
#include "core/errors.h"
#include "core/settings.h"
#include "core/text.h"
#include "locate/departmentcommands.h"
#include "locate/session.h"
#include "tests/support/testutil.h"

#include <QTemporaryDir>
#include <QtTest>

using namespace taly;
using namespace Qt::StringLiterals;
using taly::test::b5;
using taly::test::readAll;
using taly::test::writeAll;

namespace {

// Three departments in three states: 眼科 is current with one row, 內科 is in use with two, and 舊科 is
// out of use but still has a row and a mark, so that leftovers can be seen to go.
const char kSettings[] = "[TALYgauge]\r\n科別=眼科\r\n[OPD]\r\n眼科=Use\r\n內科=Use\r\n舊科=NoUse\r\n"
                         "[眼科Check]\r\n23401C=0\r\n[內科Check]\r\n18001C=0\r\n53010C=1\r\n"
                         "[舊科Check]\r\n99999Z=0\r\n[舊科TALYMark]\r\n0=old\r\n";

// The box as the commands leave it.
struct RecordingBox : DepartmentBox {
    QList<QByteArray> shown, added;
    QList<QList<QByteArray>> listed;
    void showDepartment(const QByteArray& d) override { shown.append(d); }
    void addDepartment(const QByteArray& n) override { added.append(n); }
    void showDepartments(const QList<QByteArray>& names) override { listed.append(names); }
};

// Decodes the captions in row order, so a comparison checks the order as well as the content.
QStringList captions(const IndicatorTable& table) {
    QStringList l;
    for (int r = 0; r < table.size(); ++r)
        l.append(text::fromBig5(table.caption(r)));
    return l;
}

} // namespace

class tst_DepartmentCommands : public QObject {
    Q_OBJECT
    QTemporaryDir m_dir;
    Session m_session;
    RecordingBox m_box;

    QString file() const { return m_dir.filePath(u"TALY.ini"_s); }
    // Opens the file anew on each call, so the answer is what reached the disk and not what the
    // session holds. A result of "-" means the key is missing, which an empty value would not
    // show.
    QString stored(const char* section, const char* key) const {
        return text::fromBig5(IniFile(file()).readString(b5(section), b5(key), "-"));
    }
    // Runs the command named by how ("click" or "enter") on the name.
    void run(const QString& how, const QString& name) {
        // The result is dereferenced unchecked, so a test name must have a Big5 form. Blanks are
        // passed on untrimmed, since dealing with them is the command's part.
        const QByteArray big5 = *text::toBig5(name);
        if (how == u"click")
            COPDListClick(m_session, m_box, big5);
        else
            COPDListKeyPress(m_session, m_box, big5);
    }

  private Q_SLOTS:
    void init() {
        // refusedWriteKeepsTheDepartment leaves the file read-only, so write permission has to
        // come back before the next line. On the first run there is no file yet, and the result is
        // ignored.
        QFile::setPermissions(file(), QFileDevice::ReadOwner | QFileDevice::WriteOwner);
        QVERIFY(writeAll(file(), b5(kSettings)));
        m_session.programFolder = m_dir.path() + u'/';
        m_session.department = b5("眼科");
        // Fills the table and index with the single row 23401C, which the blank and refused cases
        // expect to find again. The file must already be written and the department set.
        m_session.conditions.LoadConditions(m_session.settingsFile(), m_session.department);
        m_session.departments = IniFile(file()).readSection(kDepartmentSection);
        // One box serves all rows, so calls recorded by an earlier row would otherwise be counted
        // in the next.
        m_box = {};
    }

    void switches_data() {
        QTest::addColumn<QString>("how");
        QTest::addColumn<QString>("name");
        QTest::addColumn<QStringList>("rows"); // the table afterwards
        QTest::addColumn<QString>("inUse");    // [OPD] of the name afterwards
        QTest::addColumn<bool>("added");       // listed in the box
        const QStringList internal{u"18001C"_s, u"53010C"_s};
        QTest::newRow("click a listed one") << u"click"_s << u"內科"_s << internal << u"Use"_s << false;
        QTest::newRow("click, blanks around") << u"click"_s << u" 內科\t"_s << internal << u"Use"_s << false;
        QTest::newRow("enter a listed one") << u"enter"_s << u"內科"_s << internal << u"Use"_s << false;
        // 舊科 goes from NoUse to Use and counts as added. Its table is empty although the file held
        // 99999Z for it.
        QTest::newRow("enter one no longer in use")
            << u"enter"_s << u"舊科"_s << QStringList() << u"Use"_s << true;
        QTest::newRow("enter a new one") << u"enter"_s << u"牙科"_s << QStringList() << u"Use"_s << true;
    }

    // The name is stored, becomes current, and its rows are loaded; a new department starts
    // empty and is stored as in use, while the rows it replaced stay with their own department.
    void switches() {
        QFETCH(QString, how);
        QFETCH(QString, name);
        QFETCH(QStringList, rows);
        QFETCH(QString, inUse);
        QFETCH(bool, added);
        run(how, name);
        const QString department = name.trimmed();
        QCOMPARE(text::fromBig5(m_session.department), department);
        QCOMPARE(stored("TALYgauge", "科別"), department);
        QCOMPARE(captions(m_session.table), rows);
        // An entry left over from 眼科 would make the index larger than the table: 3 against 2 for
        // 內科, or 1 against 0 for a new department.
        QCOMPARE(m_session.index.size(), rows.size());
        QCOMPARE(text::fromBig5(IniFile(file()).readString("OPD", *text::toBig5(department), "-")), inUse);
        QCOMPARE(m_box.added, added ? QList<QByteArray>{*text::toBig5(department)} : QList<QByteArray>());
        QVERIFY(m_box.shown.isEmpty());
        // The row of the department just left must survive the switch with its value.
        QCOMPARE(stored("眼科Check", "23401C"), u"0"_s);
        if (added) { // nothing left from an earlier use of the name
            QVERIFY(IniFile(file()).readSection(*text::toBig5(department + u"Check"_s)).isEmpty());
            QVERIFY(IniFile(file()).readSection(*text::toBig5(department + u"TALYMark"_s)).isEmpty());
        }
    }

    void blankNameDoesNothing_data() {
        QTest::addColumn<QString>("how");
        QTest::newRow("click") << u"click"_s;
        QTest::newRow("enter") << u"enter"_s;
    }
    void blankNameDoesNothing() {
        QFETCH(QString, how);
        run(how, u"  "_s);
        // Compares whole files byte for byte, so even a rewrite with the same values in another
        // layout would fail.
        QCOMPARE(readAll(file()), b5(kSettings));
        QCOMPARE(text::fromBig5(m_session.department), u"眼科"_s);
        QCOMPARE(captions(m_session.table), QStringList{u"23401C"_s});
        QVERIFY(m_box.shown.isEmpty() && m_box.added.isEmpty());
    }

    void refusedWriteKeepsTheDepartment_data() {
        QTest::addColumn<QString>("how");
        QTest::addColumn<QString>("name");
        QTest::newRow("click") << u"click"_s << u"內科"_s;
        QTest::newRow("enter a listed one") << u"enter"_s << u"內科"_s;
        QTest::newRow("enter a new one") << u"enter"_s << u"牙科"_s;
    }

    // A settings file that refuses the write: the session keeps the department whose rows it
    // holds, the box shows it again, the file stays as it was, and the error goes on.
    void refusedWriteKeepsTheDepartment() {
        QFETCH(QString, how);
        QFETCH(QString, name);
        QVERIFY(QFile::setPermissions(file(), QFileDevice::ReadOwner | QFileDevice::ReadGroup));
        QByteArray error;
        try {
            run(how, name);
        } catch (const Error& e) {
            // Stays empty if nothing is thrown, and the prefix check below then fails.
            error = e.message();
        }
        QVERIFY2(error.startsWith("Unable to write to "), error.constData());
        QCOMPARE(text::fromBig5(m_session.department), u"眼科"_s);
        QCOMPARE(captions(m_session.table), QStringList{u"23401C"_s});
        // The index is checked apart from the table, as a lookup could fail while the captions
        // still look right.
        QVERIFY(m_session.index.find("23401C"));
        QCOMPARE(m_box.shown, QList<QByteArray>{b5("眼科")});
        QVERIFY(m_box.added.isEmpty());
        QCOMPARE(readAll(file()), b5(kSettings));
    }
};

QTEST_GUILESS_MAIN(tst_DepartmentCommands)
#include "tst_departmentcommands.moc"
