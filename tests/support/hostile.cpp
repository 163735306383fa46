/*
 * Makes zip entries full of zero bytes and falsifies a size inside a finished archive. The
 * patching works on an archive already on disk, as plain bytes, and unpacks nothing.
 */
#include "tests/support/hostile.h"

#include "tests/support/testutil.h"

#include <QDir>
#include <QFile>
#include <QtEndian>

namespace taly::test {

ZipEntry zeros(const QByteArray& name, qint64 bytes) {
    ZipEntry e;
    e.name = name;
    e.data = QByteArray(bytes, '\0');
    return e;
}

QList<ZipEntry> junk(int count, qint64 bytes) {
    QList<ZipEntry> r;
    for (int i = 0; i < count; ++i)
        r << zeros("junk/" + QByteArray::number(i) + ".bin", bytes);
    return r;
}

bool patchDeclaredSize(const QString& zipPath, const QByteArray& name, quint32 size) {
    QByteArray bytes = readAll(zipPath);
    // Central header: signature, uncompressed size at 24, name length at 28, name at 46.
    for (qsizetype at = bytes.indexOf("PK\x01\x02"); at >= 0; at = bytes.indexOf("PK\x01\x02", at + 4)) {
        // The name starts 46 bytes into the header, so a signature with fewer bytes left ends the
        // search and nothing is written.
        if (at + 46 > bytes.size()) break;
        const quint16 len = qFromLittleEndian<quint16>(bytes.constData() + at + 28);
        if (bytes.mid(at + 46, len) != name) continue;
        // Only the first entry of that name is changed.
        qToLittleEndian<quint32>(size, bytes.data() + at + 24);
        return writeAll(zipPath, bytes);
    }
    return false;
}

} // namespace taly::test
