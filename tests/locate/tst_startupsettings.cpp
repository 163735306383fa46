/*
 * Runs readStartupSettings on a prepared TALY.ini while one obstacle at a time blocks writing, and
 * checks that the values read stay the same and that an error appears only when something had to
 * be written. Each data row stores the file, sets up its obstacle, reads, then compares the
 * returned settings, the session and the bytes left on disk. For the busy lock, a child process
 * started through childMain holds the lock until the test closes its input. A last test covers a
 * program folder that cannot exist, where the read throws.
 */
#include "core/errors.h"
#include "core/indicatortable.h"
#include "core/settings.h"
#include "core/text.h"
#include "locate/session.h"
#include "locate/startup.h"
#include "tests/support/readonlymount.h"
#include "tests/support/selfexec.h"
#include "tests/support/smalltmpfs.h"
#include "tests/support/testutil.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QtTest>

#include <cstdio>
#include <cstdlib>
#include <optional>

using namespace taly;
using namespace taly::test;
using namespace Qt::StringLiterals;

namespace {

// Has no [CheckItem] section, so a row decides whether the flags are missing. Check and TALYMark
// entries pair up by position: 18001C comes first and gets mark 0, 心電圖; 18002C gets mark 1, 其他.
const char kStored[] = "[TALYgauge]\n科別=內科\n[OPD]\n眼科=Use\n內科=Use\n[TALYdata]\n11403=/a\n11402=/b\n"
                       "[內科Check]\n18001C=0\n18002C=1\n[內科TALYMark]\n0=心電圖\n1=其他\n";

// The child: takes the settings file's lock through a change of the file, says so by making the
// file ready, and holds it until its input ends.
int childMain(const QStringList& args) {
    if (args.size() != 3 || args[0] != u"hold") return 2;
    // The lock is held only while this callback runs, so it must not return before the parent is
    // done.
    IniFile(args[1]).update([&](IniDocument&) {
        QFile ready(args[2]);
        if (!ready.open(QIODevice::WriteOnly)) std::_Exit(3);
        ready.close();
        // End of input also comes when the parent dies, so a failed test leaves no child holding
        // the lock.
        while (std::getchar() != EOF) {
        }
    });
    return 0;
}

QStringList rows(const IndicatorTable& table) {
    QStringList r;
    for (int i = 0; i < table.size(); ++i)
        r.append(text::fromBig5(table.caption(i) + '|' + table.note(i)));
    return r;
}

} // namespace

class tst_StartupSettings : public QObject {
    Q_OBJECT
    QTemporaryDir m_root;
    // Renewed by init before each data row, so permissions or mounts from one row cannot affect
    // the next.
    QString m_folder;

  private Q_SLOTS:
    void init() {
        m_folder = newRunFolder(m_root);
        QVERIFY(!m_folder.isEmpty());
        // Keeps the busy-lock rows short. The wait is static and shared by the whole process,
        // hence the reset in cleanup.
        IniFile::setLockWait(std::chrono::milliseconds(200));
    }
    void cleanup() { IniFile::setLockWait(std::chrono::milliseconds(5000)); }

