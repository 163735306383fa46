#include "locate/unzipper.h"

#include "core/errors.h"
#include "core/host.h"
#include "locate/claimdata.h"
#include "locate/extractionbound.h"
#include "locate/paths.h"
#include "platform/regularfile.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QRandomGenerator>
#include <QStringDecoder>

#include <zip.h>

#include <algorithm>
#include <memory>

namespace taly {

namespace {

// The name an entry lands under in the base folder (Unzipper::flatName); empty when it has none.
QString landingName(zip* archive, zip_uint64_t index) {
    const char* raw = zip_get_name(archive, index, ZIP_FL_ENC_RAW);
    const char* read = zip_get_name(archive, index, ZIP_FL_ENC_STRICT);
    if (!raw) return {};
    return Unzipper::flatName(Unzipper::decodeName(QByteArray(raw), QByteArray(read ? read : raw)));
}

[[noreturn]] void fail(const char* what, const QString& path) {
    throw Error(QByteArray(what) + pathForMessage(QDir::toNativeSeparators(path)));
}

// libzip reads the archive through a QFile, so that any path Qt can open works on every
// platform the same way.
struct FileSource {
    QFile file;
    zip_error_t error;
};

zip_int64_t fileSourceCallback(void* userdata, void* data, zip_uint64_t len, zip_source_cmd_t cmd) {
    auto* s = static_cast<FileSource*>(userdata);
    switch (cmd) {
    case ZIP_SOURCE_OPEN:
        if (!s->file.isOpen() && !platform::openRegularFile(s->file, QIODevice::ReadOnly)) {
            zip_error_set(&s->error, ZIP_ER_OPEN, 0);
            return -1;
        }
        if (!s->file.seek(0)) {
            zip_error_set(&s->error, ZIP_ER_SEEK, 0);
            return -1;
        }
        return 0;
    case ZIP_SOURCE_READ: {
        const qint64 n = s->file.read(static_cast<char*>(data), static_cast<qint64>(len));
        if (n < 0) zip_error_set(&s->error, ZIP_ER_READ, 0);
        return n;
    }
    case ZIP_SOURCE_CLOSE:
        return 0;
    case ZIP_SOURCE_STAT: {
        auto* st = static_cast<zip_stat_t*>(data);
        zip_stat_init(st);
        st->size = static_cast<zip_uint64_t>(s->file.size());
        st->valid |= ZIP_STAT_SIZE;
        return sizeof(zip_stat_t);
    }
    case ZIP_SOURCE_ERROR:
        return zip_error_to_data(&s->error, data, len);
    case ZIP_SOURCE_FREE:
        zip_error_fini(&s->error);
        delete s;
        return 0;
    case ZIP_SOURCE_SEEK: {
        const zip_int64_t to =
            zip_source_seek_compute_offset(static_cast<zip_uint64_t>(s->file.pos()),
                                           static_cast<zip_uint64_t>(s->file.size()), data, len, &s->error);
        if (to < 0) return -1;
        if (!s->file.seek(to)) {
            zip_error_set(&s->error, ZIP_ER_SEEK, 0);
            return -1;
        }
        return 0;
    }
    case ZIP_SOURCE_TELL:
        return s->file.pos();
    case ZIP_SOURCE_ACCEPT_EMPTY:
        return 0;
    case ZIP_SOURCE_SUPPORTS:
        return ZIP_SOURCE_SUPPORTS_SEEKABLE | ZIP_SOURCE_MAKE_COMMAND_BITMASK(ZIP_SOURCE_ACCEPT_EMPTY);
    default:
        zip_error_set(&s->error, ZIP_ER_OPNOTSUPP, 0);
        return -1;
    }
}

bool isValid(QStringDecoder::Encoding encoding, const QByteArray& bytes, QString* out) {
    QStringDecoder d(encoding, QStringDecoder::Flag::Stateless);
    QString s = d.decode(bytes);
    if (d.hasError()) return false;
    *out = s;
    return true;
}

bool asciiFoldEqual(QChar a, QChar b) {
    auto fold = [](char16_t c) { return c >= u'a' && c <= u'z' ? char16_t(c - 32) : c; };
    return fold(a.unicode()) == fold(b.unicode());
}

// '*' any run, '?' one character; iterative with one backtrack point, so hostile names
// cannot make it slow.
bool wildcardMatch(const QString& name, const QString& mask) {
    qsizetype n = 0, m = 0, starM = -1, starN = 0;
    while (n < name.size()) {
        if (m < mask.size() && mask[m] == u'*') {
            starM = m++;
            starN = n;
        } else if (m < mask.size() && (mask[m] == u'?' || asciiFoldEqual(mask[m], name[n]))) {
            ++m;
            ++n;
        } else if (starM >= 0) {
            m = starM + 1;
            n = ++starN;
        } else {
            return false;
        }
    }
    while (m < mask.size() && mask[m] == u'*')
        ++m;
    return m == mask.size();
}

// Writes one entry beside its target under a name of our own and renames it over the target
// only when every byte has been read and checked, so a damaged entry leaves no half file and
// does not destroy an earlier file of the same name.
bool extractEntry(zip* archive, zip_uint64_t index, zip_uint64_t declared, const QString& target,
                  const QDir& base) {
    std::unique_ptr<zip_file_t, decltype(&zip_fclose)> in(zip_fopen_index(archive, index, 0), &zip_fclose);
    if (!in) return false; // encrypted, unknown method, damaged header

    QFile out;
    for (int attempt = 0; attempt < 16 && !out.isOpen(); ++attempt) {
        out.setFileName(
            base.filePath(QStringLiteral(".unzip-%1.part")
                              .arg(QRandomGenerator::global()->generate(), 8, 16, QLatin1Char('0'))));
        // NewOnly never opens an existing file or a link left in the folder.
        if (!out.open(QIODevice::WriteOnly | QIODevice::NewOnly)) continue;
    }
    if (!out.isOpen()) return false;

    bool ok = true;
    static constexpr qint64 kBlock = 64 * 1024;
    QByteArray buffer(kBlock, Qt::Uninitialized);
    zip_uint64_t done = 0;
    for (;;) {
        const zip_int64_t n = zip_fread(in.get(), buffer.data(), static_cast<zip_uint64_t>(buffer.size()));
        if (n < 0) { // includes a CRC mismatch, reported at the end of the data
            ok = false;
            break;
        }
        if (n == 0) break;
        done += static_cast<zip_uint64_t>(n);
        if (done > declared) { // more than the room was checked for: a damaged entry
            ok = false;
            break;
        }
        if (out.write(buffer.constData(), n) != n) {
            ok = false;
            break;
        }
    }
    if (zip_fclose(in.release()) != 0) ok = false;
    out.close();
    if (ok && out.error() != QFileDevice::NoError) ok = false;
    if (ok) {
        // A file (or a link) of the target's name is replaced, never written through.
        if (QFileInfo(target).isSymLink() || QFileInfo::exists(target)) QFile::remove(target);
        ok = out.rename(target);
    }
    if (!ok) out.remove();
    return ok;
}

} // namespace

Unzipper::~Unzipper() {
    close();
}

void Unzipper::open(const QString& archivePath) {
    close();
    const QFileInfo info(archivePath);
    if (info.isDir()) fail("Not a zip archive (a folder): ", archivePath);
    // A FIFO, socket or device is no archive and counts as missing: opening a FIFO the plain
    // way would wait for a writer for good.
    if (!platform::isRegularFile(archivePath)) fail("Archive not found: ", archivePath);

    auto* source = new FileSource;
    source->file.setFileName(archivePath);
    zip_error_init(&source->error);
    if (!platform::openRegularFile(source->file, QIODevice::ReadOnly)) {
        const bool regular = platform::isRegularFile(archivePath);
        zip_error_fini(&source->error);
        delete source;
        fail(regular ? "Cannot read archive: " : "Archive not found: ", archivePath);
    }
    if (source->file.size() == 0) {
        zip_error_fini(&source->error);
        delete source;
        fail("Archive is empty: ", archivePath);
    }
    zip_error_t error;
    zip_error_init(&error);
    zip_source_t* src = zip_source_function_create(&fileSourceCallback, source, &error);
    if (!src) {
        zip_error_fini(&source->error);
        delete source;
        zip_error_fini(&error);
        fail("Cannot read archive: ", archivePath);
    }
    zip* archive = zip_open_from_source(src, ZIP_RDONLY, &error);
    if (!archive) {
        const int code = zip_error_code_zip(&error);
        zip_error_fini(&error);
        zip_source_free(src); // frees source through the callback
        switch (code) {
        case ZIP_ER_NOZIP:
            fail("Not a zip archive: ", archivePath);
        case ZIP_ER_INCONS:
        case ZIP_ER_CRC:
            fail("Damaged zip archive: ", archivePath);
        case ZIP_ER_MULTIDISK:
            fail("Multi-part zip archives are not supported: ", archivePath);
        default:
            fail("Cannot read archive: ", archivePath);
        }
    }
    zip_error_fini(&error);
    m_archive = archive;
    m_path = archivePath;
}

int Unzipper::extract(const QString& baseFolder, const QString& mask) {
    return extractWhere(baseFolder, mask, false);
}

int Unzipper::extractClaimData(const QString& baseFolder, const QString& mask) {
    return extractWhere(baseFolder, mask, true);
}

int Unzipper::extractWhere(const QString& baseFolder, const QString& mask, bool claimDataOnly) {
    if (!m_archive) throw Error("No archive is open");
    QDir base(baseFolder);
    if (!base.exists() && !QDir().mkpath(baseFolder)) fail("Cannot create folder ", baseFolder);
    const QString basePath = QDir::cleanPath(base.absolutePath());

    // What is to be written, in archive order. Every entry counts towards the room needed,
    // also one that a later entry of its name replaces.
    struct Planned {
        zip_uint64_t index;
        QString name;
        zip_uint64_t size;
    };
    QList<Planned> plan;
    const zip_int64_t count = zip_get_num_entries(m_archive, 0);
    for (zip_int64_t i = 0; i < count; ++i) {
        const auto index = static_cast<zip_uint64_t>(i);
        const QString name = landingName(m_archive, index);
        if (name.isEmpty() || !matchesMask(name, mask)) continue;
        if (claimDataOnly && !isClaimDataName(name)) continue;
        if (QDir::cleanPath(QFileInfo(base.filePath(name)).absolutePath()) != basePath)
            continue; // never outside the base folder
        zip_stat_t st;
        zip_stat_init(&st);
        if (zip_stat_index(m_archive, index, 0, &st) != 0 || !(st.valid & ZIP_STAT_SIZE)) continue;
        plan.append({index, name, st.size});
    }

    QList<quint64> sizes;
    sizes.reserve(plan.size());
    for (const Planned& p : plan)
        sizes.append(p.size);
    RefuseUnlessRoomFor(sizes, basePath, m_path);

    // A name is one file whatever its letter case: a file written replaces the one there under
    // another case, as a later entry of the very same name does.
    QHash<QString, QString> present;
    for (const QString& e : base.entryList(QDir::Files | QDir::Hidden | QDir::System))
        present.insert(paths::upperAscii(e), e);
    int written = 0;
    for (const Planned& p : plan) {
        if (!extractEntry(m_archive, p.index, p.size, base.filePath(p.name), base)) continue;
        ++written;
        QString& there = present[paths::upperAscii(p.name)];
        if (!there.isEmpty() && there != p.name) QFile::remove(base.filePath(there));
        there = p.name;
    }
    return written;
}

QList<Unzipper::Entry> Unzipper::entries() const {
    if (!m_archive) throw Error("No archive is open");
    QList<Entry> entries;
    const zip_int64_t count = zip_get_num_entries(m_archive, 0);
    for (zip_int64_t i = 0; i < count; ++i) {
        const auto index = static_cast<zip_uint64_t>(i);
        const QString name = landingName(m_archive, index);
        if (name.isEmpty()) continue;
        zip_stat_t st;
        zip_stat_init(&st);
        const bool sized = zip_stat_index(m_archive, index, 0, &st) == 0 && (st.valid & ZIP_STAT_SIZE);
        entries.append({index, name, sized ? st.size : 0});
    }
    return entries;
}

QStringList Unzipper::entryNames() const {
    QStringList names;
    for (const Entry& e : entries())
        names.append(e.name);
    return names;
}

void Unzipper::close() {
    if (m_archive) zip_discard(m_archive);
    m_archive = nullptr;
    m_path.clear();
}

ZipEntryReader::ZipEntryReader(const Unzipper& zip, const Unzipper::Entry& entry) : m_declared(entry.size) {
    if (zip.m_archive) m_file = zip_fopen_index(zip.m_archive, entry.index, 0);
}

ZipEntryReader::~ZipEntryReader() {
    if (m_file) zip_fclose(m_file);
}

qint64 ZipEntryReader::read(char* data, qint64 size) {
    if (!m_file || size <= 0) return 0;
    const zip_int64_t n = zip_fread(m_file, data, static_cast<zip_uint64_t>(size));
    if (n < 0) throw Error("Disk read error"); // a CRC mismatch too, at the end of the data
    m_done += static_cast<zip_uint64_t>(n);
    if (m_done > m_declared) throw Error("Disk read error");
    return n;
}

bool ZipEntryReader::readToEnd() {
    if (!m_file) return false;
    char buffer[16 * 1024];
    try {
        while (read(buffer, sizeof buffer) > 0) {
        }
    } catch (const Error&) {
        return false;
    }
    return true;
}

void ExtractZip(const QString& archivePath, const QString& folder, const QString& mask, ZipEntries which,
                Host& host) {
    Unzipper zip;
    zip.open(archivePath);
    if (which == ZipEntries::ClaimData)
        zip.extractClaimData(folder, mask);
    else
        zip.extract(folder, mask);
    host.processEvents();
    zip.close();
}

QString Unzipper::flatName(const QString& storedName) {
    const qsizetype cut = std::max(storedName.lastIndexOf(u'/'), storedName.lastIndexOf(u'\\'));
    const QString name = storedName.mid(cut + 1);
    if (name.isEmpty()) return {};
    bool dotsOnly = true;
    for (QChar c : name) {
        if (c.unicode() < 32 || c == u':' || c.unicode() == 0x7f) return {};
        if (c != u'.' && c != u' ') dotsOnly = false;
    }
    return dotsOnly ? QString() : name;
}

bool Unzipper::matchesMask(const QString& name, const QString& mask) {
    if (mask == QLatin1String("*.*") || mask == QLatin1String("*")) return true;
    return wildcardMatch(name, mask);
}

QString Unzipper::decodeName(const QByteArray& raw, const QByteArray& libzipReading) {
    QString s;
    if (isValid(QStringDecoder::Utf8, raw, &s)) return s;
    QStringDecoder big5("Big5", QStringDecoder::Flag::Stateless);
    if (big5.isValid()) {
        s = big5.decode(raw);
        if (!big5.hasError()) return s;
    }
    return QString::fromUtf8(libzipReading);
}

} // namespace taly
