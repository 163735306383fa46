// Times the drive search against `find <root> -xdev` on the same generated tree, in one run:
// first a tree of 100,000 files in 10,000 folders holding 50 claim months in every form (.10
// sets, XML claim files, zips of either), then the same tree with 1,000 XML files of 256 KB
// that are no claims and 100 zips of 2 MB without claim data added. Every timed search runs in
// a fresh process, so that the peak memory it reports is its own. Figures are printed, never
// judged: this is no test.
//
//   taly_bench_search [work folder] [runs]
//
// A work folder given keeps the last tree, for a look with other tools.
//
// MB are 10^6 bytes. "read" is what the search process read through read() calls (from
// /proc/self/io), "XML probe" what the XML header probe read of it. Caches are warm: each
// command runs once before it is timed, and the best of the runs is given.

#include "core/host.h"
#include "core/settings.h"
#include "locate/drivelist.h"
#include "locate/drivesearch.h"
#include "locate/monthhistory.h"
#include "locate/session.h"
#include "tests/support/claimset10writer.h"
#include "tests/support/hostsystem.h"
#include "tests/support/monthlist.h"
#include "tests/support/xmlclaimwriter.h"
#include "tests/support/zipwriter.h"

#include <QCoreApplication>
#include <QDir>
#include <QDirIterator>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QRandomGenerator>
#include <QTemporaryDir>

#include <algorithm>
#include <cstdio>

using namespace taly;

namespace {

constexpr int kTop = 100, kPerTop = 99; // 100 + 9,900 folders below the root: 10,000
constexpr int kFiles = 100000;
constexpr int kMonths = 50;

// A window that shows nothing.
class QuietHost : public Host {
  public:
    void errorBox(const QByteArray& t) override { std::fprintf(stderr, "error box: %s\n", t.constData()); }
    void informationBox(const QByteArray&) override {}
    bool confirmBox(const QByteArray&) override { return false; }
    void confirmationBox(const QByteArray&) override {}
    void plainBox(const QByteArray&) override {}
    void setLabel(Label, const QByteArray&) override {}
    void setProgressPosition(int p) override { m_progress.setPosition(p); }
    void setProgressMaximum(int m) override { m_progress.setMaximum(m); }
    void stepProgress() override { m_progress.stepIt(); }
    void stepProgressBy(int d) override { m_progress.stepBy(d); }
    void showStatus(const QByteArray&) override {}
    void hideStatus() override {}
    void processEvents() override { ++events; }
    bool quitRequested() const override { return false; }
    void waitForProcess(QProcess& process) override { process.waitForFinished(-1); }
    void setBusy(bool) override {}
    int events = 0;

  private:
    ProgressState m_progress;
};

class OneDisk : public DiskList {
  public:
    explicit OneDisk(QString root) : m_root(std::move(root)) {}
    int count() const override { return 1; }
    QString text(int) const override { return m_root; }
    bool ticked(int) const override { return true; }
    void clear() override {}
    void add(const QString&) override {}
    void setTicked(int, bool) override {}

