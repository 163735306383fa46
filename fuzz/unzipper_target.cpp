#include "fuzz/fuzzsupport.h"
#include "locate/unzipper.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>

#include <array>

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

} // namespace

int unzipper(const std::uint8_t* data, std::size_t size) {
    if (size == 0) return 0;
    static const std::array<QString, 4> masks = {QStringLiteral("*.*"), QStringLiteral("*.10"),
                                                 QStringLiteral("TOTFA.10"), QStringLiteral("*.x?l")};
    const QString& mask = masks[data[0] % masks.size()];

    // The archive and a file beside the base folder; in the base folder a link to that file under
    // a name an archive may carry, which an extraction must replace and never write through.
    const QString root = scratch().filePath(QStringLiteral("unzip"));
    QDir(root).removeRecursively();
    const QString base = root + QStringLiteral("/base");
    if (!QDir().mkpath(base)) fail("cannot make the base folder");
    const QString archive = root + QStringLiteral("/archive.zip");
    put(archive, QByteArray(reinterpret_cast<const char*>(data + 1), static_cast<qsizetype>(size - 1)));
    put(root + QStringLiteral("/victim"), kVictim);
    if (!QFile::link(QStringLiteral("../victim"), base + QStringLiteral("/totfa.10")))
        fail("cannot make the link");

    int written = 0;
    try {
        Unzipper z;
        z.open(archive);
        written = z.extract(base, mask);
        if (written < 0) fail("a negative count of written files");
    } catch (const Error& e) {
        const QByteArray& m = e.message();
        if (!m.startsWith("Not a zip archive") && !m.startsWith("Damaged zip archive") &&
            !m.startsWith("Cannot read archive") && !m.startsWith("Multi-part zip archives") &&
            !m.startsWith("Archive is empty")) {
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
    // In it only plain files of plain names that match the mask, no half-written ones, and no more
    // files than were written (the link aside, when no entry replaced it).
    int files = 0;
    for (const QString& name : tree(base)) {
        const QFileInfo info(base + u'/' + name);
        if (name == QLatin1String("totfa.10") && info.isSymLink()) continue;
        if (info.isSymLink() || !info.isFile()) fail("an extraction made something other than a file");
        if (name.contains(u'/') || Unzipper::flatName(name) != name)
            fail("a file under a name that is not plain");
        if (!Unzipper::matchesMask(name, mask)) fail("a file that does not match the mask");
        ++files;
    }
    if (files > written) fail("more files than the extraction counts");
    return 0;
}

} // namespace taly::fuzz
