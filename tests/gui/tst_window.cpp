// The window as the staff meet it: the keyboard walk through its controls.

#include "gui/tfindex.h"
#include "tests/gui/guitest.h"

#include <QApplication>
#include <QPushButton>
#include <QTableView>
#include <QTemporaryDir>
#include <QtTest>

using namespace taly;
using namespace taly::test;

namespace {

// The control that has the keyboard focus, by its name; an inner part of a control (the edit
// field of the department box, the table's viewport) counts as the control.
QString focusedControl(const QWidget& window) {
    for (QWidget* w = QApplication::focusWidget(); w && w != &window; w = w->parentWidget())
        if (!w->objectName().isEmpty() && !w->objectName().startsWith(QLatin1String("qt_")))
            return w->objectName();
    return QStringLiteral("(none)");
}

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

} // namespace

class tst_Window : public QObject {
    Q_OBJECT
    QTemporaryDir m_root;
    QString m_folder;
    BoxRecorder m_boxes;

  private Q_SLOTS:
    void init() {
        static int n = 0;
        m_folder = m_root.filePath(QStringLiteral("run%1/").arg(++n));
        QDir().mkpath(m_folder);
        m_boxes = {};
        m_boxes.install();
    }
    void cleanup() { BoxRecorder::uninstall(); }

    void tabCycle_data();
    void tabCycle();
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

QTEST_MAIN(tst_Window)
#include "tst_window.moc"
