// The window as the staff meet it: the keyboard walk through its controls, the standard
// dialogs in Traditional Chinese, the fonts its texts are drawn with.

#include "gui/inputbox.h"
#include "gui/messageboxes.h"
#include "gui/opendialog.h"
#include "gui/qttranslations.h"
#include "gui/tfindex.h"
#include "tests/gui/guitest.h"
#include "tests/support/fakevolumes.h"
#include "tests/support/testutil.h"

#include <QAbstractButton>
#include <QApplication>
#include <QDialog>
#include <QFile>
#include <QGlyphRun>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QRawFont>
#include <QScrollBar>
#include <QTableView>
#include <QTemporaryDir>
#include <QTextLayout>
#include <QTimer>
#include <QtTest>
#include <functional>

using namespace taly;
using namespace taly::test;
using namespace Qt::StringLiterals;

namespace {

// Presses the key on whatever has the focus, as the keyboard does, count times; the names
// of the controls that the focus visits.
QStringList walk(const QWidget& window, Qt::Key key, Qt::KeyboardModifiers modifiers, int count) {
    QStringList visited;
    for (int i = 0; i < count; ++i) {
        QWidget* focused = QApplication::focusWidget();
        if (!focused) break;
        QTest::keyClick(focused, key, modifiers);
        visited.append(focusedControl(window));
    }
    return visited;
}

// What a dialog shows: its title, its labels and its buttons, with the mnemonic marks taken out
// ("是(&Y)" reads 是(Y)).
struct DialogTexts {
    QFont font;
    QString title;
    QStringList labels;
    QStringList buttons;
};

QString shownText(QString s) {
    return s.remove(QLatin1Char('&'));
}

// Reads the next modal dialog that opens while run() runs, then closes it as Escape would.
DialogTexts nextDialog(const std::function<void()>& run) {
    DialogTexts seen;
    bool found = false;
    QTimer poll;
    poll.setInterval(5);
    QObject::connect(&poll, &QTimer::timeout, [&] {
        auto* dialog = qobject_cast<QDialog*>(QApplication::activeModalWidget());
        if (!dialog || !dialog->isVisible()) return;
        poll.stop();
        found = true;
        seen.font = dialog->font();
        seen.title = dialog->windowTitle();
        for (const QLabel* l : dialog->findChildren<QLabel*>())
            if (!l->text().isEmpty()) seen.labels.append(shownText(l->text()));
        for (const QAbstractButton* b : dialog->findChildren<QAbstractButton*>())
            if (b->isVisible() && !b->text().isEmpty()) seen.buttons.append(shownText(b->text()));
        seen.buttons.sort();
        dialog->reject();
    });
    poll.start();
    run();
    if (!found) qWarning("no dialog opened");
    return seen;
}

// The font that draws each character of text in font, as "character:family".
QStringList glyphFamilies(const QFont& font, const QString& text) {
    QStringList families;
    for (const QChar c : text) {
        QTextLayout layout(QString(c), font);
        layout.beginLayout();
        layout.createLine();
        layout.endLayout();
        const QList<QGlyphRun> runs = layout.glyphRuns();
        families.append(QString(c) + QLatin1Char(':') +
                        (runs.size() == 1 ? runs[0].rawFont().familyName().toLower() : QStringLiteral("?")));
    }
    return families;
}

// What glyphFamilies gives when the Latin letters of text come from DejaVu Serif and the rest
// from the given Chinese font.
QStringList serifAnd(const QString& chinese, const QString& text) {
    QStringList families;
    for (const QChar c : text)
        families.append(QString(c) + QLatin1Char(':') +
                        (c.unicode() < 128 ? QStringLiteral("dejavu serif") : chinese));
    return families;
}
const QString kMing = QStringLiteral("ar pl uming tw"), kKai = QStringLiteral("ar pl ukai tw");

QStringList sorted(QStringList l) {
    l.sort();
    return l;
}

} // namespace

class tst_Window : public WindowTest {
    Q_OBJECT

  private Q_SLOTS:
    void init() { QVERIFY(startRun()); }
    void cleanup() {
        BoxRecorder::uninstall();
        gui::InputBox::showRealDialogs();
        gui::installQtTranslations(m_root.filePath(QStringLiteral("none")));
    }

