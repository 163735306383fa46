#include "core/errors.h"
#include "core/settings.h"
#include "core/text.h"
#include "locate/conditioncommands.h"
#include "locate/departmentcommands.h"
#include "locate/session.h"
#include "tests/support/selfexec.h"
#include "tests/support/testutil.h"

#include <QProcess>
#include <QTemporaryDir>
#include <QThread>
#include <QtTest>

#include <algorithm>
#include <memory>
#include <vector>

using namespace taly;
using namespace taly::test;
using namespace Qt::StringLiterals;

namespace {

const char kSettings[] = "[TALYgauge]\r\n科別=眼科\r\n[OPD]\r\n眼科=Use\r\n"
                         "[眼科Check]\r\n23401C=0\r\n23001C=1\r\n[眼科TALYMark]\r\n0=slit\r\n1=curve\r\n";

// Answers the input box from a queue; an empty queue cancels (gives the default back).
struct Answers : ConditionPrompt {
    QList<QByteArray> queue;
    QByteArray ask(const QByteArray&, const QByteArray&, const QByteArray& def) override {
        return queue.isEmpty() ? def : queue.takeFirst();
    }
};

struct Boxes : OptionBoxes {
    bool unuse = true, noC1 = true;
    bool ticked(CountOption o) const override { return o == CountOption::UnuseDT05 ? unuse : noC1; }
    void show(CountOption o, bool t) override { (o == CountOption::UnuseDT05 ? unuse : noC1) = t; }
};

struct Departments : DepartmentBox {
    QList<QByteArray> listed;
    void showDepartment(const QByteArray&) override {}
    void addDepartment(const QByteArray& name) override { listed.append(name); }
    void showDepartments(const QList<QByteArray>& names) override { listed = names; }
};

// One window's session on the program folder, loaded as start-up loads it.
std::unique_ptr<Session> window(const QString& folder) {
    auto s = std::make_unique<Session>();
    s->programFolder = folder;
    const IniDocument doc = IniFile(s->settingsFile()).load();
    s->department = doc.readString(kProgramSection, b5(kDepartmentKeyUtf8), b5("眼科"));
    s->departments = doc.readSection(kDepartmentSection);
    s->conditions.LoadConditions(s->settingsFile(), s->department);
    return s;
}

// The rows as "codes|note".
QStringList rows(const Session& s) {
    QStringList r;
    for (int i = 0; i < s.table.size(); ++i)
        r.append(text::fromBig5(s.table.caption(i) + '|' + s.table.note(i)));
    return r;
}

int rowOf(const Session& s, const QByteArray& codes) {
    for (int i = 0; i < s.table.size(); ++i)
        if (s.table.caption(i) == codes) return i;
    return -1;
}

// A window of its own process, started with the others once the file go appears: adds count
// codes named prefix1, prefix2, ...; then, unless only adding, renames every one to its name
// with "E" and deletes the odd ones again, each command as the user gives it.
int childMain(const QStringList& args) {
    if (args.size() != 6 || args[0] != u"edits") return 2;
    const auto s = window(args[1]);
    const QByteArray prefix = args[2].toLatin1();
    const int count = args[3].toInt();
    const bool onlyAdds = args[4] == u"add";
    while (!QFile::exists(args[5]))
        QThread::msleep(1);
    Answers answers;
    try {
        for (int i = 1; i <= count; ++i) {
            answers.queue = {prefix + QByteArray::number(i)};
            CaddClick(*s, answers);
        }
        if (onlyAdds) return 0;
        for (int i = 1; i <= count; ++i) {
            const QByteArray code = prefix + QByteArray::number(i);
            answers.queue = {code + 'E'};
            CeditClick(*s, answers, rowOf(*s, code));
        }
        for (int i = 1; i <= count; i += 2)
            CdelClick(*s, rowOf(*s, prefix + QByteArray::number(i) + 'E'));
    } catch (const Error& e) {
        qWarning("%s", e.message().constData());
        return 1;
    }
    return 0;
}

} // namespace

class tst_ConditionCommands : public QObject {
    Q_OBJECT
    QTemporaryDir m_root;
    QString m_folder;

    QString ini() const { return m_folder + u"TALY.ini"_s; }
    QStringList stored() const { return rows(*window(m_folder)); }

  private Q_SLOTS:
    void init() {
        m_folder = newRunFolder(m_root);
        QVERIFY(!m_folder.isEmpty());
        QVERIFY(writeAll(ini(), b5(kSettings)));
    }

