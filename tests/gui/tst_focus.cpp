// The keyboard focus through commands that keep the window busy: it comes back to the control
// the command was started from, and no key meant for that control changes another one. The
// download link takes the focus in the tab order and acts on Enter and Space.
#include "core/defaults.h"
#include "core/settings.h"
#include "core/settingskeys.h"
#include "gui/inputbox.h"
#include "gui/opendialog.h"
#include "gui/tfindex.h"
#include "tests/gui/guitest.h"
#include "tests/support/claimset10writer.h"
#include "tests/support/fakevolumes.h"
#include "tests/support/testutil.h"
#include "tests/support/updateserver.h"
#include "update/fileversions.h"

#include <QApplication>
#include <QDir>
#include <QLabel>
#include <QListWidget>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTimer>
#include <QtTest>

using namespace taly;
using namespace taly::test;
using namespace Qt::StringLiterals;

namespace {

// A key pressed and released on whatever has the focus, as the keyboard does.
void press(Qt::Key key) {
    QWidget* focused = QApplication::focusWidget();
    QVERIFY(focused);
    QTest::keyClick(focused, key);
}

// What the drive list holds and where its highlight stands.
QString driveListState(QListWidget* disks) {
    QStringList items;
    for (int i = 0; i < disks->count(); ++i)
        items.append(disks->item(i)->text() +
                     (disks->item(i)->checkState() == Qt::Checked ? u"=1"_s : u"=0"_s));
    return items.join(u' ') + u" current "_s + QString::number(disks->currentRow());
}

} // namespace

class tst_Focus : public QObject {
    Q_OBJECT
    QTemporaryDir m_root;
    std::unique_ptr<TestUpdateServer> m_server;
    QString m_folder, m_tree, m_set;
    std::unique_ptr<FakeVolumes> m_volumes;
    BoxRecorder m_boxes;

    QString ini() const { return m_folder + u"TALY.ini"_s; }
    QByteArray diskSection() const {
        QByteArray r;
        const IniDocument doc = IniFile(ini()).load();
        for (const QByteArray& key : doc.readSection(kDiskSection))
            r += key + '=' + doc.readString(kDiskSection, key, {}) + ';';
        return r;
    }

  private Q_SLOTS:
    void initTestCase() {
        m_server = std::make_unique<TestUpdateServer>();
        QVERIFY(m_server->isRunning());
        // A newer version is offered, so the link stays; its download finds no file there.
        m_server->setFile("TALYnew.INI", versionFileBytes({1, 0, 2, 0}));
        m_server->remove("TALYgauge.exe");
    }
    void init() {
        static int n = 0;
        m_folder = m_root.filePath(u"prog%1/"_s.arg(++n));
        m_tree = m_root.filePath(u"tree%1"_s.arg(n));
        m_set = m_tree + u"/set"_s;
        QVERIFY(QDir().mkpath(m_folder));
        QVERIFY(QDir().mkpath(m_set));
        ClaimSet10Writer set;
        set.month = "11401";
        set.setClaimed(2);
        set.addCases(2);
        QVERIFY(set.write(m_set));
        const QString other = m_root.filePath(u"other%1"_s.arg(n));
        QVERIFY(QDir().mkpath(other));
        m_volumes = std::make_unique<FakeVolumes>(QStringList{m_tree, other}, QStringList{m_tree});
        const QByteArray set8 = m_set.toUtf8();
        QVERIFY(writeAll(ini(), defaultSettings() + "\r\n[TALYdata]\r\n11401=" + set8 + "\r\n11402=" + set8 +
                                    "\r\n[Update]\r\nServer=" + m_server->hostAndPort() + "\r\n"));
        m_boxes = {};
        m_boxes.install();
    }
    void cleanup() {
        BoxRecorder::uninstall();
        gui::InputBox::showRealDialogs();
        gui::OpenDialog::showRealDialogs();
    }

    void focusStaysWithTheCommand_data();
    void focusStaysWithTheCommand();
    void keyDuringTheSearch();
    void updateLinkByKeyboard();
};

void tst_Focus::focusStaysWithTheCommand_data() {
    QTest::addColumn<QString>("control"); // where the focus is when the key starts the command
    QTest::addColumn<int>("key");
    QTest::addColumn<QStringList>("boxes"); // what the command shows
    QTest::newRow("open, Space") << u"Copen"_s << int(Qt::Key_Space) << QStringList();
    QTest::newRow("drive search, Space") << u"Csearch"_s << int(Qt::Key_Space) << utf8List({"搜尋完畢"});
    QTest::newRow("reopen, Down") << u"CmonthList"_s << int(Qt::Key_Down) << QStringList();
    QTest::newRow("add a condition, Space") << u"Cadd"_s << int(Qt::Key_Space) << QStringList();
    QTest::newRow("download link, Enter")
        << u"Cupdate"_s << int(Qt::Key_Return) << utf8List({"檔案下載不完全,請重新下載"});
}

