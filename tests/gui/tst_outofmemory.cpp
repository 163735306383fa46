// A claim file larger than the memory there is ends the command with an error box; the window
// runs on. The real window runs in a child process (this binary again, see main) whose memory
// is limited: by an address-space limit, or under AddressSanitizer, which reserves far more
// address space than any limit would leave, by its own cap on a single allocation.

#include "gui/opendialog.h"
#include "gui/tfindex.h"
#include "tests/gui/guitest.h"
#include "tests/support/testutil.h"
#include "tests/support/xmlclaimwriter.h"

#include <QApplication>
#include <QFile>
#include <QProcess>
#include <QPushButton>
#include <QTableView>
#include <QTemporaryDir>
#include <QtTest>

#include <cstdio>

#include <sys/resource.h>

#if defined(__SANITIZE_ADDRESS__)
#define TALY_ASAN 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define TALY_ASAN 1
#endif
#endif

using namespace taly;
using namespace taly::test;
using gui::OpenDialog;

namespace {

constexpr qint64 kLimit = qint64(2) << 30; // what the child may use
constexpr qint64 kHuge = qint64(4) << 30;  // the claim file: sparse, so it takes no room

const char kSettings[] = "[TALYgauge]\r\n科別=眼科\r\n[OPD]\r\n眼科=Use\r\n[眼科Check]\r\nA001=0\r\n";

// The child: limits its memory, then opens huge and then small through the real window.
int child(int argc, char** argv) {
#ifndef TALY_ASAN
    const rlimit limit{rlim_t(kLimit), rlim_t(kLimit)};
    if (setrlimit(RLIMIT_AS, &limit) != 0) return 3;
#endif
    QApplication app(argc, argv);
    const QStringList args = app.arguments();
    BoxRecorder boxes;
    boxes.install();
    OpenDialog::setAnswers({args.value(3), args.value(4)});
    TFindex w(args.value(2));
    auto* open = control<QPushButton>(w, "Copen");
    for (int i = 0; i < 2; ++i) {
        open->click();
        for (const BoxRecorder::Box& b : boxes.boxes)
            std::printf("box %d %s\n", int(b.kind), b.text.toUtf8().constData());
        boxes.boxes.clear();
    }
    std::printf("rows %s\n", shownRows(control<QTableView>(w, "Clist")).join(u';').toUtf8().constData());
    return 0;
}

} // namespace

class tst_OutOfMemory : public QObject {
    Q_OBJECT
    QTemporaryDir m_dir;

  private Q_SLOTS:
    void hugeClaimFileEndsTheCommand() {
        const QString folder = m_dir.path() + u'/';
        QVERIFY(writeAll(folder + QStringLiteral("TALY.ini"), text::big5(kSettings)));
        XmlClaimWriter small;
        small.setHeader("11401", "4");
        for (int i = 0; i < 4; ++i)
            small.cases << XmlClaimWriter::typicalCase();
        small.cases[0].orders << XmlOrder{"1", "A001", {}};
        QVERIFY(writeAll(folder + QStringLiteral("small.xml"), small.bytes()));
        QFile huge(folder + QStringLiteral("huge.xml"));
        QVERIFY(huge.open(QIODevice::WriteOnly) && huge.write(small.bytes()) > 0 && huge.resize(kHuge));
        huge.close();

        QProcess p;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
#ifdef TALY_ASAN
        env.insert(
            QStringLiteral("ASAN_OPTIONS"),
            env.value(QStringLiteral("ASAN_OPTIONS")) +
                QStringLiteral(":allocator_may_return_null=1:max_allocation_size_mb=%1").arg(kLimit >> 20));
#endif
        p.setProcessEnvironment(env);
        p.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        p.start(QCoreApplication::applicationFilePath(),
                {QStringLiteral("--child"), folder, folder + QStringLiteral("huge.xml"),
                 folder + QStringLiteral("small.xml")});
        QVERIFY(p.waitForFinished(120000));
        QCOMPARE(p.exitStatus(), QProcess::NormalExit);
        QCOMPARE(p.exitCode(), 0);
        const QByteArray critical = QByteArray::number(int(gui::BoxKind::Critical));
        QCOMPARE(p.readAll(), "box " + critical + " 記憶體不足,無法完成這項作業(檔案可能太大),作業已停止\n" +
                                  "rows A001||1|25.00%\n");
    }
};

int main(int argc, char** argv) {
    if (argc > 1 && qstrcmp(argv[1], "--child") == 0) return child(argc, argv);
    QApplication app(argc, argv);
    tst_OutOfMemory t;
    return QTest::qExec(&t, argc, argv);
}
#include "tst_outofmemory.moc"
