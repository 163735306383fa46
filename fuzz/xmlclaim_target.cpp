#include "claims/anamonth.h"
#include "claims/claimset10.h"
#include "claims/xmlclaim.h"
#include "fuzz/fuzzsupport.h"

#include <QFile>

namespace taly::fuzz {

int xmlClaim(const std::uint8_t* data, std::size_t size) {
    if (size == 0) return 0;
    CountOptions options;
    options.unuseDT05 = data[0] & 1;
    options.noC1 = data[0] & 2;
    const QByteArray bytes(reinterpret_cast<const char*>(data + 1), static_cast<qsizetype>(size - 1));
    const QString path = scratch().filePath(QStringLiteral("claim.xml"));
    {
        QFile f(path);
        if (!f.open(QIODevice::WriteOnly | QIODevice::Truncate) || f.write(bytes) != bytes.size())
            fail("cannot write the claim file");
    }

    Window window;
    tanaMonth record;
    // Twice: the second read starts from what the first left in the record and the table.
    for (int read = 0; read < 2; ++read) {
        try {
            ReadXmlClaim(path, record, options, window.excluded, window.index, window.table, window.host);
        } catch (const Error& e) {
            checkError(e);
        }
        window.check();
        if (record.excludedCases < 0) fail("negative excluded count");
    }
    return 0;
}

} // namespace taly::fuzz
