// Times the conditions' save and load on a settings file that holds the built-in default and one
// large department: a save of 2,000 codes and a load of 20,000. Each figure is the median of the
// runs, the sync to the disk included. The figures are printed, never judged: this is no test.
//
//   taly_bench_settings [folder] [runs]
//
// The folder (default: a temporary one) decides the file system measured.

#include "core/conditions.h"
#include "core/defaults.h"
#include "core/indicatortable.h"
#include "core/settings.h"
#include "core/text.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>

#include <algorithm>
#include <cstdio>
#include <vector>

using namespace taly;

namespace {

// rows x codesPerRow distinct codes, each row with a note.
void fill(IndicatorTable& t, int rows, int codesPerRow) {
    t.clear();
    int code = 0;
    for (int r = 0; r < rows; ++r) {
        QByteArrayList codes;
        for (int c = 0; c < codesPerRow; ++c)
            codes.append(QByteArray::number(100000 + code++) + 'C');
        t.append({codes.join(','), text::big5("註解") + QByteArray::number(r), "0", "0%"});
    }
}

// The built-in default with a department of rows x codesPerRow codes saved into it; returns how
// long the save alone took, in milliseconds.
double saveFresh(const QString& path, const QByteArray& department, int rows, int codesPerRow) {
    QFile::remove(path);
    QFile f(path);
    f.open(QIODevice::WriteOnly);
    f.write(defaultSettings());
    f.close();
    IndicatorTable t;
    CodeIndex idx;
    Conditions c(t, idx);
    fill(t, rows, codesPerRow);
    QElapsedTimer timer;
    timer.start();
    c.SaveConditions(path, department);
    return timer.nsecsElapsed() / 1e6;
}

double median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

struct Shape {
    const char* what;
    int rows, codesPerRow;
};

} // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    QTemporaryDir scratch;
    const QString folder = argc > 1 && argv[1][0] ? QString::fromLocal8Bit(argv[1]) : scratch.path();
    const int runs = argc > 2 ? std::max(1, atoi(argv[2])) : 5;
    const QString path = folder + QStringLiteral("/TALY.ini");
    const QByteArray department = text::big5("眼科");

    std::printf("settings file in %s, median of %d runs\n", qPrintable(folder), runs);
    for (const Shape& s :
         {Shape{"save 2,000 codes, one per row", 2000, 1}, Shape{"save 2,000 codes, 10 per row", 200, 10}}) {
        std::vector<double> ms;
        for (int i = 0; i < runs; ++i) {
            ms.push_back(saveFresh(path, department, s.rows, s.codesPerRow));
        }
        std::printf("%-40s %8.1f ms  (file %lld bytes)\n", s.what, median(ms),
                    static_cast<long long>(QFile(path).size()));
    }
    for (const Shape& s : {Shape{"load 20,000 codes, one per row", 20000, 1},
                           Shape{"load 20,000 codes, 10 per row", 2000, 10}}) {
        saveFresh(path, department, s.rows, s.codesPerRow);
        std::vector<double> ms;
        int rows = 0;
        for (int i = 0; i < runs; ++i) {
            IndicatorTable t;
            CodeIndex idx;
            Conditions c(t, idx);
            QElapsedTimer timer;
            timer.start();
            c.LoadConditions(path, department);
            ms.push_back(timer.nsecsElapsed() / 1e6);
            rows = t.size();
        }
        std::printf("%-40s %8.1f ms  (%d rows, file %lld bytes)\n", s.what, median(ms), rows,
                    static_cast<long long>(QFile(path).size()));
    }
    return 0;
}