    void tabCycle_data();
    void tabCycle();
    void monthListDownSelectsFirst();
    void inputBoxButtons_data();
    void inputBoxButtons();
    void chineseMessageBoxesAndFileDialog();
    void latinAndChineseGlyphs_data();
    void latinAndChineseGlyphs();
    void driveItemsToldApart_data();
    void driveItemsToldApart();
};

void tst_Window::tabCycle_data() {
    QTest::addColumn<bool>("resetEnabled");
    QTest::addColumn<QStringList>("cycle"); // the focus after each Tab, from Cfile round to Cfile

    const QStringList before = utf8List({"Cfile", "Copen", "Clist", "Cadd", "Cdel"});
    const QStringList after = utf8List({"Cedit", "FeditMark", "COPDList", "CunuseDT05", "CnoC1", "Csearch",
                                        "CmonthList", "CDiskList", "Cfile"});
    QTest::newRow("at start-up, Creset disabled") << false << before.mid(1) + after;
    QTest::newRow("Creset enabled") << true << before.mid(1) + QStringList{QStringLiteral("Creset")} + after;
}

// Tab goes through every control in the layout's order and round again; the table is one stop
// however its cells are reached; Shift+Tab walks the same cycle backwards.
void tst_Window::tabCycle() {
    QFETCH(bool, resetEnabled);
    QFETCH(QStringList, cycle);

    TFindex w(m_folder);
    control<QPushButton>(w, "Creset")->setEnabled(resetEnabled);
    w.show();
    QVERIFY(QTest::qWaitForWindowActive(&w));
    QTableView* list = control<QTableView>(w, "Clist");
    QVERIFY(list->model()->rowCount() > 1);

    control<QWidget>(w, "Cfile")->setFocus();
    QCOMPARE(focusedControl(w), QStringLiteral("Cfile"));
    QCOMPARE(walk(w, Qt::Key_Tab, Qt::NoModifier, int(cycle.size())), cycle);
    // Twice round, so that the wrap from the last control is seen to lead into the same cycle.
    QCOMPARE(walk(w, Qt::Key_Tab, Qt::NoModifier, int(cycle.size())), cycle);

    // Backwards from Cfile: the cycle read from its end, ending at Cfile again.
    QStringList expectBack = cycle;
    expectBack.removeLast();
    std::reverse(expectBack.begin(), expectBack.end());
    expectBack.append(QStringLiteral("Cfile"));
    QCOMPARE(walk(w, Qt::Key_Backtab, Qt::ShiftModifier, int(expectBack.size())), expectBack);

    // From inside the table, on a selected row in its middle and on a cell of a later column:
    // one Tab leaves it forwards, one Shift+Tab backwards.
    list->setFocus();
    list->setCurrentIndex(list->model()->index(1, 2));
    QCOMPARE(walk(w, Qt::Key_Tab, Qt::NoModifier, 1), QStringList{QStringLiteral("Cadd")});
    list->setFocus();
    QCOMPARE(walk(w, Qt::Key_Backtab, Qt::ShiftModifier, 1), QStringList{QStringLiteral("Copen")});
    QCOMPARE(list->currentIndex().row(), 1); // the walk did not move the table's row either
    QVERIFY(m_boxes.boxes.isEmpty());
}

// Reached with Tab and nothing selected, the month list selects its first label on Down, as a
// list box does, and reopens it; Qt's view would have gone on to the second.
void tst_Window::monthListDownSelectsFirst() {
    { TFindex first(m_folder); } // writes the default settings
    QFile ini(m_folder + QStringLiteral("TALY.ini"));
    QVERIFY(ini.open(QIODevice::Append));
    ini.write("\r\n[TALYdata]\r\n11401=/nonexistent/a\r\n11402=/nonexistent/b\r\n");
    ini.close();

    TFindex w(m_folder);
    w.show();
    QVERIFY(QTest::qWaitForWindowActive(&w));
    auto* months = control<QListWidget>(w, "CmonthList");
    QCOMPARE(months->count(), 2);
    control<QWidget>(w, "Csearch")->setFocus();
    QCOMPARE(walk(w, Qt::Key_Tab, Qt::NoModifier, 1), QStringList{QStringLiteral("CmonthList")});
    QVERIFY(months->selectedItems().isEmpty());
    QCoreApplication::processEvents(); // as the window does before the next key arrives
    QTest::keyClick(months, Qt::Key_Down);
    QCOMPARE(months->selectedItems().size(), 1);
    QCOMPARE(months->selectedItems().first()->text(), QStringLiteral("11401"));
    QCOMPARE(m_boxes.boxes.size(), 1); // the reopen ran, for the first label, and found nothing there
}

