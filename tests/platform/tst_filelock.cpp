// The lock files of the settings file, the temp folders and the window runs: held by the
// kernel for as long as their holder lives, never waited on when something other than a regular
// file stands at their path.
#include "platform/filelock.h"
#include "platform/runlock.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QtTest>

#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

using taly::platform::FileLock;
using taly::platform::RunLock;
using State = FileLock::State;
using namespace std::chrono_literals;

namespace {

// Another process that takes the lock through flock(1) and says so once it holds it.
bool startHolder(QProcess& holder, const QString& lockFile, const QString& seconds = QStringLiteral("30")) {
    holder.setProcessChannelMode(QProcess::SeparateChannels);
    // -o: the command does not inherit the lock, so killing flock ends it.
    holder.start(QStringLiteral("flock"),
                 {QStringLiteral("-o"), lockFile, QStringLiteral("sh"), QStringLiteral("-c"),
                  QStringLiteral("echo held; exec sleep ") + seconds});
    return holder.waitForReadyRead(30000) && holder.readLine().trimmed() == "held";
}

// Makes what a test names at path; false when it cannot.
bool makeSpecial(const QString& kind, const QString& path, const QString& outside) {
    const QByteArray p = QFile::encodeName(path);
    if (kind == u"FIFO") return ::mkfifo(p.constData(), 0666) == 0;
    if (kind == u"folder") return QDir().mkdir(path);
    if (kind == u"dangling link") return QFile::link(outside, path);
    if (kind == u"link to a file") {
        QFile f(outside);
        return f.open(QIODevice::WriteOnly) && QFile::link(outside, path);
    }
    if (kind == u"socket") {
        const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
        sockaddr_un addr{};
        addr.sun_family = AF_UNIX;
        if (fd < 0 || p.size() >= qsizetype(sizeof addr.sun_path)) return false;
        std::copy(p.begin(), p.end(), addr.sun_path);
        const bool bound = ::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0;
        ::close(fd); // the socket file stays
        return bound;
    }
    return false;
}

} // namespace

class tst_FileLock : public QObject {
    Q_OBJECT
  private Q_SLOTS:
    // A live holder makes a lock wait as long as it is given and no longer; once the holder
    // is killed the lock is free at once, and the lock file stays.
    void liveHolderKilledHolder() {
        if (QStandardPaths::findExecutable(QStringLiteral("flock")).isEmpty()) QSKIP("no flock(1)");
        QTemporaryDir dir;
        const QString file = dir.filePath(QStringLiteral(".TALY.ini.lock"));
        QProcess holder;
        QVERIFY(startHolder(holder, file));
        FileLock lock;
        QElapsedTimer t;
        t.start();
        QCOMPARE(lock.lock(file, 300ms), State::Busy);
        QVERIFY(t.elapsed() >= 300);
        QCOMPARE(lock.tryLock(file, false), State::Busy);
        QVERIFY(!lock.held());
        holder.kill();
        QVERIFY(holder.waitForFinished());
        QCOMPARE(lock.lock(file, 0ms), State::Held);
        QVERIFY(lock.held());
        lock.release();
        QVERIFY(QFileInfo(file).isFile());
    }

    // A holder that lets go within the wait hands the lock over then.
    void waitsForAHolderThatLetsGo() {
        if (QStandardPaths::findExecutable(QStringLiteral("flock")).isEmpty()) QSKIP("no flock(1)");
        QTemporaryDir dir;
        const QString file = dir.filePath(QStringLiteral("lock"));
        QProcess holder;
        QVERIFY(startHolder(holder, file, QStringLiteral("0.3")));
        FileLock lock;
        QCOMPARE(lock.lock(file, 5000ms), State::Held);
        holder.waitForFinished();
    }

    // A second lock of the same file in one process conflicts like another process's; shared
    // locks go together.
    void oneProcessTwoLocks() {
        QTemporaryDir dir;
        const QString file = dir.filePath(QStringLiteral("lock"));
        FileLock a, b;
        QCOMPARE(a.tryLock(file, true), State::Held);
        QCOMPARE(b.tryLock(file, true), State::Busy);
        a.release();
        QCOMPARE(a.tryLock(file, false), State::Held);
        QCOMPARE(b.tryLock(file, false), State::Held);
        FileLock c;
        QCOMPARE(c.tryLock(file, true), State::Busy);
    }

    // Nothing but a regular file is used as a lock file, and nothing at the path makes a lock
    // wait: a FIFO would block an open for good, a link would lock (or make) a file elsewhere.
    void specialFiles_data() {
        QTest::addColumn<QString>("kind");
        for (const char* kind : {"FIFO", "folder", "dangling link", "link to a file", "socket"})
            QTest::newRow(kind) << QString::fromLatin1(kind);
    }
    void specialFiles() {
        QFETCH(QString, kind);
        QTemporaryDir dir;
        const QString outside = dir.filePath(QStringLiteral("elsewhere"));
        const QString program = dir.filePath(QStringLiteral("program/"));
        QVERIFY(QDir().mkpath(program));
        const QString file = RunLock::lockFile(program);
        QVERIFY(makeSpecial(kind, file, outside));
        const bool outsideBefore = QFileInfo::exists(outside);
        QElapsedTimer t;
        t.start();
        FileLock lock;
        QCOMPARE(lock.lock(file, 5000ms), State::NotRegular);
        QCOMPARE(lock.tryLock(file, false), State::NotRegular);
        QVERIFY(!lock.held());
        RunLock run;
        QCOMPARE(run.holdShared(program), RunLock::State::NotRegular);
        QCOMPARE(run.tryExclusive(program), RunLock::State::NotRegular);
        QVERIFY(!run.held());
        QVERIFY2(t.elapsed() < 1000, qPrintable(QString::number(t.elapsed())));
        QCOMPARE(QFileInfo::exists(outside), outsideBefore); // a dangling link's target is not made
    }
};

QTEST_GUILESS_MAIN(tst_FileLock)
#include "tst_filelock.moc"
