// Times the two claim readers on a month that taly_claimgen wrote, next to a plain read of the
// same bytes. Every run is a fresh process, so that the peak memory it reports is its reader's
// own. The figures are printed, never judged: this is no test.
//
//   taly_bench_readers <data folder> [runs]
//
// MB are 10^6 bytes. "peak" is the process's maximum resident set; "above start" is that peak
// less the resident set just before the timed part began (the program, Qt and the conditions);
// both are also given per byte of the file read.

#include "claims/claimset10.h"
#include "core/casetypes.h"
#include "core/conditions.h"
#include "core/defaults.h"
#include "core/errors.h"
#include "core/indicatortable.h"
#include "core/text.h"
#include "tests/support/hostsystem.h"
#include "tests/support/recordinghost.h"
#ifdef TALY_BENCH_XML
#include "claims/anamonth.h"
#include "claims/xmlclaim.h"
#endif

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <vector>

using namespace taly;

namespace {

// The plain read and the byte count use these three files, while the .10 reader is given only
// their folder; the ratios hold as long as both cover the same files.
const char* const kSetFiles[] = {"10/totfa.10", "10/dtlfa.10", "10/ordfa.10"};
const char* const kXmlFile = "claim.xml";

// Current resident set in KiB: a line "VmRSS:   5120 kB" gives 5120. Without /proc the result is
// 0, and "above start" then equals the whole peak.
long residentKb() {
    QFile f(QStringLiteral("/proc/self/status"));
    if (!f.open(QIODevice::ReadOnly)) return 0;
    for (const QByteArray& line : f.readAll().split('\n'))
        if (line.startsWith("VmRSS:")) return line.mid(6).trimmed().split(' ').value(0).toLong();
    return 0;
}

long peakKb() {
    return long(test::peakResidentKiB());
}

// The floor that the readers are compared with: the files in blocks of 256 KiB, unbuffered so that
// QFile adds no buffer of its own. Returns the bytes read, or -1 if a file does not open.
qint64 plainRead(const QStringList& paths) {
    std::vector<char> buffer(256 << 10);
    qint64 total = 0;
    unsigned sum = 0;
    for (const QString& p : paths) {
        QFile f(p);
        if (!f.open(QIODevice::ReadOnly | QIODevice::Unbuffered)) return -1;
        for (qint64 n; (n = f.read(buffer.data(), qint64(buffer.size()))) > 0;) {
            total += n;
            sum += static_cast<unsigned char>(buffer[size_t(n - 1)]); // keeps the read from being dropped
        }
    }
    // Makes the result depend on sum. Each block adds at most 255, so it takes over 16 million
    // blocks to reach this value.
    return sum == 0xFFFFFFFFu ? -2 : total;
}

// One timed run in this process; prints "nanoseconds peak start summary".
int child(const QString& mode, const QString& folder) {
    QTemporaryDir program;
    const QString ini = program.filePath(QStringLiteral("TALY.ini"));
    {
        // The inner scope closes the file, and so flushes it, before LoadConditions reads it by
        // its path.
        QFile f(ini);
        if (!f.open(QIODevice::WriteOnly) || f.write(defaultSettings()) < 0) return 1;
    }
    IndicatorTable table;
    CodeIndex index;
    Conditions conditions(table, index);
    conditions.LoadConditions(ini, text::big5("眼科"));
    CaseTypeList excluded;
    excluded.fill();
    test::RecordingHost host;
    const CountOptions options{true, true}; // as the built-in default ticks them
    const QDir dir(folder);

    QStringList setPaths;
    for (const char* f : kSetFiles)
        setPaths << dir.filePath(QString::fromLatin1(f));
    const QString xmlPath = dir.filePath(QString::fromLatin1(kXmlFile));
#ifdef TALY_BENCH_XML
    tanaMonth record{};
#endif

    // Taken after the setup, so that the settings, conditions and paths count towards the start
    // and not towards the reader.
    const long startKb = residentKb();
    QByteArray summary = "-";
    QElapsedTimer timer;
    timer.start();
    try {
        // An unknown mode returns 2, which measure() takes as a failed run; "countxml" is one of
        // those when the XML reader is not built in.
        if (mode == u"plain10")
            summary = QByteArray::number(plainRead(setPaths));
        else if (mode == u"plainxml")
            summary = QByteArray::number(plainRead({xmlPath}));
        else if (mode == u"count10")
            CountClaimSet(dir.filePath(QStringLiteral("10")), options, excluded, index, table, host);
#ifdef TALY_BENCH_XML
        else if (mode == u"countxml")
            ReadXmlClaim(xmlPath, record, options, excluded, index, table, host);
#endif
        else
            return 2;
    } catch (const Error& e) {
        summary = "error:" + e.message();
    }
    // Read before the summary is put together, so that formatting the counts is not timed.
    const qint64 ns = timer.nsecsElapsed();
    if (mode.startsWith(u"count")) {
        summary.clear();
        // Counts of 3, 0 and 7 give "3,0,7", followed by the Excluded label in brackets, so that
        // the results of both readers can be compared by eye.
        for (int r = 0; r < table.size(); ++r)
            summary += (r ? "," : "") + table.count(r);
        summary += " [" + text::fromBig5(host.label(Host::Label::Excluded)).toUtf8() + "]";
        if (!host.boxes.isEmpty()) summary += " boxes:" + QByteArray::number(host.boxes.size());
    }
    // The peak is read only now, after the work. measure() splits this line at blanks, so the
    // summary, which may hold blanks itself, has to come last.
    std::printf("%lld %ld %ld %s\n", static_cast<long long>(ns), peakKb(), startKb, summary.constData());
    return 0;
}

struct Result {
    qint64 ns = -1; // best run
    // Both in KiB: the highest peak of all runs, and the start of the last one.
    long peak = 0, start = 0;
    QByteArray summary;
    bool ok = false;
};

// Starts this program again with --child for each run and reads the one line it prints. A run that
// fails ends the series, but the figures of earlier runs stay and ok remains true.
Result measure(const QString& self, const QString& mode, const QString& folder, int runs) {
    Result r;
    for (int i = 0; i < runs; ++i) {
        QProcess p;
        p.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        p.start(self, {QStringLiteral("--child"), mode, folder});
        // -1 waits without a limit; the default of 30 seconds could cut off a run on a large
        // month.
        if (!p.waitForFinished(-1) || p.exitCode() != 0) return r;
        const QList<QByteArray> f = p.readAllStandardOutput().trimmed().split(' ');
        if (f.size() < 4) return r;
        const qint64 ns = f[0].toLongLong();
        // A negative ns means that no run has been taken yet.
        if (r.ns < 0 || ns < r.ns) r.ns = ns;
        r.peak = std::max(r.peak, f[1].toLong());
        r.start = f[2].toLong();
        r.summary = f.mid(3).join(' ');
        r.ok = true;
    }
    return r;
}

// A file that does not exist adds 0.
qint64 sizeOf(const QStringList& paths) {
    qint64 n = 0;
    for (const QString& p : paths)
        n += QFileInfo(p).size();
    return n;
}

void row(const char* name, qint64 bytes, const Result& r, const Result* plain) {
    if (!r.ok) {
        std::printf("%-12s  (did not run)\n", name);
        return;
    }
    // 50,000,000 bytes in 25,000,000 ns give 50 MB, 25 ms and 50 / 0.025 = 2000 MB/s.
    const double ms = r.ns / 1e6, mb = bytes / 1e6;
    std::printf("%-12s %9.1f MB %10.1f ms %8.0f MB/s", name, mb, ms, mb / (r.ns / 1e9));
    // The baseline rows pass no plain result; the eight blanks printed instead keep the later
    // columns in line.
    if (plain && plain->ok)
        std::printf(" %6.2fx", double(r.ns) / double(plain->ns));
    else
        std::printf("        ");
    // The two ratios turn KiB back into bytes: a peak of 102,400 KiB on a file of 50,000,000 bytes
    // is 104,857,600 / 50,000,000, printed as 2.10x.
    std::printf(" %9.1f MB %9.1f MB %6.2fx %6.2fx\n", r.peak / 1024.0, (r.peak - r.start) / 1024.0,
                (r.peak * 1024.0) / double(bytes), ((r.peak - r.start) * 1024.0) / double(bytes));
}

} // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    const QStringList args = app.arguments();
    // Tested before anything else, so that a process started by measure() does its one run and
    // starts no others.
    if (args.size() >= 4 && args[1] == u"--child") return child(args[2], args[3]);
    if (args.size() < 2) {
        std::fprintf(stderr, "usage: %s <data folder> [runs]\n", argv[0]);
        return 2;
    }
    const QString folder = QFileInfo(args[1]).absoluteFilePath();
    // toInt() gives 0 for text that is no number, so such an argument, like zero or a negative
    // one, means one run.
    const int runs = args.size() > 2 ? std::max(1, args[2].toInt()) : 3;
    const QString self = QCoreApplication::applicationFilePath();

    QStringList setPaths;
    for (const char* f : kSetFiles)
        setPaths << QDir(folder).filePath(QString::fromLatin1(f));
    const QString xmlPath = QDir(folder).filePath(QString::fromLatin1(kXmlFile));
    const qint64 setBytes = sizeOf(setPaths), xmlBytes = QFileInfo(xmlPath).size();

    // Once over everything first, so that every timed run finds the files in the page cache.
    measure(self, QStringLiteral("plain10"), folder, 1);
    measure(self, QStringLiteral("plainxml"), folder, 1);

    const Result plain10 = measure(self, QStringLiteral("plain10"), folder, runs);
    const Result count10 = measure(self, QStringLiteral("count10"), folder, runs);
    const Result plainXml = measure(self, QStringLiteral("plainxml"), folder, runs);