void tst_Window::inputBoxButtons_data() {
    QTest::addColumn<bool>("installed"); // Qt's translation folder, or an empty one
    QTest::addColumn<QStringList>("buttons");
    QTest::newRow("translations installed") << true << sorted(utf8List({"確定", "取消"}));
    QTest::newRow("no translation installed") << false << sorted(utf8List({"OK", "Cancel"}));
}

// The input box of 新增條件 has its standard buttons in Chinese where Qt's translations are
// installed; where they are not, the window still starts and the buttons stay in English. The
// caption and the prompt are the command's own either way.
void tst_Window::inputBoxButtons() {
    QFETCH(bool, installed);
    QFETCH(QStringList, buttons);

    const QString empty = m_root.filePath(QStringLiteral("empty"));
    QDir().mkpath(empty);
    QCOMPARE(gui::installQtTranslations(installed ? QString() : empty), installed);

    TFindex w(m_folder);
    QVERIFY(m_boxes.boxes.isEmpty());
    w.show();
    QVERIFY(QTest::qWaitForWindowExposed(&w));
    const QStringList rowsBefore = shownRows(control<QTableView>(w, "Clist"));

    const DialogTexts box = nextDialog([&] { control<QPushButton>(w, "Cadd")->click(); });
    QCOMPARE(box.title, QString::fromUtf8("輸入代碼"));
    QCOMPARE(box.labels,
             QStringList{QString::fromUtf8("請輸入代碼,如果是多個代碼,代碼間請輸入逗號,如 23401C,23402C")});
    QCOMPARE(box.buttons, buttons);
    // A window of its own, it speaks in the window's designed Ming font all the same.
    const QString text = QString::fromUtf8("請輸入代碼,如 23401C");
    QCOMPARE(glyphFamilies(box.font, text), serifAnd(kMing, text));
    QCOMPARE(shownRows(control<QTableView>(w, "Clist")), rowsBefore); // cancelled: nothing added
}

// With the translations, the message boxes read 確定 and 是(Y)/否(N) as they do on a Chinese
// system, with their own titles and texts; the open dialog reads 開啟 and 檔名.
void tst_Window::chineseMessageBoxesAndFileDialog() {
    QVERIFY(gui::installQtTranslations());
    BoxRecorder::uninstall();
    TFindex w(m_folder);
    w.show();
    QVERIFY(QTest::qWaitForWindowExposed(&w));

    const QString title = gui::applicationTitle(), text = QString::fromUtf8("檔案內未含申報檔資料");
    DialogTexts box = nextDialog([&] { gui::MessageBoxes::show(&w, gui::BoxKind::Critical, title, text); });
    QCOMPARE(box.title, title);
    QVERIFY(box.labels.contains(text));
    QCOMPARE(box.buttons, utf8List({"確定"}));
    QCOMPARE(glyphFamilies(box.font, text), serifAnd(kMing, text));

    box = nextDialog([&] { gui::MessageBoxes::show(&w, gui::BoxKind::Question, title, text); });
    QCOMPARE(box.buttons, sorted(utf8List({"是(Y)", "否(N)"})));

    box = nextDialog([&] { gui::MessageBoxes::show(&w, gui::BoxKind::Plain, title, text); });
    QCOMPARE(box.buttons, utf8List({"確定"}));

    gui::OpenDialog::showRealDialogs();
    box = nextDialog([&] { control<QPushButton>(w, "Copen")->click(); });
    QVERIFY2(box.buttons.contains(QString::fromUtf8("開啟(O)")),
             qPrintable(box.buttons.join(QLatin1Char(' '))));
    QVERIFY(box.buttons.contains(QString::fromUtf8("取消")));
    QVERIFY2(box.labels.contains(QString::fromUtf8("檔名(N)：")),
             qPrintable(box.labels.join(QLatin1Char(' '))));
    const QString name = QString::fromUtf8("檔名 totfa.10");
    QCOMPARE(glyphFamilies(box.font, name), serifAnd(kMing, name));
    // The command's own texts stand as they were: nothing was opened.
    QCOMPARE(control<QLineEdit>(w, "Cfile")->text(), QString::fromUtf8("請按右邊按鈕開啟總表(XML)檔案"));
}

