/*
 * Writes test archives with libzip and can then spoil the finished bytes. writeZip queues the
 * entries and lets zip_close do the actual writing; damageFile and patchMethod work on a closed
 * archive, reading the whole file and writing it back, and leave it untouched when they find no
 * match.
 */
#include "tests/support/zipwriter.h"

#include "tests/support/testutil.h"

#include <QFile>
#include <QtEndian>

#include <zip.h>

namespace taly::test {

bool writeZip(const QString& path, const QList<ZipEntry>& entries, QString* error) {
    // The message is fetched before zip_discard, which frees the archive that owns it; without an
    // archive only the prefix and the colon are reported.
    auto report = [&](zip* za, const QString& what) {
        if (error) *error = what + QStringLiteral(": ") + QString::fromUtf8(za ? zip_strerror(za) : "");
        if (za) zip_discard(za);
        return false;
    };
    int code = 0;
    zip* za = zip_open(QFile::encodeName(path).constData(), ZIP_CREATE | ZIP_TRUNCATE, &code);
    if (!za) return report(nullptr, QStringLiteral("open %1 (%2)").arg(path).arg(code));
    for (const ZipEntry& e : entries) {
        const zip_flags_t enc = e.raw ? ZIP_FL_ENC_CP437 : ZIP_FL_ENC_UTF_8;
        zip_int64_t index;
        if (e.folder) {
            index = zip_dir_add(za, e.name.constData(), enc);
        } else {
            // The data lives in entries until zip_close below.
            zip_source_t* src = zip_source_buffer(za, e.data.constData(), zip_uint64_t(e.data.size()), 0);
            if (!src) return report(za, QStringLiteral("source"));
            index = zip_file_add(za, e.name.constData(), src, enc);
            // libzip takes over the source only when the add succeeds, so on failure it is freed
            // here.
            if (index < 0) {
                zip_source_free(src);
                return report(za, QStringLiteral("add ") + QString::fromUtf8(e.name));
            }
        }
        if (index < 0) return report(za, QStringLiteral("add ") + QString::fromUtf8(e.name));
        if (e.stored && zip_set_file_compression(za, zip_uint64_t(index), ZIP_CM_STORE, 0) < 0)
            return report(za, QStringLiteral("store"));
        if (e.encryption != ZipEntry::Encryption::None) {
            const zip_uint16_t method =
                e.encryption == ZipEntry::Encryption::Aes256 ? ZIP_EM_AES_256 : ZIP_EM_TRAD_PKWARE;
            if (zip_file_set_encryption(za, zip_uint64_t(index), method, "secret") < 0)
                return report(za, QStringLiteral("encrypt"));
        }
    }
    // A failed close leaves the archive open, so report still has to discard it.
    if (zip_close(za) < 0) return report(za, QStringLiteral("close"));
    return true;
}

bool damageFile(const QString& path, const QByteArray& needle) {
    QByteArray bytes = readAll(path);
    const qsizetype at = bytes.indexOf(needle);
    // An empty needle would be found at offset 0, so it is refused by a test of its own.
    if (at < 0 || needle.isEmpty()) return false;
    for (qsizetype i = at; i < at + needle.size(); ++i)
        bytes[i] = char(~bytes[i]);
    return writeAll(path, bytes);
}

bool patchMethod(const QString& path, const QByteArray& name, quint16 method) {
    QByteArray bytes = readAll(path);
    int patched = 0;
    // Local header: signature, name length at 26, name at 30, method at 8.
    // Central header: signature, name length at 28, name at 46, method at 10.
    struct Kind {
        const char* signature;
        int nameLength, nameAt, methodAt;
    };
    for (const Kind k : {Kind{"PK\x03\x04", 26, 30, 8}, Kind{"PK\x01\x02", 28, 46, 10}}) {
        // For each signature the search steps from one header to the next; with a local header at
        // 0 and the name a.txt, the length 5 is read at 26, the name at 30, and the method is
        // written at 8.
        for (qsizetype at = bytes.indexOf(k.signature); at >= 0; at = bytes.indexOf(k.signature, at + 4)) {
            if (at + k.nameAt > bytes.size()) break;
            const quint16 len = qFromLittleEndian<quint16>(bytes.constData() + at + k.nameLength);
            if (bytes.mid(at + k.nameAt, len) != name) continue;
            qToLittleEndian<quint16>(method, bytes.data() + at + k.methodAt);
            ++patched;
        }
    }
    // Two stands for one local and one central header; a missing or repeated name gives another
    // count, and nothing is written.
    return patched == 2 && writeAll(path, bytes);
}

} // namespace taly::test
