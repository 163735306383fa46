#include "locate/sevenzip.h"

#include "core/host.h"
#include "core/text.h"
#include "locate/claimdata.h"
#include "locate/extractionbound.h"
#include "locate/paths.h"
#include "locate/session.h"
#include "locate/sevenzipfetch.h"
#include "platform/regularfile.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>

#include <algorithm>
#include <optional>

namespace taly {

QString sevenZipProgram(const QString& programFolder) {
    return programFolder + QStringLiteral("7zz");
}

namespace {

// The switches after the command's own, up to the archive's name. An argument list, never a
// shell. Only entries named like claim data are taken, at any depth and in any letter case
// (-ssc-); a folder of such a name would bring its whole tree, so what lies below one is left
// out. "--" ends the switches, so an archive name that starts with "-" or "@" stays a name.
QStringList claimDataCommand(QStringList args, const QString& archivePath) {
    args << QStringLiteral("-ssc-");
    QStringList names;
    for (const char* name : kSet10Files)
        names << QLatin1String(name);
    names << QLatin1String(kXmlClaimMask);
    for (const QString& name : names)
        args << QStringLiteral("-i!") + name;
    for (const QString& name : names)
        args << QStringLiteral("-x!%1/*").arg(name) << QStringLiteral("-x!*/%1/*").arg(name);
    args << QStringLiteral("--") << archivePath;
    return args;
}

// Reads 7-Zip's technical listing (l -slt -ba) as it comes: a record of "Name = value" lines
// for each entry, a blank line after each. Keeps the sizes of the files, not of the folders
// ("Folder = +", or a "D" among the attribute letters). A record without Path is the one file
// of a single-stream format, named after the archive. Such formats may list no Size: that file
// adds nothing, as its size is not known before it is written.
class ListingReader {
  public:
    void feed(QByteArrayView data) {
        while (!data.isEmpty()) {
            const qsizetype end = data.indexOf('\n');
            const QByteArrayView part = end < 0 ? data : data.first(end);
            // The lines read are short; a long one (a name) is cut, never kept whole.
            m_line += part.first(std::min(part.size(), std::max<qsizetype>(kLongest - m_line.size(), 0)));
            if (end < 0) return;
            line(m_line);
            m_line.clear();
            data = data.sliced(end + 1);
        }
    }
    // Ends the last record when the output ended without its blank line.
    void finish() {
        if (!m_line.isEmpty()) line(m_line);
        m_line.clear();
        endRecord();
    }
    const QList<quint64>& sizes() const { return m_sizes; }
    int files() const { return m_files; }

  private:
    static constexpr qsizetype kLongest = 128;

    void line(QByteArrayView l) {
        if (l.endsWith('\r')) l.chop(1);
        if (l.isEmpty()) return endRecord();
        const qsizetype eq = l.indexOf(" = ");
        if (eq < 0) return; // not a field (a question 7-Zip asked nobody)
        m_inRecord = true;
        const QByteArrayView name = l.first(eq), value = l.sliced(eq + 3);
        if (name == "Size") {
            bool ok = false;
            const quint64 size = value.toULongLong(&ok);
            m_size = ok ? std::optional<quint64>(size) : std::nullopt;
        } else if (name == "Folder") {
            m_folder = value == "+";
        } else if (name == "Attributes") {
            const qsizetype space = value.indexOf(' '); // the letters, then the mode bits
            m_folder = (space < 0 ? value : value.first(space)).contains('D');
        }
    }
    void endRecord() {
        if (m_inRecord && !m_folder) {
            ++m_files;
            if (m_size) m_sizes.append(*m_size);
        }
        m_inRecord = m_folder = false;
        m_size.reset();
    }

