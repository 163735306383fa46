/*
 * Checks, on a real TFindex window that is never shown, what its host interface does to the
 * controls: locking commands while busy, stepping the progress bar, showing status and labels,
 * opening message boxes and waiting for a process. Every test gets a fresh window from init() and
 * drives it through m_w->host(), then reads the widgets by object name or the boxes caught by the
 * recorder. The temporary folder is shared by the whole run, so files left there by one window are
 * seen by the next.
 */
#include "gui/tfindex.h"
#include "gui/widgethost.h"
#include "tests/gui/guitest.h"
#include "tests/support/testutil.h"

#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QListWidget>
#include <QProcess>
#include <QProgressBar>
#include <QPushButton>
#include <QTableView>
#include <QTemporaryDir>
#include <QTimer>
#include <QtTest>

using namespace taly;
using namespace taly::test;

namespace {
// CDiskList is left out: it stays open during a search.
const char* const kCommands[] = {"Copen",  "Cadd",     "Cedit",      "FeditMark", "Cdel",       "Csearch",
                                 "Creset", "COPDList", "CunuseDT05", "CnoC1",     "CmonthList", "Cupdate"};
} // namespace

class tst_WidgetHost : public QObject {
    Q_OBJECT
    QTemporaryDir m_dir;
    BoxRecorder m_boxes;
    std::unique_ptr<TFindex> m_w;

    // Gives the names in the order of kCommands, so a test can compare the result with an expected
    // list directly, without sorting.
    QStringList enabledCommands() const {
        QStringList r;
        for (const char* n : kCommands)
            if (control<QWidget>(*m_w, n)->isEnabled()) r.append(QString::fromLatin1(n));
        return r;
    }

  private Q_SLOTS:
    void init() {
        m_boxes = {};
        // The recorder goes in before the window is built, so that a box opened during
        // construction is caught by the check below instead of waiting for a user.
        m_boxes.install();
        m_w = std::make_unique<TFindex>(m_dir.path() + QLatin1Char('/'));
        QVERIFY(m_boxes.boxes.isEmpty());
    }
    void cleanup() {
        // The window goes first, while the recorder is still installed to catch a box opened
        // during its destruction.
        m_w.reset();
        BoxRecorder::uninstall();
    }

    void busyNestsAndRestores();
    void enablingWhileBusyWaitsForTheEnd();
    void progressBar();
    void statusAndLabels();
    void boxes();
    void waitForProcess_data();
    void waitForProcess();
};

// The wait for a process handles window messages and ends with the process, or when the
// window is closed while it runs; it spins on nothing meanwhile.
void tst_WidgetHost::waitForProcess_data() {
    QTest::addColumn<bool>("close");
    QTest::newRow("the process ends") << false;
    QTest::newRow("the window is closed") << true;
}

void tst_WidgetHost::waitForProcess() {
    QFETCH(bool, close);
    gui::WidgetHost& host = m_w->host();
    QProcess process;
    // With exec, sleep replaces the shell, so the kill() at the end hits the 60-second process
    // itself and leaves no orphan behind.
    process.start(QStringLiteral("/bin/sh"), {QStringLiteral("-c"), close ? QStringLiteral("exec sleep 60")
                                                                          : QStringLiteral("sleep 0.3")});
    QVERIFY(process.waitForStarted());
    bool messageHandled = false;
    // A zero timer fires only once events are processed, so messageHandled turns true only if the
    // wait below runs them.
    QTimer::singleShot(0, m_w.get(), [&] {
        messageHandled = true;
        if (close) m_w->close();
    });
    host.waitForProcess(process);
    QVERIFY(messageHandled);
    // One comparison serves both rows: a process that ended gives true == true, and one still
    // running after the close gives false == false.
    QCOMPARE(process.state() == QProcess::NotRunning, !close);
    QCOMPARE(host.quitRequested(), close);
    process.kill();
    process.waitForFinished();
}

void tst_WidgetHost::busyNestsAndRestores() {
    gui::WidgetHost& host = m_w->host();
    auto* table = control<QTableView>(*m_w, "Clist");
    const auto triggers = table->editTriggers();
    QStringList idle;
    // Creset is also disabled at start-up, which leaves ten of the twelve commands in the idle
    // list.
    for (const char* n : kCommands)
        if (qstrcmp(n, "Creset") != 0 && qstrcmp(n, "Cupdate") != 0) // Cupdate: no update server set
            idle.append(QString::fromLatin1(n));
    QCOMPARE(enabledCommands(), idle);

    try {
        BusyGuard outer(host);
        QCOMPARE(enabledCommands(), QStringList());
        QCOMPARE(table->editTriggers(), QAbstractItemView::NoEditTriggers);
        QVERIFY(table->isEnabled()); // the table still scrolls and selects
        { BusyGuard inner(host); }
        QCOMPARE(enabledCommands(), QStringList()); // the inner end does not open anything
        // Leaves the block by an exception, to show that unwinding the outer guard restores the
        // commands and the edit triggers.
        throw Error("stop");
    } catch (const Error&) {
    }
    QCOMPARE(enabledCommands(), idle);
    QCOMPARE(table->editTriggers(), triggers);
}

