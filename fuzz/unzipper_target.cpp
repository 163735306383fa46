#include "core/text.h"
#include "fuzz/fuzzsupport.h"
#include "locate/claimdata.h"
#include "locate/paths.h"
#include "locate/unzipper.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QSet>

#include <algorithm>
#include <array>
#include <iterator>

#include <zip.h>

namespace taly::fuzz {
namespace {

const QByteArray kVictim("left alone");

void put(const QString& path, const QByteArray& bytes) {
    QFile f(path);
    if (!f.open(QIODevice::WriteOnly | QIODevice::Truncate) || f.write(bytes) != bytes.size())
        fail("cannot write a fixture file");
}

// Every path under root, relative, folders and links included.
QStringList tree(const QString& root) {
    QStringList r;
    QDirIterator it(root, QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot,
                    QDirIterator::Subdirectories);
    while (it.hasNext())
        r << QDir(root).relativeFilePath(it.next());
    r.sort();
    return r;
}

// A function of its own for each kind of name, so the kind shows in the coverage.
template <int Kind> [[gnu::noinline]] void seen() {
    static int times;
    times = times + 1;
}

// What the names stored in the archive try. Each kind takes a branch of its own, so that fuzzing
// keeps an input of every kind in the corpus even where the unzipper treats them alike.
void noteNames(const QByteArray& archive) {
    zip_error_t error;
    zip_error_init(&error);
    zip_source_t* source =
        zip_source_buffer_create(archive.constData(), static_cast<zip_uint64_t>(archive.size()), 0, &error);
    zip_t* z = source ? zip_open_from_source(source, ZIP_RDONLY, &error) : nullptr;
    if (!z) {
        if (source) zip_source_free(source);
        zip_error_fini(&error);
        return;
    }
    const zip_int64_t n = zip_get_num_entries(z, 0);
    for (zip_int64_t i = 0; i < n; ++i) {
        const char* raw = zip_get_name(z, static_cast<zip_uint64_t>(i), ZIP_FL_ENC_RAW);
        if (!raw) continue;
        const QByteArray name(raw);
        if (name.contains("../") || name.contains("..\\")) seen<0>();
        if (name.startsWith('/') || name.startsWith('\\')) seen<1>();
        if (name == ".." || name.endsWith("/..") || name.endsWith("\\..")) seen<2>();
        if (name.contains('\\')) seen<3>();
        if (name.contains(':')) seen<4>();
        if (name.endsWith('/')) seen<5>();
        if (std::any_of(name.begin(), name.end(), [](char c) { return static_cast<unsigned char>(c) < 32; }))
            seen<6>();
        if (name.compare("totfa.10", Qt::CaseInsensitive) == 0) seen<7>();
    }
    zip_discard(z);
    zip_error_fini(&error);
}

} // namespace

int unzipper(const std::uint8_t* data, std::size_t size) {
    if (size == 0) return 0;
    static const std::array<QString, 4> masks = {QStringLiteral("*.*"), QStringLiteral("*.10"),
                                                 QStringLiteral("TOTFA.10"), QStringLiteral("*.x?l")};
    const QString& mask = masks[data[0] % masks.size()];
    const bool claimDataOnly = data[0] & 4;
    const QByteArray bytes(reinterpret_cast<const char*>(data + 1), static_cast<qsizetype>(size - 1));
    noteNames(bytes);

    // The archive and a file beside the base folder; in the base folder a link to that file under
    // a name an archive may carry, which an extraction must replace and never write through.
    const QString root = scratch().filePath(QStringLiteral("unzip"));
    QDir(root).removeRecursively();
    const QString base = root + QStringLiteral("/base");
    if (!QDir().mkpath(base)) fail("cannot make the base folder");
    const QString archive = root + QStringLiteral("/archive.zip");
    put(archive, bytes);
    put(root + QStringLiteral("/victim"), kVictim);
    if (!QFile::link(QStringLiteral("../victim"), base + QStringLiteral("/totfa.10")))
        fail("cannot make the link");

    int written = 0;
    bool refused = false;
    try {
        Unzipper z;
        z.open(archive);
        written = claimDataOnly ? z.extractClaimData(base, mask) : z.extract(base, mask);
        if (written < 0) fail("a negative count of written files");
    } catch (const ExtractionRefused&) {
        refused = true; // too large in all, or too large for the volume
    } catch (const Error& e) {
        const QByteArray& m = e.message();
        static const QByteArray expected[] = {
            taly::text::big5("不是zip壓縮檔:"), taly::text::big5("zip壓縮檔已損壞:"),
            taly::text::big5("無法讀取壓縮檔:"), taly::text::big5("不支援分割成多個檔案的zip壓縮檔:"),
            taly::text::big5("壓縮檔是空的:")};
        if (std::none_of(std::begin(expected), std::end(expected),
                         [&](const QByteArray& start) { return m.startsWith(start); })) {
            std::fprintf(stderr, "unexpected error text: %s\n", m.constData());
            fail("unexpected error text");
        }
    }

    // Beside the base folder nothing changed.
    const QStringList outside = QDir(root).entryList(
        QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot, QDir::Name);
    if (outside !=
        QStringList{QStringLiteral("archive.zip"), QStringLiteral("base"), QStringLiteral("victim")})
        fail("something was written beside the base folder");
    {
        QFile v(root + QStringLiteral("/victim"));
        if (!v.open(QIODevice::ReadOnly) || v.readAll() != kVictim)
            fail("a file outside the base folder changed");
    }
    // A refused extraction writes nothing at all.
    if (refused && tree(base) != QStringList{QStringLiteral("totfa.10")})
        fail("a refused extraction wrote something");
    // In it only plain files of plain names that match the mask (and can be claim data, when
    // only that is asked for), one file per name whatever its letter case, no half-written ones,
    // and no more files than were written (the link aside, when no entry replaced it).
    int files = 0;
    QSet<QString> folded;
    for (const QString& name : tree(base)) {
        const QFileInfo info(base + u'/' + name);
        if (name == QLatin1String("totfa.10") && info.isSymLink()) continue;
        if (info.isSymLink() || !info.isFile()) fail("an extraction made something other than a file");
        if (name.contains(u'/') || Unzipper::flatName(name) != name)
            fail("a file under a name that is not plain");
        if (!Unzipper::matchesMask(name, mask)) fail("a file that does not match the mask");
        if (claimDataOnly && !isClaimDataName(name)) fail("a file that cannot be claim data");
        if (folded.contains(paths::upperAscii(name))) fail("two files of one name in other letter cases");
        folded.insert(paths::upperAscii(name));
        ++files;
    }
    if (files > written) fail("more files than the extraction counts");
    return 0;
}

} // namespace taly::fuzz
