// Two runs of one program folder, as real processes: each keeps its own temp folder, so one
// never resets or fills the folder that the other is reading. The test binary is also the
// second run (see main).

#include "claims/claimset10.h"
#include "core/errors.h"
#include "core/settings.h"
#include "core/text.h"
#include "locate/claimcommands.h"
#include "locate/monthhistory.h"
#include "locate/session.h"
#include "locate/tempfolder.h"
#include "tests/support/claimset10writer.h"
#include "tests/support/hostile.h"
#include "tests/support/monthlist.h"
#include "tests/support/recordinghost.h"
#include "tests/support/testutil.h"
#include "tests/support/xmlclaimwriter.h"
#include "tests/support/zipwriter.h"

#include <QDir>
#include <QElapsedTimer>
#include <QProcess>
#include <QTemporaryDir>
#include <QtTest>

#include <cstdio>

using namespace taly;
using namespace taly::test;
using namespace Qt::StringLiterals;

namespace {

const QString kSystem7zz = u"/usr/bin/7zz"_s;

// A run as the window keeps it: its own temp folder, and one condition row for A001.
struct Run {
    TempSlot slot;
    Session session;
    RecordingHost host;
    SortedMonthList months;
    ClaimControlsState controls;

    explicit Run(const QString& programFolder) {
        session.programFolder = programFolder;
        session.tempName = slot.acquire(programFolder) ? slot.name() : QString();
        session.excluded.fill();
        session.table.append({"A001", "", "-", "-"});
        auto g = std::make_unique<TgroupNo>();
        g->rows = {0};
        session.index.append("A001", std::move(g));
    }
    void open(const QString& picked) { CopenClick(session, {}, host, months, controls, picked); }
    QByteArray counted() const { return session.table.count(0) + ' ' + session.table.percent(0); }
};

void say(const QByteArray& line) {
    std::fputs((line + '\n').constData(), stdout);
    std::fflush(stdout);
}

// The second run: "hold <program folder>" takes a temp folder and keeps it until its input
// ends; "open <program folder> <file>" runs the open command on file. Each says what it got.
int secondRun(const QStringList& args) {
    Run run(args.value(1));
    say("slot " + run.session.tempName.toUtf8());
    if (args.value(0) == u"hold") {
        char c;
        while (std::fread(&c, 1, 1, stdin) == 1) {
        }
        return 0;
    }
    run.open(args.value(2));
    for (const QByteArray& label : run.months.items)
        say("month " + label);
    for (const QString& box : run.host.boxTexts())
        say("box " + box.toUtf8());
    say("counted " + run.counted());
    return 0;
}

} // namespace

class tst_TempSlot : public QObject {
    Q_OBJECT
    QTemporaryDir m_dir;
    QString m_root;
    QString m_program;

    QProcess* startSecondRun(const QStringList& args) {
        auto* p = new QProcess(this);
        p->setProcessChannelMode(QProcess::ForwardedErrorChannel);
        p->start(QCoreApplication::applicationFilePath(), QStringList{u"--second-run"_s} + args);
        return p;
    }
    static QByteArray nextLine(QProcess* p) {
        while (!p->canReadLine() && p->waitForReadyRead(30000)) {
        }
        return p->readLine().trimmed();
    }
    // What a run without a temp folder of its own says when asked to open a zip; the open
    // must be refused.
    QString openRefusal(Run& run) {
        ZipEntry e;
        e.name = "totfa.10";
        e.data = "x";
        if (!writeZip(m_root + u"a.zip"_s, {e})) return u"zip not written"_s;
        try {
            run.open(m_root + u"a.zip"_s);
        } catch (const Error& error) {
            return text::fromBig5(error.message());
        }
        return u"no error"_s;
    }

  private Q_SLOTS:
    void init() {
        static int n = 0;
        m_root = m_dir.filePath(QString::number(++n)) + u"/"_s;
        m_program = m_root + u"program/"_s;
        QVERIFY(QDir().mkpath(m_program));
    }

    // Which folder a run takes beside another run, live or gone.
    void folders_data() {
        QTest::addColumn<QString>("other"); // "", "live", "killed"
        QTest::addColumn<QString>("taken");
        QTest::newRow("alone") << QString() << u"temp"_s;
        QTest::newRow("beside a live run") << u"live"_s << u"temp2"_s;
        QTest::newRow("after a run that was killed") << u"killed"_s << u"temp"_s;
    }
    void folders() {
        QFETCH(QString, other);
        QFETCH(QString, taken);
        QProcess* p = nullptr;
        if (!other.isEmpty()) {
            p = startSecondRun({u"hold"_s, m_program});
            QCOMPARE(nextLine(p), QByteArray("slot temp"));
            if (other == u"killed") {
                p->kill();
                QVERIFY(p->waitForFinished());
            }
        }
        TempSlot slot;
        QVERIFY(slot.acquire(m_program));
        QCOMPARE(slot.name(), taken);
        if (p && p->state() != QProcess::NotRunning) {
            p->closeWriteChannel();
            QVERIFY(p->waitForFinished());
        }
    }