    // Two windows on one file, each loaded before the other changed anything; B's command comes
    // after A's. Every change of both stays in the file, and B's table shows what the file holds.
    void twoWindowsInTurn_data() {
        QTest::addColumn<QString>("first");  // A's command
        QTest::addColumn<QString>("second"); // B's command, on its row as it saw it
        QTest::addColumn<QStringList>("after");
        const QString slit = u"23401C|slit"_s, curve = u"23001C|curve"_s;
        QTest::newRow("add, add") << u"add"_s << u"add"_s << QStringList{slit, curve, u"A1C|"_s, u"B1C|"_s};
        QTest::newRow("add, edit") << u"add"_s << u"edit 1"_s << QStringList{slit, u"B1C|curve"_s, u"A1C|"_s};
        QTest::newRow("add, delete") << u"add"_s << u"delete 0"_s << QStringList{curve, u"A1C|"_s};
        QTest::newRow("add, note") << u"add"_s << u"note 1"_s
                                   << QStringList{slit, u"23001C|bnote"_s, u"A1C|"_s};
        QTest::newRow("add, in place")
            << u"add"_s << u"inplace 0"_s << QStringList{u"B1C|slit"_s, curve, u"A1C|"_s};
        QTest::newRow("delete, edit of a row that moved")
            << u"delete 0"_s << u"edit 1"_s << QStringList{u"B1C|curve"_s};
        QTest::newRow("delete, note of a row that moved")
            << u"delete 0"_s << u"note 1"_s << QStringList{u"23001C|bnote"_s};
        QTest::newRow("note, delete") << u"note 0"_s << u"delete 1"_s << QStringList{u"23401C|anote"_s};
        QTest::newRow("edit, add") << u"edit 0"_s << u"add"_s << QStringList{u"A1C|slit"_s, curve, u"B1C|"_s};
    }
    void twoWindowsInTurn() {
        QFETCH(QString, first);
        QFETCH(QString, second);
        QFETCH(QStringList, after);
        const auto a = window(m_folder);
        const auto b = window(m_folder);
        const auto run = [](Session& s, const QString& command, char who) {
            const QStringList parts = command.split(u' ');
            const int row = parts.size() > 1 ? parts[1].toInt() : -1;
            const QByteArray codes = QByteArray(1, who) + "1C";
            Answers answers;
            if (parts[0] == u"add") {
                answers.queue = {codes};
                CaddClick(s, answers);
            } else if (parts[0] == u"edit") {
                answers.queue = {codes};
                CeditClick(s, answers, row);
            } else if (parts[0] == u"note") {
                answers.queue = {QByteArray(1, char(who + 'a' - 'A')) + "note"};
                FeditMarkClick(s, answers, row);
            } else if (parts[0] == u"inplace") {
                QCOMPARE(ClistEdited(s, row, codes), codes);
            } else {
                CdelClick(s, row);
            }
        };
        run(*a, first, 'A');
        run(*b, second, 'B');
        QCOMPARE(stored(), after);
        QCOMPARE(rows(*b), after);
        for (const QString& row : after)
            QVERIFY2(b->index.find(row.section(u'|', 0, 0).toLatin1()), qPrintable(row));
        QCOMPARE(b->index.size(), after.size());
    }

    // The row B chose was changed or deleted by A: nothing is written, B's table shows the file
    // and the message says why.
    void rowChangedElsewhere_data() {
        QTest::addColumn<QString>("first");
        QTest::newRow("deleted") << u"delete"_s;
        QTest::newRow("edited") << u"edit"_s;
    }
    void rowChangedElsewhere() {
        QFETCH(QString, first);
        const auto a = window(m_folder);
        const auto b = window(m_folder);
        Answers answers;
        if (first == u"delete") {
            CdelClick(*a, 1);
        } else {
            answers.queue = {"X1C"};
            CeditClick(*a, answers, 1);
        }
        const QByteArray byA = readAll(ini());
        answers.queue = {"B1C"};
        QVERIFY_THROWS_EXCEPTION(Error, CeditClick(*b, answers, 1));
        QCOMPARE(rows(*b), rows(*a));
        // Another window still showing the old rows.
        const auto late = [this] {
            auto s = std::make_unique<Session>();
            s->programFolder = m_folder;
            s->department = b5("眼科");
            IniDocument old(b5(kSettings));
            s->conditions.loadFrom(old, s->department);
            return s;
        }();
        QVERIFY_THROWS_EXCEPTION(Error, CdelClick(*late, 1));
        QCOMPARE(rows(*late), rows(*a));
        QCOMPARE(readAll(ini()), byA);
    }

