// Writes the sample claim month under samples/: one made-up clinic month as a .10 set, the same
// month as an XML claim file, and a zip of the set. Run from the source folder:
//   build/dev/tools/make_samples samples
#include "tests/support/claimset10writer.h"
#include "tests/support/xmlclaimwriter.h"
#include "tests/support/zipwriter.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <cstdio>

using namespace taly::test;

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    const QString out = argc > 1 ? QString::fromLocal8Bit(argv[1]) : QStringLiteral("samples");
    const QString setFolder = out + QStringLiteral("/claim-11403");
    QDir().mkpath(setFolder);

    // 40 cases of one clinic month; every seventh an E1 case, which the exclusion option leaves out.
    const QByteArray codes[] = {"23401C", "23001C", "23305C", "23702C",
                                "53010C", "53003C", "00109C", "53011C"};
    ClaimSet10Writer set;
    set.month = "11403";
    XmlClaimWriter xml;
    xml.nested = true;
    xml.omitEmpty = true;
    xml.setHeader("11403", "40");
    unsigned seed = 11403;
    auto next = [&seed](unsigned n) {
        seed = seed * 1103515245u + 12345u;
        return (seed >> 16) % n;
    };
    for (int i = 0; i < 40; ++i) {
        const QByteArray caseType = i % 7 == 3 ? QByteArray("E1") : QByteArray("01");
        set.caseTypes.append(caseType);
        OrderRecord rec;
        rec.caseType = caseType;
        XmlCase c = XmlClaimWriter::typicalCase(caseType);
        c.d[3] = "X" + QByteArray::number(100000000 + i);
        c.d[9] = "11403" + QByteArray::number(1 + i % 28).rightJustified(2, '0');
        const int orders = 1 + int(next(4));
        for (int k = 0; k < orders; ++k) {
            const QByteArray code = codes[next(8)];
            const char type = next(5) == 0 ? '4' : '1';
            rec.slots.append({type, code});
            c.orders.append({QByteArray(1, type), code, {}});
        }
        set.orders.append(rec);
        xml.cases.append(c);
    }
    set.setClaimed(40);
    set.lineEnds = true;
    if (!set.write(setFolder)) return 1;
    if (!xml.write(out + QStringLiteral("/claim-11403.xml"))) return 1;

    QList<ZipEntry> entries;
    for (const char* name : {"totfa.10", "dtlfa.10", "ordfa.10"}) {
        QFile f(setFolder + QLatin1Char('/') + QLatin1String(name));
        if (!f.open(QIODevice::ReadOnly)) return 1;
        entries.append({QByteArray("claim-11403/") + name, f.readAll()});
    }
    QString error;
    if (!writeZip(out + QStringLiteral("/claim-11403.zip"), entries, &error)) {
        std::fprintf(stderr, "%s\n", qPrintable(error));
        return 1;
    }
    return 0;
}
