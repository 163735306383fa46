// How long the window's start-up takes when the update server cannot answer: no server set,
// a refused connection, and a server that takes the connection but never answers (a socket on
// 127.0.0.1 that listens and never accepts). Prints figures; fails on nothing.
//   QT_QPA_PLATFORM=offscreen build/release/bench/taly_bench_offline_startup
#include "gui/tfindex.h"
#include "tests/support/testutil.h"
#include "tests/support/updateserver.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QLabel>
#include <QTemporaryDir>
#include <cstdio>

using namespace taly::test;

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    for (const char* v : {"http_proxy", "all_proxy", "ALL_PROXY"})
        qunsetenv(v);
    QTemporaryDir dir;
    SilentListener silent;
    const struct {
        const char* name;
        QByteArray server;
    } cases[] = {
        {"no server set", QByteArray()},
        {"connection refused", "127.0.0.1:" + QByteArray::number(closedPort())},
        {"server never answers", silent.hostAndPort()},
    };
    int n = 0;
    for (const auto& c : cases) {
        for (int run = 0; run < 3; ++run) {
            const QString folder = dir.filePath(QStringLiteral("run%1/").arg(++n));
            QDir().mkpath(folder);
            if (!c.server.isEmpty())
                writeAll(folder + QStringLiteral("TALY.ini"), "[Update]\r\nServer=" + c.server + "\r\n");
            QElapsedTimer t;
            t.start();
            TFindex w(folder);
            const qint64 ms = t.elapsed();
            std::printf("%-22s run %d: start-up %5lld ms, Cupdate \"%s\"\n", c.name, run + 1,
                        static_cast<long long>(ms),
                        w.findChild<QLabel*>(QStringLiteral("Cupdate"))->text().toUtf8().constData());
        }
    }
    return 0;
}
