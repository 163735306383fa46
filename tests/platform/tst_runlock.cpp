#include "platform/runlock.h"

#include <QProcess>
#include <QTemporaryDir>
#include <QtTest>

using taly::platform::RunLock;
using State = RunLock::State;

class tst_RunLock : public QObject {
    Q_OBJECT
  private Q_SLOTS:
    // Two windows of one folder hold the lock together; the replacement gets it only when
    // both are gone.
    void sharedByWindowsExclusiveForReplacement() {
        QTemporaryDir dir;
        RunLock first, second, replacement;
        QCOMPARE(first.holdShared(dir.path()), State::Held);
        QCOMPARE(second.holdShared(dir.path()), State::Held);
        QCOMPARE(replacement.tryExclusive(dir.path()), State::Busy);
        first.release();
        QCOMPARE(replacement.tryExclusive(dir.path()), State::Busy);
        second.release();
        QCOMPARE(replacement.tryExclusive(dir.path()), State::Held);
        // A window that starts while the replacement holds it goes on without waiting.
        RunLock late;
        QCOMPARE(late.holdShared(dir.path()), State::Busy);
        QVERIFY(!late.held());
    }

    // A program that a window starts (the replacement copy among them) must not keep the
    // window's lock alive after the window has gone.
    void notInheritedByStartedPrograms() {
        QTemporaryDir dir;
        RunLock window;
        QCOMPARE(window.holdShared(dir.path()), State::Held);
        QProcess child;
        child.start(QStringLiteral("sleep"), {QStringLiteral("30")});
        QVERIFY(child.waitForStarted());
        window.release();
        RunLock replacement;
        QCOMPARE(replacement.tryExclusive(dir.path()), State::Held);
        child.kill();
        child.waitForFinished();
    }

    void folderThatCannotHoldTheFile() {
        RunLock lock;
        QCOMPARE(lock.holdShared(QStringLiteral("/nonexistent/folder")), State::Unavailable);
        QVERIFY(!lock.held());
    }
};

QTEST_GUILESS_MAIN(tst_RunLock)
#include "tst_runlock.moc"