  private:
    QString m_root;
};

qint64 readChars() {
    QFile io(QStringLiteral("/proc/self/io"));
    if (!io.open(QIODevice::ReadOnly)) return -1;
    for (const QByteArray& line : io.readAll().split('\n'))
        if (line.startsWith("rchar:")) return line.mid(6).trimmed().toLongLong();
    return -1;
}

long peakKb() {
    return long(test::peakResidentKiB());
}

bool put(const QString& path, const QByteArray& bytes) {
    QFile f(path);
    return f.open(QIODevice::WriteOnly | QIODevice::Truncate) && f.write(bytes) == bytes.size();
}

QString folderOf(const QString& root, int i) {
    const int top = i % kTop, sub = (i / kTop) % (kPerTop + 1);
    return sub == kPerTop ? root + QStringLiteral("/d%1").arg(top)
                          : root + QStringLiteral("/d%1/s%2").arg(top).arg(sub);
}

QByteArray xmlClaim(const QByteArray& month) {
    test::XmlClaimWriter w;
    w.setHeader(month, "20");
    for (int i = 0; i < 20; ++i)
        w.cases.append(test::XmlClaimWriter::typicalCase());
    return w.bytes();
}

QList<test::ZipEntry> setEntries(const QByteArray& month) {
    QTemporaryDir dir;
    test::ClaimSet10Writer w;
    w.month = month;
    w.setClaimed(20);
    w.addCases(20);
    w.write(dir.path());
    QList<test::ZipEntry> r;
    for (const char* n : {"totfa.10", "dtlfa.10", "ordfa.10"}) {
        QFile f(dir.filePath(QLatin1String(n)));
        f.open(QIODevice::ReadOnly);
        r.append({QByteArray("claim/") + n, f.readAll()});
    }
    return r;
}

// The plain tree.
void makeTree(const QString& root) {
    for (int t = 0; t < kTop; ++t)
        for (int s = 0; s < kPerTop; ++s)
            QDir().mkpath(root + QStringLiteral("/d%1/s%2").arg(t).arg(s));
    qint64 files = 0;
    // 50 months: 15 sets, 15 XML files, 10 zips of a set, 10 zips of an XML file.
    for (int m = 0; m < kMonths; ++m) {
        const QString folder = folderOf(root, m * 197 + 3);
        const QByteArray month = "11" + QByteArray::number(100 + m);
        if (m < 15) {
            test::ClaimSet10Writer w;
            w.month = month;
            w.setClaimed(20);
            w.addCases(20);
            w.write(folder);
            files += 3;
        } else if (m < 30) {
            put(folder + QStringLiteral("/claim%1.xml").arg(m), xmlClaim(month));
            files += 1;
        } else if (m < 40) {
            test::writeZip(folder + QStringLiteral("/set%1.zip").arg(m), setEntries(month));
            files += 1;
        } else {
            test::writeZip(folder + QStringLiteral("/xml%1.ZIP").arg(m), {{"a/claim.xml", xmlClaim(month)}});
            files += 1;
        }
    }
    static const char* const ext[] = {".txt", ".doc", ".jpg", ".dat", ".log", ".pdf", ".ini", ".bak"};
    const QByteArray body(200, 'x');
    for (int i = 0; files < kFiles; ++i, ++files)
        put(folderOf(root, i) + QStringLiteral("/f%1%2").arg(i).arg(QLatin1String(ext[i % 8])), body);
}

// 1,000 XML files of 256 KB (no claims: another declaration) and 100 zips of 2 MB with no
// claim data in them.
void addLargeFiles(const QString& root) {
    QByteArray xml = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\r\n<report>\r\n";
    while (xml.size() < 256 * 1024 - 12)
        xml += "<row>0123456789</row>\r\n";
    xml += "</report>\r\n";
    for (int i = 0; i < 1000; ++i)
        put(folderOf(root, i * 7 + 1) + QStringLiteral("/report%1.xml").arg(i), xml);
    QByteArray noise(2 * 1000 * 1000, Qt::Uninitialized);
    QRandomGenerator rng(7);
    for (int i = 0; i < 100; ++i) {
        rng.fillRange(reinterpret_cast<quint32*>(noise.data()), noise.size() / 4);
        test::ZipEntry e{"photos/p" + QByteArray::number(i) + ".jpg", noise};
        e.stored = true;
        test::writeZip(folderOf(root, i * 89 + 5) + QStringLiteral("/backup%1.zip").arg(i), {e});
    }
}

qint64 treeBytes(const QString& root, qint64& files) {
    qint64 bytes = 0;
    files = 0;
    QDirIterator it(root, QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        it.next();
        bytes += it.fileInfo().size();
        ++files;
    }
    return bytes;
}

// The child: one search over root, figures on stdout.
int searchChild(const QString& root, const QString& program) {
    QuietHost host;
    test::SortedMonthList months;
    SearchCounters counters;
    OneDisk disk(root);
    const qint64 before = readChars();
    QElapsedTimer t;
    t.start();
    Session session;
    session.programFolder = program;
    CsearchClick(session, host, months, disk, &counters);
    const qint64 ms = t.nsecsElapsed();
    const qint64 read = readChars() - before;
    std::printf("%lld %ld %lld %lld %lld %lld %lld %d\n", static_cast<long long>(ms), peakKb(),
                static_cast<long long>(read), static_cast<long long>(counters.xmlBytesRead),
                static_cast<long long>(months.items.size()), static_cast<long long>(counters.folders),
                static_cast<long long>(counters.files), host.events);
    return 0;
}

struct SearchRun {
    double seconds = 1e9;
    long peakKb = 0;
    qint64 read = 0, xmlRead = 0, months = 0, folders = 0, files = 0;
    int events = 0;
};

SearchRun timeSearch(const QString& self, const QString& root, const QString& program, int runs) {
    SearchRun best;
    for (int r = 0; r <= runs; ++r) {
        QProcess p;
        p.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        p.start(self, {QStringLiteral("--child"), root, program});
        p.waitForFinished(-1);
        const QList<QByteArray> f = p.readAllStandardOutput().trimmed().split(' ');
        if (f.size() < 8) {
            std::fprintf(stderr, "search child failed\n");
            continue;
        }
        if (r == 0) continue; // warms the caches
        const double s = f[0].toLongLong() / 1e9;
        if (s < best.seconds) {
            best = {s,
                    f[1].toLong(),
                    f[2].toLongLong(),
                    f[3].toLongLong(),
                    f[4].toLongLong(),
                    f[5].toLongLong(),
                    f[6].toLongLong(),
                    f[7].toInt()};
        }
    }
    return best;
}

double timeFind(const QString& root, int runs) {
    double best = 1e9;
    for (int r = 0; r <= runs; ++r) {
        QProcess p;
        p.setStandardOutputFile(QProcess::nullDevice());
        QElapsedTimer t;
        t.start();
        p.start(QStringLiteral("find"), {root, QStringLiteral("-xdev")});
        p.waitForFinished(-1);
        const double s = t.nsecsElapsed() / 1e9;
        if (r > 0) best = std::min(best, s);
    }
    return best;
}

void report(const char* name, const QString& root, const SearchRun& s, double find) {
    qint64 files = 0;
    const qint64 bytes = treeBytes(root, files);
    std::printf("\n%s: %lld files, %.1f MB\n", name, static_cast<long long>(files), bytes / 1e6);
    std::printf("  find -xdev     %8.3f s\n", find);
    std::printf("  search         %8.3f s   (%.2f x find)\n", s.seconds, s.seconds / find);
    std::printf("  months found   %lld, folders %lld, files %lld, window message rounds %d\n",
                static_cast<long long>(s.months), static_cast<long long>(s.folders),
                static_cast<long long>(s.files), s.events);
    std::printf("  peak memory    %.1f MB\n", s.peakKb / 1000.0);
    std::printf("  read           %.2f MB (%.3f%% of the tree), of it XML probe %.2f MB\n", s.read / 1e6,
                100.0 * s.read / double(bytes), s.xmlRead / 1e6);
}

} // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    const QStringList args = app.arguments();
    if (args.size() >= 4 && args[1] == QLatin1String("--child")) return searchChild(args[2], args[3]);

    QTemporaryDir scratch;
    const bool given = args.size() > 1 && !args[1].isEmpty();
    const QString work = given ? QDir(args[1]).absolutePath() : scratch.path();
    const int runs = args.size() > 2 ? std::max(1, args[2].toInt()) : 3;
    const QString root = work + QStringLiteral("/tree"), program = work + QStringLiteral("/program/");
    QDir(root).removeRecursively();
    QDir().mkpath(program);

    QElapsedTimer t;
    t.start();
    makeTree(root);
    test::flushFileSystems(); // no write-back of the new tree during the timing
    std::printf("plain tree written in %.1f s\n", t.nsecsElapsed() / 1e9);
    const SearchRun plain = timeSearch(app.applicationFilePath(), root, program, runs);
    const double plainFind = timeFind(root, runs);
    report("plain tree", root, plain, plainFind);

    t.restart();
    addLargeFiles(root);
    test::flushFileSystems();
    std::printf("\nlarge files added in %.1f s\n", t.nsecsElapsed() / 1e9);
    const SearchRun large = timeSearch(app.applicationFilePath(), root, program, runs);
    const double largeFind = timeFind(root, runs);
    report("with large files", root, large, largeFind);
    std::printf("\n  search with large files / plain search: %.2f x\n", large.seconds / plain.seconds);
    if (!given) QDir(root).removeRecursively(); // a folder given keeps its tree
    return 0;
}
