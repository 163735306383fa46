// Runs the drive search of the real window on one folder, given as the machine's only volume,
// and prints how long the window went without a turn of its event loop (its longest stall), the
// search's time and the process's peak memory. The tree is the caller's: a large XML file, a zip
// with a large entry, a deep tree. Figures are printed, never judged: this is no test.
//
//   taly_bench_stalls <program folder> <tree>
//
// MB are 10^6 bytes. The window runs offscreen unless QT_QPA_PLATFORM says otherwise.

#include "gui/messageboxes.h"
#include "gui/tfindex.h"
#include "tests/support/fakevolumes.h"
#include "tests/support/hostsystem.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QListWidget>
#include <QPushButton>
#include <QTimer>

#include <algorithm>
#include <cstdio>

using namespace taly;

namespace {

double peakMb() {
    return double(test::peakResidentKiB()) * 1024 / 1e6;
}

} // namespace

int main(int argc, char** argv) {
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    if (argc != 3) {
        std::fprintf(stderr, "usage: %s <program folder> <tree>\n", argv[0]);
        return 2;
    }
    const QString program = QString::fromLocal8Bit(argv[1]), tree = QString::fromLocal8Bit(argv[2]);
    taly::test::FakeVolumes volumes({tree}, {tree});
    taly::gui::MessageBoxes::setHook([](taly::gui::BoxKind, const QString&, const QString& text) {
        std::fprintf(stderr, "box: %s\n", qPrintable(text));
        return false;
    });
    TFindex window(program.endsWith(u'/') ? program : program + u'/', nullptr, &volumes);
    window.show();
    for (int i = 0; i < 20; ++i)
        QApplication::processEvents();

    QElapsedTimer clock;
    qint64 last = 0, longest = 0;
    QTimer tick;
    tick.setInterval(0);
    QObject::connect(&tick, &QTimer::timeout, [&] {
        const qint64 now = clock.nsecsElapsed();
        longest = std::max(longest, now - last);
        last = now;
    });
    const double before = peakMb();
    auto* search = window.findChild<QPushButton*>(QStringLiteral("Csearch"));
    tick.start();
    clock.start();
    search->click();
    const qint64 end = clock.nsecsElapsed();
    longest = std::max(longest, end - last);
    tick.stop();
    std::printf("search %.0f ms, longest stall %.1f ms, peak memory %.0f MB (%.0f MB before the search), "
                "%d months\n",
                end / 1e6, longest / 1e6, peakMb(), before,
                window.findChild<QListWidget*>(QStringLiteral("CmonthList"))->count());
    return 0;
}
