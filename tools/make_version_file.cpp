// Writes the version file TALYnew.INI that the update server offers, from the version record of
// the executable being published:
//   make_version_file build/release/TALYgauge [TALYnew.INI]
#include "update/fileversions.h"

#include <QCoreApplication>
#include <QSaveFile>
#include <cstdio>

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    if (argc < 2 || argc > 3) {
        std::fprintf(stderr, "usage: %s <executable> [<output, default TALYnew.INI>]\n", argv[0]);
        return 2;
    }
    const QString executable = QString::fromLocal8Bit(argv[1]);
    const QString output = argc > 2 ? QString::fromLocal8Bit(argv[2]) : QStringLiteral("TALYnew.INI");
    const auto bytes = taly::versionFileOf(executable);
    if (!bytes) {
        std::fprintf(stderr, "%s carries no version record\n", argv[1]);
        return 1;
    }
    QSaveFile f(output);
    if (!f.open(QIODevice::WriteOnly) || f.write(*bytes) != bytes->size() || !f.flush() || !f.commit()) {
        std::fprintf(stderr, "cannot write %s\n", qPrintable(output));
        return 1;
    }
    std::printf("%s: version %s\n", qPrintable(output),
                taly::versionText(taly::ReadFileVersion(executable)).constData());
    return 0;
}