void tst_Window::latinAndChineseGlyphs_data() {
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("chinese"); // the family that draws the Chinese characters
    QTest::newRow("window font, 13 px (Cadd)") << QStringLiteral("Cadd") << kMing;
    QTest::newRow("16 px (Clist)") << QStringLiteral("Clist") << kMing;
    QTest::newRow("bold 16 px (CTALYYM)") << QStringLiteral("CTALYYM") << kMing;
    QTest::newRow("15 px (COPDList)") << QStringLiteral("COPDList") << kMing;
    QTest::newRow("標楷體 bold 27 px (Cshow)") << QStringLiteral("Cshow") << kKai;
}

// Latin letters come from DejaVu Serif, in which l, 1 and I differ; the Chinese characters from
// the AR PL font of the designed family (Ming, or Kai for the status panel), also when a Ming
// text of the panel's size and weight has been drawn before.
void tst_Window::latinAndChineseGlyphs() {
    QFETCH(QString, name);
    QFETCH(QString, chinese);

    TFindex w(m_folder);
    QFont sameSizeMing = control<QWidget>(w, "Cadd")->font();
    sameSizeMing.setPixelSize(27);
    sameSizeMing.setBold(true);
    glyphFamilies(sameSizeMing, QString::fromUtf8("l確"));

    const QFont font = control<QWidget>(w, name.toLatin1().constData())->font();
    const QString text = QString::fromUtf8("l1IC確定搜尋");
    QCOMPARE(glyphFamilies(font, text), serifAnd(chinese, text));
}

void tst_Window::driveItemsToldApart_data() {
    QTest::addColumn<QStringList>("points");
    QTest::newRow("two sticks") << QStringList{u"/media/clinic/USB-A"_s, u"/media/clinic/USB-B"_s};
    QTest::newRow("six sticks, the list scrolls") << QStringList{u"/"_s,
                                                                 u"/media/clinic/USB-A"_s,
                                                                 u"/media/clinic/USB-B"_s,
                                                                 u"/media/clinic/USB-C"_s,
                                                                 u"/media/clinic/USB-D"_s,
                                                                 u"/media/clinic/USB-E"_s};
}

// The drive list, a drive letter wide, shows the end of each mount point, where sticks under one
// folder differ: no two items look alike, none reaches past the list, the list does not scroll
// sideways, and the tip holds the whole path.
void tst_Window::driveItemsToldApart() {
    QFETCH(QStringList, points);
    const FakeVolumes volumes(points);
    TFindex w(m_folder, nullptr, &volumes);
    w.show();
    QVERIFY(QTest::qWaitForWindowExposed(&w));
    auto* disks = control<QListWidget>(w, "CDiskList");
    QCOMPARE(disks->width(), 49);
    QCOMPARE(disks->count(), int(points.size()));
    QCOMPARE(disks->horizontalScrollBar()->maximum(), 0);

    QList<QImage> looks;
    for (int i = 0; i < disks->count(); ++i) {
        QListWidgetItem* item = disks->item(i);
        QCOMPARE(item->text(), points[i]);
        QCOMPARE(item->toolTip(), points[i]);
        disks->scrollToItem(item);
        const QRect r = disks->visualItemRect(item);
        QVERIFY2(r.right() < disks->viewport()->width(), qPrintable(points[i]));
        looks.append(disks->viewport()->grab(r).toImage());
    }
    for (int i = 0; i < looks.size(); ++i)
        for (int j = i + 1; j < looks.size(); ++j)
            QVERIFY2(looks[i] != looks[j], qPrintable(points[i] + u" looks like "_s + points[j]));
}

QTEST_MAIN(tst_Window)
#include "tst_window.moc"