    // An option click writes its own box and shows the other box as the file holds it; a click
    // that the file holds already writes nothing.
    void optionsOfTwoWindows() {
        const auto a = window(m_folder);
        const auto b = window(m_folder);
        Boxes boxA, boxB;
        boxA.unuse = false;
        CunuseDT05Click(*a, boxA);
        boxB.noC1 = false;
        CnoC1Click(*b, boxB);
        QVERIFY(!boxB.unuse); // A's choice
        const IniFile file(ini());
        QCOMPARE(file.readString(kOptionSection, kUnuseDT05Key, "-"), QByteArray("0"));
        QCOMPARE(file.readString(kOptionSection, kNoC1Key, "-"), QByteArray("0"));
        const QByteArray before = readAll(ini());
        QVERIFY(QFile::setPermissions(ini(), QFile::ReadOwner));
        boxA.noC1 = false; // A's user unticks it too: the file holds that already
        CnoC1Click(*a, boxA);
        QVERIFY(!boxA.unuse);
        QCOMPARE(readAll(ini()), before);
    }

    // A department that another window added is listed when this window enters it, with the
    // conditions the other window gave it.
    void departmentOfAnotherWindow() {
        const auto a = window(m_folder);
        const auto b = window(m_folder);
        Departments boxA, boxB;
        COPDListKeyPress(*a, boxA, b5("牙科"));
        Answers answers;
        answers.queue = {"92001C"};
        CaddClick(*a, answers);
        COPDListKeyPress(*b, boxB, b5("牙科"));
        QCOMPARE(boxB.listed, (QList<QByteArray>{b5("眼科"), b5("牙科")}));
        QCOMPARE(rows(*b), QStringList{u"92001C|"_s});
    }

    // Windows of their own processes add (and then edit and delete) at the same time; every
    // change of each stays.
    void processesKeepEveryChange_data() {
        QTest::addColumn<int>("windows");
        QTest::addColumn<QString>("mode");
        QTest::newRow("2 windows adding") << 2 << u"add"_s;
        QTest::newRow("3 windows adding") << 3 << u"add"_s;
        QTest::newRow("2 windows adding, editing, deleting") << 2 << u"all"_s;
        QTest::newRow("3 windows adding, editing, deleting") << 3 << u"all"_s;
    }
    void processesKeepEveryChange() {
        QFETCH(int, windows);
        QFETCH(QString, mode);
        constexpr int kCodes = 10;
        const QString go = m_folder + u"go"_s;
        std::vector<std::unique_ptr<QProcess>> children;
        for (int w = 0; w < windows; ++w) {
            children.push_back(std::make_unique<QProcess>());
            test::startChild(*children.back(),
                             {u"edits"_s, m_folder, u"P%1X"_s.arg(w), QString::number(kCodes), mode, go});
        }
        for (auto& c : children)
            QVERIFY(c->waitForStarted());
        QVERIFY(writeAll(go, ""));
        for (auto& c : children) {
            QVERIFY(c->waitForFinished(120000));
            QCOMPARE(c->exitCode(), 0);
        }
        const bool onlyAdds = mode == u"add";
        QStringList kept;
        for (int w = 0; w < windows; ++w)
            for (int i = onlyAdds ? 1 : 2; i <= kCodes; i += onlyAdds ? 1 : 2)
                kept.append(u"P%1X%2%3|"_s.arg(w).arg(i).arg(onlyAdds ? u""_s : u"E"_s));
        const QStringList now = stored();
        const auto survivors =
            std::count_if(kept.begin(), kept.end(), [&](const QString& r) { return now.contains(r); });
        qInfo("%d windows, %s: %lld of %lld codes survive", windows, qPrintable(mode), qlonglong(survivors),
              qlonglong(kept.size()));
        QCOMPARE(survivors, kept.size());
        QCOMPARE(now.mid(0, 2), (QStringList{u"23401C|slit"_s, u"23001C|curve"_s}));
        QCOMPARE(now.size(), 2 + kept.size());
    }
};

TALY_TEST_MAIN_WITH_CHILD(tst_ConditionCommands, childMain)
#include "tst_conditioncommands.moc"