#ifdef TALY_BENCH_XML
    const Result countXml = measure(self, QStringLiteral("countxml"), folder, runs);
#else
    // Its ok stays false, so the last line prints "-" for the XML counts.
    const Result countXml;
#endif

    std::printf("%s: best of %d runs, each in a fresh process\n", qPrintable(folder), runs);
    std::printf("%-12s %12s %13s %13s %7s %12s %12s %7s %7s\n", "", "bytes", "wall", "speed", "/plain",
                "peak", "above start", "peak/file", "above/file");
    row("plain .10", setBytes, plain10, nullptr);
    row(".10 reader", setBytes, count10, &plain10);
    row("plain XML", xmlBytes, plainXml, nullptr);
#ifdef TALY_BENCH_XML
    row("XML reader", xmlBytes, countXml, &plainXml);
#else
    std::printf("%-12s  (not built: claims/xmlclaim.cpp was missing at configure time)\n", "XML reader");
#endif
#ifdef TALY_BENCH_XML
    std::printf("the XML reader reads its file in chunks of %lld KiB\n",
                static_cast<long long>(kXmlReadChunk >> 10));
#endif
    std::printf("counts .10: %s\ncounts XML: %s\n", count10.summary.constData(),
                countXml.ok ? countXml.summary.constData() : "-");
    return 0;
}