    QByteArray m_line;
    bool m_inRecord = false;
    bool m_folder = false;
    std::optional<quint64> m_size;
    QList<quint64> m_sizes;
    int m_files = 0;
};

// The sizes of the files that extracting archivePath with the claim-data switches writes, as
// 7-Zip lists them with the same switches. Nothing when 7-Zip could not list the archive: the
// extraction then goes on as it would without the listing.
std::optional<QList<quint64>> listedSizes(Host& host, const QString& program, const QString& archivePath) {
    QProcess process;
    process.setProgram(program);
    process.setArguments(claimDataCommand(
        {QStringLiteral("l"), QStringLiteral("-slt"), QStringLiteral("-ba"), QStringLiteral("-r")},
        archivePath));
    process.setStandardInputFile(QProcess::nullDevice());
    process.setStandardErrorFile(QProcess::nullDevice());
    // Read as it comes, so that neither the pipe nor the memory fills with a long listing.
    ListingReader reader;
    QObject::connect(&process, &QProcess::readyReadStandardOutput, &process,
                     [&] { reader.feed(process.readAllStandardOutput()); });
    process.start();
    if (!process.waitForStarted()) return std::nullopt;
    host.waitForProcess(process);
    if (process.state() != QProcess::NotRunning) { // the application is closing
        process.kill();
        process.waitForFinished(5000);
        return std::nullopt;
    }
    reader.feed(process.readAllStandardOutput());
    reader.finish();
    // Exit code 1 is a warning; a listing cut short by damage still shows what would come out.
    const bool listed = process.exitStatus() == QProcess::NormalExit && process.exitCode() <= 1;
    if (!listed && reader.files() == 0) return std::nullopt;
    return reader.sizes();
}

// Extracts with the claim-data switches into outputFolder; false when 7-Zip did not start.
bool runExtraction(Host& host, const QString& program, const QString& outputFolder, const QString& archive) {
    QProcess process;
    process.setProgram(program);
    process.setArguments(sevenZipArguments(outputFolder, archive));
    // No console to answer a password question: an empty input ends it, and the output is
    // not collected, so a full pipe can never stall the program.
    process.setStandardInputFile(QProcess::nullDevice());
    process.setStandardOutputFile(QProcess::nullDevice());
    process.setStandardErrorFile(QProcess::nullDevice());
    process.start();
    if (!process.waitForStarted()) return false;

    // The window paints and takes input while 7-Zip runs; the exit code is not judged: a
    // failed extraction shows up as claim data that cannot be found.
    host.waitForProcess(process);
    if (process.state() != QProcess::NotRunning) {
        // The application is closing: stop 7-Zip rather than let it write on into temp
        // while the claim data is looked for.
        process.kill();
        process.waitForFinished(5000);
    }
    return true;
}

} // namespace

QStringList sevenZipArguments(const QString& outputFolder, const QString& archivePath) {
    return claimDataCommand({QStringLiteral("x"), QStringLiteral("-o") + outputFolder, QStringLiteral("-r"),
                             QStringLiteral("-aoa")},
                            archivePath);
}

bool ExtractWith7Zip(Session& session, Host& host, const QString& archivePath) {
    const QString program = Find7Zip(session, host);
    if (program.isEmpty()) return false;

    BusyGuard busy(host);
    // A FIFO or a device is no archive: 7-Zip would wait on it. Nothing comes out, as for a
    // missing archive (which 7-Zip itself reports, to nobody).
    const QFileInfo archive(archivePath);
    if (!archive.exists() || archive.isDir() || platform::isRegularFile(archivePath)) {
        // 7-Zip takes "*" and "?" in the archive's name as wildcards (only -spd would stop that,
        // and it would stop the name filter too): such a name goes over as a link of a plain name.
        QTemporaryDir linkFolder;
        QString given = archivePath;
        if (archivePath.contains(u'*') || archivePath.contains(u'?')) {
            QString plain = archive.fileName();
            plain.replace(u'*', u'_').replace(u'?', u'_');
            given = linkFolder.filePath(plain);
            if (!linkFolder.isValid() || !QFile::link(archive.absoluteFilePath(), given)) {
                host.errorBox(text::big5("無法解壓縮檔"));
                return false;
            }
        }

        // Nothing is written when what would come out does not fit: 7-Zip lists the files the
        // same switches take first.
        if (const auto sizes = listedSizes(host, program, given))
            RefuseUnlessRoomFor(*sizes, session.claimDataFolder, archivePath);

        // The application closing while 7-Zip lists: nothing more is started.
        if (!host.quitRequested() &&
            !runExtraction(host, program, paths::withoutTrailingSeparator(session.claimDataFolder), given)) {
            host.errorBox(text::big5("無法解壓縮檔"));
            return false;
        }
    }

    const QString found = FindClaimSetFolder(session.claimDataFolder);
    if (!found.isEmpty()) session.claimDataFolder = found;
    return true;
}

QString FindClaimSetFolder(const QString& folder) {
    const QFileInfoList entries = QDir(folder).entryInfoList(
        QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot, QDir::Unsorted);
    for (const QFileInfo& e : entries) {
        if (e.isDir() && !e.isSymLink()) {
            const QString r = FindClaimSetFolder(folder + e.fileName() + QLatin1Char('/'));
            if (!r.isEmpty()) return r;
        }
        if (paths::equalsIgnoreAsciiCase(e.fileName(), QStringLiteral("TOTFA.10"))) return folder;
    }
    return {};
}

} // namespace taly