    // A run that could take no folder of its own (its program folder cannot be written)
    // refuses every command that would extract, with a message, and extracts nothing.
    void noFolderOfItsOwn() {
        TempSlot slot;
        QVERIFY(!slot.acquire(m_root + u"missing/"_s));
        QCOMPARE(slot.name(), QString());
        Run run(m_program);
        run.session.tempName.clear();
        QCOMPARE(openRefusal(run),
                 QString::fromUtf8("無法使用暫存資料夾,程式資料夾無法寫入,或同時執行的程式視窗過多:") +
                     run.session.programFolder);
        QVERIFY(!QFileInfo::exists(m_program + u"temp"_s));
    }

    // A FIFO where a lock file belongs would block an open for good: the run takes no folder,
    // at once, and its first extraction says which file is in the way.
    void specialFileAtTheLockPath() {
        const QString lock = m_program + u".temp.lock"_s;
        QVERIFY(test::makeFifo(lock));
        QElapsedTimer t;
        t.start();
        Run run(m_program);
        QVERIFY(t.elapsed() < 1000);
        QCOMPARE(run.session.tempName, QString());
        QCOMPARE(openRefusal(run),
                 QString::fromUtf8("無法使用暫存資料夾:") + lock + QString::fromUtf8(" 不是一般檔案"));
        QVERIFY(!QFileInfo::exists(m_program + u"temp"_s));
    }

    // While the other run's 7-Zip writes an XML claim of 11402 into its temp folder, this run
    // opens a zip with a .10 set of 11401. Each counts and records its own month.
    void twoRunsKeepTheirOwn() {
        if (!QFileInfo(kSystem7zz).isExecutable()) QSKIP("7zz (Debian package 7zip) is not installed");
        const QString claims = m_root + u"claims/"_s;
        QVERIFY(QDir().mkpath(claims + u"src"_s));
        XmlClaimWriter xml;
        xml.setHeader("11402", "4");
        for (int i = 0; i < 4; ++i)
            xml.cases << XmlClaimWriter::typicalCase();
        xml.cases[0].orders << XmlOrder{"1", "A001", {}} << XmlOrder{"1", "A001", {}};
        QVERIFY(writeAll(claims + u"src/claim.xml"_s, xml.bytes()));
        QProcess pack;
        pack.setWorkingDirectory(claims + u"src"_s);
        pack.start(kSystem7zz, {u"a"_s, u"--"_s, claims + u"a.7z"_s, u"claim.xml"_s});
        QVERIFY(pack.waitForFinished(60000) && pack.exitCode() == 0);

        ClaimSet10Writer set;
        set.month = "11401";
        set.setClaimed(4);
        set.addCases(4);
        set.orders << OrderRecord("01", {OrderSlot{'1', "A001"}});
        QVERIFY(set.write(claims + u"src"_s));
        QList<ZipEntry> entries;
        for (const char* n : {"totfa.10", "dtlfa.10", "ordfa.10"}) {
            ZipEntry e;
            e.name = n;
            e.data = readAll(claims + u"src/"_s + QLatin1String(n));
            entries << e;
        }
        QVERIFY(writeZip(claims + u"b.zip"_s, entries));

        // The other run's 7-Zip says it has started and waits for the word to go on.
        QVERIFY(writeAll(m_program + u"7zz"_s, "#!/bin/sh\nd=$(dirname \"$0\")\ntouch \"$d/waiting\"\n"
                                               "while [ ! -e \"$d/go\" ]; do sleep 0.05; done\nexec " +
                                                   kSystem7zz.toUtf8() + " \"$@\"\n"));
        QVERIFY(QFile::setPermissions(m_program + u"7zz"_s, QFileDevice::ReadOwner | QFileDevice::ExeOwner));

        QProcess* other = startSecondRun({u"open"_s, m_program, claims + u"a.7z"_s});
        QCOMPARE(nextLine(other), QByteArray("slot temp"));
        QTRY_VERIFY_WITH_TIMEOUT(QFileInfo::exists(m_program + u"waiting"_s), 60000);

        Run run(m_program);
        QCOMPARE(run.session.tempName, u"temp2"_s);
        run.open(claims + u"b.zip"_s);
        QCOMPARE(run.host.boxTexts(), QStringList());
        QCOMPARE(run.months.items, QList<QByteArray>{"11401"});
        QCOMPARE(run.counted(), QByteArray("1 25.00%"));

        QVERIFY(writeAll(m_program + u"go"_s, ""));
        QVERIFY(other->waitForFinished(60000));
        QCOMPARE(other->exitCode(), 0);
        // Its list shows this run's month too, which it found in the file as it recorded its own.
        QCOMPARE(other->readAll().trimmed(), QByteArray("month 11401\nmonth 11402\ncounted 2 50.00%"));

        const IniFile ini(run.session.settingsFile());
        QCOMPARE(ini.readString(kMonthSection, "11401", "-"), (claims + u"b.zip"_s).toUtf8());
        QCOMPARE(ini.readString(kMonthSection, "11402", "-"), (claims + u"a.7z"_s).toUtf8());
    }
};

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    QStringList args = app.arguments().mid(1);
    if (args.value(0) == u"--second-run") return secondRun(args.mid(1));
    tst_TempSlot t;
    return QTest::qExec(&t, argc, argv);
}
#include "tst_tempslot.moc"
