// Two windows of one program folder, as real processes, open the claim sets of one claim month
// from two places: each keeps its own label in the month history, and each list shows both.

#include "claims/claimset10.h"
#include "core/settings.h"
#include "core/settingskeys.h"
#include "locate/claimcommands.h"
#include "locate/session.h"
#include "tests/support/claimset10writer.h"
#include "tests/support/monthlist.h"
#include "tests/support/recordinghost.h"
#include "tests/support/selfexec.h"
#include "tests/support/testutil.h"

#include <QDir>
#include <QProcess>
#include <QTemporaryDir>
#include <QThread>
#include <QtTest>

#include <cstdio>

using namespace taly;
using namespace taly::test;
using namespace Qt::StringLiterals;

namespace {

void say(const QByteArray& line) {
    std::fputs((line + '\n').constData(), stdout);
    std::fflush(stdout);
}

// A window: "open <program folder> <totfa.10> <go>" fills its month list from the settings file
// as start-up does, says "ready", waits for the file go, opens the set and says its list.
int childMain(const QStringList& args) {
    if (args.size() != 4 || args[0] != u"open") return 2;
    Session session;
    session.programFolder = args[1];
    session.excluded.fill();
    SortedMonthList months;
    for (const QByteArray& label : IniFile(session.settingsFile()).readSection(kMonthSection))
        months.add(label);
    say("ready");
    while (!QFile::exists(args[3]))
        QThread::msleep(1);
    RecordingHost host;
    ClaimControlsState controls;
    CopenClick(session, {}, host, months, controls, args[2]);
    for (const QString& box : host.boxTexts())
        say("box " + box.toUtf8());
    say("months " + months.items.join(' '));
    return 0;
}

} // namespace

class tst_MonthsOfTwoWindows : public QObject {
    Q_OBJECT
    QTemporaryDir m_dir;
    QString m_program;

    static QByteArray nextLine(QProcess& p) {
        while (!p.canReadLine() && p.waitForReadyRead(60000)) {
        }
        return p.readLine().trimmed();
    }
    void startWindow(QProcess& p, const QString& set, const QString& go) {
        p.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        p.start(QCoreApplication::applicationFilePath(), {u"child"_s, u"open"_s, m_program, set, go});
        QCOMPARE(nextLine(p), QByteArray("ready"));
    }

  private Q_SLOTS:
    void init() {
        static int n = 0;
        m_program = m_dir.filePath(QString::number(++n)) + u"/program/"_s;
        QVERIFY(QDir().mkpath(m_program));
        ClaimSet10Writer set;
        set.month = "11403";
        set.setClaimed(2);
        set.addCases(2);
        for (const char* place : {"x", "y"}) {
            const QString folder = m_dir.filePath(QString::number(n)) + u"/"_s + QLatin1String(place);
            QVERIFY(QDir().mkpath(folder));
            QVERIFY(set.write(folder));
        }
    }

    // Both windows started before either recorded anything; "in turn": A records before B
    // opens, "at once": both open together.
    void bothMonthsKept_data() {
        QTest::addColumn<bool>("inTurn");
        QTest::newRow("in turn") << true;
        QTest::newRow("at once") << false;
    }
    void bothMonthsKept() {
        QFETCH(bool, inTurn);
        const QString claims = QDir::cleanPath(m_program + u"/.."_s) + u"/"_s;
        const QString goA = m_program + u"goA"_s, goB = m_program + u"goB"_s;
        QProcess a, b;
        startWindow(a, claims + u"x/totfa.10"_s, goA);
        startWindow(b, claims + u"y/totfa.10"_s, inTurn ? goB : goA);
        QVERIFY(writeAll(goA, ""));
        QVERIFY(a.waitForFinished(60000));
        QCOMPARE(a.exitCode(), 0);
        const QByteArray saidA = a.readAll();
        if (inTurn) QVERIFY(writeAll(goB, ""));
        QVERIFY(b.waitForFinished(60000));
        QCOMPARE(b.exitCode(), 0);
        const QByteArray saidB = b.readAll();

        const IniDocument doc = IniFile(settingsPath(m_program)).load();
        const QList<QByteArray> labels = doc.readSection(kMonthSection);
        QCOMPARE(labels.size(), 2);
        QStringList paths;
        for (const QByteArray& label : labels)
            paths.append(QString::fromUtf8(doc.readString(kMonthSection, label, "-")));
        paths.sort();
        QCOMPARE(paths, (QStringList{claims + u"x"_s, claims + u"y"_s}));
        QVERIFY2(labels.contains("11403") && labels.contains("11403(1)"), labels.join(' ').constData());
        // The one that recorded last lists both.
        const QByteArray both = "months 11403 11403(1)";
        QVERIFY2(saidA.contains(both) || saidB.contains(both), (saidA + saidB).constData());
        if (inTurn) QVERIFY2(saidB.contains(both), saidB.constData());
    }
};

TALY_TEST_MAIN_WITH_CHILD(tst_MonthsOfTwoWindows, childMain)
#include "tst_monthsoftwowindows.moc"
