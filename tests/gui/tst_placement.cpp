// Where the window opens: centred on the screen, with its top-left corner on the screen at any
// scale. Runs on an offscreen screen of 1280 x 800 pixels at a scale factor of 1.5, where the
// 943 x 487 window is wider than the screen's 853 x 533 logical pixels.

#include "gui/placement.h"
#include "gui/tfindex.h"
#include "tests/gui/guitest.h"

#include <QApplication>
#include <QScreen>
#include <QTemporaryDir>
#include <QtTest>

using namespace taly;
using namespace taly::test;

class tst_Placement : public QObject {
    Q_OBJECT
    QTemporaryDir m_root;
    BoxRecorder m_boxes;

  private Q_SLOTS:
    void init() {
        m_boxes = {};
        m_boxes.install();
    }
    void cleanup() { BoxRecorder::uninstall(); }

    void placement_data();
    void placement();
    void windowOnSmallScaledScreen();
};

void tst_Placement::placement_data() {
    QTest::addColumn<QSize>("size");
    QTest::addColumn<QRect>("available");
    QTest::addColumn<QPoint>("topLeft");

    const QSize window(943, 487);
    QTest::newRow("room to spare: centred") << window << QRect(0, 0, 1920, 1040) << QPoint(488, 276);
    QTest::newRow("panel on the left and top: centred on what is left")
        << window << QRect(64, 27, 1216, 773) << QPoint(200, 170);
    QTest::newRow("exact fit") << window << QRect(0, 0, 943, 487) << QPoint(0, 0);
    QTest::newRow("scale 1.5 on 1280x800: too wide, left edge kept")
        << window << QRect(0, 0, 853, 533) << QPoint(0, 23);
    QTest::newRow("too wide and too high") << window << QRect(0, 0, 800, 400) << QPoint(0, 0);
    QTest::newRow("second screen left of the first, with a panel")
        << window << QRect(-1280, 30, 853, 503) << QPoint(-1280, 38);
}

void tst_Placement::placement() {
    QFETCH(QSize, size);
    QFETCH(QRect, available);
    QFETCH(QPoint, topLeft);
    QCOMPARE(gui::centredPlacement(size, available), topLeft);
}

// The real window on the scaled screen: its frame's top-left corner is on the screen, and it is
// centred from top to bottom, where it fits.
void tst_Placement::windowOnSmallScaledScreen() {
    const QScreen* screen = QGuiApplication::primaryScreen();
    QCOMPARE(screen->devicePixelRatio(), 1.5);
    const QRect available = screen->availableGeometry();
    QCOMPARE(available, QRect(0, 0, 853, 533));

    TFindex w(m_root.path());
    QVERIFY(m_boxes.boxes.isEmpty());
    w.show();
    QVERIFY(QTest::qWaitForWindowExposed(&w));
    const QRect frame = w.frameGeometry();
    QCOMPARE(frame.left(), available.left());
    QCOMPARE(frame.top(), (available.height() - w.height()) / 2);
    QVERIFY(available.contains(frame.topLeft()));
}

int main(int argc, char* argv[]) {
    // The screen is set before the application starts.
    QTemporaryDir dir;
    const QString config = dir.filePath(QStringLiteral("screen.json"));
    QFile f(config);
    if (!f.open(QIODevice::WriteOnly) ||
        f.write(R"({"screens":[{"name":"small","x":0,"y":0,"width":1280,"height":800,"logicalDpi":96}]})") <
            0)
        qFatal("cannot write the screen configuration");
    f.close();
    qputenv("QT_QPA_PLATFORM", "offscreen:configfile=" + config.toLocal8Bit());
    qputenv("QT_SCALE_FACTOR", "1.5");
    QApplication app(argc, argv);
    tst_Placement test;
    QTEST_SET_MAIN_SOURCE_PATH
    return QTest::qExec(&test, argc, argv);
}

#include "tst_placement.moc"