// A key starts the command; when it has ended the focus is where it was, and the next Space
// goes to that control again: the drive list keeps its ticks and its highlight, in the window
// and in the settings file.
void tst_Focus::focusStaysWithTheCommand() {
    QFETCH(QString, control);
    QFETCH(int, key);
    QFETCH(QStringList, boxes);

    TFindex w(m_folder, nullptr, m_volumes.get());
    w.show();
    QVERIFY(QTest::qWaitForWindowActive(&w));
    gui::OpenDialog::setAnswers({m_set + u"/totfa.10"_s});
    gui::InputBox::setAnswers({u"12345C"_s});
    auto* disks = taly::test::control<QListWidget>(w, "CDiskList");
    auto* months = taly::test::control<QListWidget>(w, "CmonthList");
    const QString drivesBefore = driveListState(disks);
    const QByteArray storedBefore = diskSection();
    QVERIFY(taly::test::control<QWidget>(w, "Cupdate")->isEnabled());

    QWidget* start = taly::test::control<QWidget>(w, control.toLatin1().constData());
    start->setFocus();
    QCoreApplication::processEvents();
    QCOMPARE(focusedControl(w), control);
    press(Qt::Key(key));
    QCOMPARE(m_boxes.texts(), boxes);
    // The command ran.
    if (control == u"Copen")
        QCOMPARE(taly::test::control<QWidget>(w, "Creset")->isEnabled(), true);
    else if (control == u"CmonthList")
        QCOMPARE(months->currentItem()->text(), u"11401"_s);
    else if (control == u"Cadd")
        QCOMPARE(shownRows(taly::test::control<QTableView>(w, "Clist")).last(), u"12345C||0|00.00%"_s);

    QCOMPARE(focusedControl(w), control);
    QCOMPARE(driveListState(disks), drivesBefore);
    press(Qt::Key_Space);
    QCOMPARE(focusedControl(w), control);
    QCOMPARE(driveListState(disks), drivesBefore);
    QCOMPARE(diskSection(), storedBefore);
}

// A Space pressed while the search walks the drives (the window handles its messages between
// drives) reaches no control: the drive list keeps its ticks, in the window and in the file.
void tst_Focus::keyDuringTheSearch() {
    TFindex w(m_folder, nullptr, m_volumes.get());
    w.show();
    QVERIFY(QTest::qWaitForWindowActive(&w));
    auto* disks = control<QListWidget>(w, "CDiskList");
    const QString drivesBefore = driveListState(disks);
    const QByteArray storedBefore = diskSection();

    QString focusedMeanwhile;
    QTimer::singleShot(0, &w, [&] {
        focusedMeanwhile = focusedControl(w);
        QWidget* focused = QApplication::focusWidget();
        QTest::keyClick(focused ? focused : &w, Qt::Key_Space);
    });
    control<QWidget>(w, "Csearch")->setFocus();
    press(Qt::Key_Space);
    QCOMPARE(m_boxes.texts(), utf8List({"搜尋完畢"}));
    QCOMPARE(focusedMeanwhile, u"(none)"_s); // the window itself
    QCOMPARE(driveListState(disks), drivesBefore);
    QCOMPARE(diskSection(), storedBefore);
    QCOMPARE(focusedControl(w), u"Csearch"_s);
}

// Tab reaches the link between 搜尋磁碟 and the month list, Shift+Tab too; Enter and Space
// each start the download as a click does; a link the version check has disabled is passed by.
void tst_Focus::updateLinkByKeyboard() {
    TFindex w(m_folder, nullptr, m_volumes.get());
    w.show();
    QVERIFY(QTest::qWaitForWindowActive(&w));
    auto* link = control<QLabel>(w, "Cupdate");
    QCOMPARE(link->text(), QString::fromUtf8("下載更新版本"));

    control<QWidget>(w, "Csearch")->setFocus();
    press(Qt::Key_Tab);
    QCOMPARE(focusedControl(w), u"Cupdate"_s);
    press(Qt::Key_Tab);
    QCOMPARE(focusedControl(w), u"CmonthList"_s);
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Backtab, Qt::ShiftModifier);
    QCOMPARE(focusedControl(w), u"Cupdate"_s);

    m_server->clearRequests();
    for (const Qt::Key key : {Qt::Key_Return, Qt::Key_Enter, Qt::Key_Space}) {
        m_boxes.boxes.clear();
        press(key);
        QCOMPARE(m_boxes.texts(), utf8List({"檔案下載不完全,請重新下載"}));
        QCOMPARE(focusedControl(w), u"Cupdate"_s);
    }
    QCOMPARE(m_server->requests().size(), 3);
    // A letter does nothing.
    m_boxes.boxes.clear();
    press(Qt::Key_A);
    QVERIFY(m_boxes.boxes.isEmpty());

    // Disabled, the link is no stop.
    link->setEnabled(false);
    control<QWidget>(w, "Csearch")->setFocus();
    press(Qt::Key_Tab);
    QCOMPARE(focusedControl(w), u"CmonthList"_s);
}

QTEST_MAIN(tst_Focus)
#include "tst_focus.moc"