void tst_WidgetHost::enablingWhileBusyWaitsForTheEnd() {
    gui::WidgetHost& host = m_w->host();
    auto* reset = control<QPushButton>(*m_w, "Creset");
    auto* search = control<QPushButton>(*m_w, "Csearch");
    {
        BusyGuard busy(host);
        host.setCommandEnabled(reset, true);
        // Csearch was enabled when the busy state began, so finding it disabled afterwards shows
        // that the request made meanwhile wins over the earlier state.
        host.setCommandEnabled(search, false);
        QVERIFY(!reset->isEnabled());
    }
    QVERIFY(reset->isEnabled());
    QVERIFY(!search->isEnabled());
    host.setCommandEnabled(search, true); // not busy: at once
    QVERIFY(search->isEnabled());
}

void tst_WidgetHost::progressBar() {
    gui::WidgetHost& host = m_w->host();
    auto* bar = control<QProgressBar>(*m_w, "Cbar");
    host.setProgressMaximum(30);
    for (int i = 0; i < 4; ++i)
        host.stepProgress(); // 10, 20, 30, then past the end: 10
    QCOMPARE(bar->value(), 10);
    QCOMPARE(bar->maximum(), 30);
    // Unlike a single step, which wraps round, a step by an amount stops at the maximum: 10 + 100
    // gives 30.
    host.stepProgressBy(100);
    QCOMPARE(bar->value(), 30);
    host.setProgressMaximum(0); // an empty range shows an empty bar, not a busy indicator
    // Qt draws a busy indicator when minimum and maximum are both 0, so the widget must keep a
    // non-empty range although the host was given 0.
    QVERIFY(bar->maximum() > bar->minimum());
    QCOMPARE(bar->value(), 0);
    QCOMPARE(host.progress().position, 0);
}

void tst_WidgetHost::statusAndLabels() {
    gui::WidgetHost& host = m_w->host();
    auto* status = control<QLabel>(*m_w, "Cshow");
    host.showStatus(b5("下載中"));
    // Tested with isHidden() because isVisible() stays false for any child of a window that is not
    // shown.
    QVERIFY(!status->isHidden());
    QCOMPARE(status->text(), QString::fromUtf8("下載中"));
    host.hideStatus();
    QVERIFY(status->isHidden());
    host.setLabel(Host::Label::ClaimMonth, b5("申報年月:11403"));
    host.setLabel(Host::Label::ClaimedCases, "12");
    host.setLabel(Host::Label::Excluded, "3");
    QCOMPARE(control<QLabel>(*m_w, "CTALYYM")->text(), QString::fromUtf8("申報年月:11403"));
    QCOMPARE(control<QLabel>(*m_w, "Ctotfa37")->text(), QStringLiteral("12"));
    QCOMPARE(control<QLabel>(*m_w, "CnoInclude")->text(), QStringLiteral("3"));
    QVERIFY(!host.quitRequested());
    m_w->close();
    QVERIFY(host.quitRequested());
}

void tst_WidgetHost::boxes() {
    gui::WidgetHost& host = m_w->host();
    // Only the two confirmBox calls use these answers, in order: the first returns true, the
    // second false.
    m_boxes.answers = {true, false};
    host.errorBox(b5("檔案錯誤"));
    host.informationBox("i");
    QVERIFY(host.confirmBox("yes?"));
    QVERIFY(!host.confirmBox("no?"));
    host.confirmationBox("ok");
    host.plainBox("p");
    QCOMPARE(m_boxes.boxes.size(), 6);
    QCOMPARE(m_boxes.boxes[0].kind, gui::BoxKind::Critical);
    QCOMPARE(m_boxes.boxes[0].text, QString::fromUtf8("檔案錯誤"));
    QCOMPARE(m_boxes.boxes[1].kind, gui::BoxKind::Information);
    QCOMPARE(m_boxes.boxes[2].kind, gui::BoxKind::Question);
    QCOMPARE(m_boxes.boxes[4].kind, gui::BoxKind::Confirmation);
    QCOMPARE(m_boxes.boxes[5].kind, gui::BoxKind::Plain);
    // The titles in the staff's language, as a Traditional Chinese system gives them.
    const QStringList titles{m_boxes.boxes[0].title, m_boxes.boxes[1].title, m_boxes.boxes[2].title,
                             m_boxes.boxes[4].title};
    // The question and the confirmation share a title although their kinds differ; the plain box
    // is the one that carries the application's title.
    QCOMPARE(titles, utf8List({"錯誤", "資訊", "確認", "確認"}));
    QCOMPARE(m_boxes.boxes[5].title, gui::applicationTitle());
    QCOMPARE(gui::applicationTitle(), QStringLiteral("tst_widgethost")); // the executable's name
}

QTEST_MAIN(tst_WidgetHost)
#include "tst_widgethost.moc"