    // Whatever stops the option write-back, the reads all run and the window gets what the file
    // holds; the write that fails is reported once, and one that has nothing to write fails
    // nowhere.
    void writeBackFailsReadsRun_data() {
        QTest::addColumn<QString>("fault");
        QTest::addColumn<QString>("flags"); // the CheckItem section as stored
        for (const char* fault : {"none", "read-only file", "read-only mount", "full disk", "busy lock"}) {
            QTest::addRow("%s, flags missing", fault) << QString::fromLatin1(fault) << QString();
            QTest::addRow("%s, flags stored", fault)
                << QString::fromLatin1(fault) << u"[CheckItem]\nunuseDT05=1\nnoC1=1\n"_s;
        }
    }
    void writeBackFailsReadsRun() {
        QFETCH(QString, fault);
        QFETCH(QString, flags);
        // Mounted before TALY.ini is written, since mounting over the folder later would hide the
        // file; it is filled only afterwards.
        std::optional<test::SmallTmpfs> disk;
        if (fault == u"full disk") {
            disk.emplace(64 * 1024, m_folder);
            if (!disk->mounted()) QSKIP(qPrintable(disk->reason()));
        }
        const QString ini = m_folder + u"TALY.ini"_s;
        const QByteArray before = settingsText(kStored) + settingsText(flags.toUtf8().constData());
        QVERIFY(writeAll(ini, before));

        std::optional<test::ReadOnlyMount> readOnly;
        QProcess holder;
        if (fault == u"read-only file") {
            QVERIFY(QFile::setPermissions(ini, QFile::ReadOwner | QFile::ReadGroup | QFile::ReadOther));
        } else if (fault == u"read-only mount") {
            readOnly.emplace(m_folder);
            if (!readOnly->mounted()) QSKIP(qPrintable(readOnly->reason()));
        } else if (fault == u"full disk") {
            QVERIFY(disk->fillLeaving(0));
        } else if (fault == u"busy lock") {
            const QString ready = m_root.filePath(u"held"_s);
            // Both busy-lock rows use this name in the shared root. A file left by the first would
            // make the second go on before its child has the lock.
            QFile::remove(ready);
            test::startChild(holder, {u"hold"_s, ini, ready});
            QVERIFY(holder.waitForStarted());
            QTRY_VERIFY_WITH_TIMEOUT(QFile::exists(ready), 30000);
        }

        Session session;
        session.programFolder = m_folder;
        const StartupSettings s = readStartupSettings(session);

        // With both flags stored there is nothing to write, so even a faulty row expects an empty
        // error.
        const bool failing = fault != u"none" && flags.isEmpty();
        QCOMPARE(s.writeError, failing ? settingsWriteError(ini) : QByteArray());
        QCOMPARE(session.department, b5("內科"));
        QCOMPARE(s.departments, (QList<QByteArray>{b5("眼科"), b5("內科")}));
        QCOMPARE(session.departments, s.departments);
        QCOMPARE(s.months, (QList<QByteArray>{"11403", "11402"}));
        // Both flags are expected on in every row: stored as 1, or missing and defaulting to on.
        QVERIFY(s.unuseDT05);
        QVERIFY(s.noC1);
        QCOMPARE(rows(session.table), (QStringList{u"18001C|心電圖"_s, u"18002C|其他"_s}));
        QVERIFY(session.index.find("18002C"));
        QCOMPARE(session.excluded.types().size(), 14);
        if (fault == u"none" && flags.isEmpty())
            QCOMPARE(readAll(ini), before + settingsText("[CheckItem]\nunuseDT05=1\nnoC1=1\n"));
        else
            QCOMPARE(readAll(ini), before);

        if (holder.state() != QProcess::NotRunning) {
            // Closing the input ends the child's getchar loop, so update returns and the child
            // exits with 0.
            holder.closeWriteChannel();
            QVERIFY(holder.waitForFinished(30000));
            QCOMPARE(holder.exitCode(), 0);
        }
    }

    // The file is there, so the built-in default is not written, lock or no lock: a first start
    // still reports a folder where it cannot be created.
    void firstStartInUnwritableFolder() {
        // A plain file as parent folder makes creation fail whatever rights the user running the
        // test has.
        const QString blocker = m_folder + u"file"_s;
        QVERIFY(writeAll(blocker, "not a folder"));
        Session session;
        session.programFolder = blocker + u"/prog/"_s;
        try {
            readStartupSettings(session);
            QFAIL("no error");
        } catch (const Error& e) {
            QVERIFY2(e.message().startsWith("Cannot create file \"" + QFile::encodeName(blocker)),
                     e.message().constData());
        }
    }
};

TALY_TEST_MAIN_WITH_CHILD(tst_StartupSettings, childMain)
#include "tst_startupsettings.moc"
