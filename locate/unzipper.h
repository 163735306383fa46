#pragma once

#include "locate/extractionbound.h"

#include <QString>
#include <QStringList>

struct zip;

namespace taly {

// The window's zip reader (CunZip). It flattens what it extracts: the folder part of every
// entry name is dropped, so each file lands directly in the base folder, a later entry of a
// name replaces an earlier one, folder entries are not created, and nothing is ever written
// outside the base folder. An entry that cannot be extracted (encrypted, damaged, a method
// the reader lacks, a name that is no plain file name) is skipped without a word.
class Unzipper {
  public:
    Unzipper() = default;
    ~Unzipper();
    Unzipper(const Unzipper&) = delete;
    Unzipper& operator=(const Unzipper&) = delete;

    // Opens the archive; raises taly::Error when the file is missing, empty, not a zip or
    // unreadable. An archive already open is closed first.
    void open(const QString& archivePath);
    // Extracts the entries whose file name matches mask ("*.*" is every entry; "*" and "?"
    // are wildcards, letters match in either case) into baseFolder. Names that differ only in
    // letter case are one file, as on the clinics' file systems: the later entry replaces the
    // earlier. Before anything is written, raises ExtractionRefused when what is to be written
    // exceeds 4 GiB in all or would not leave a margin free on baseFolder's volume; no entry
    // writes more than it declares. Returns the number of files written. Raises when nothing
    // is open.
    int extract(const QString& baseFolder, const QString& mask);
    // The same for the entries that can be claim data (isClaimDataName) alone: nothing else of
    // an archive is ever written.
    int extractClaimData(const QString& baseFolder, const QString& mask);
    void close();
    // The names the entries would land under (flatName), in archive order, those that would
    // not be written left out. Reads only the archive's directory. Raises when nothing is open.
    QStringList entryNames() const;
    bool isOpen() const { return m_archive != nullptr; }

    // The name an entry lands under in the base folder: its stored name with the folder part
    // dropped (at "/" and "\"); empty when it must not be written (a folder entry, ".", "..",
    // a name of dots alone, a name with ":" or a control character).
    static QString flatName(const QString& storedName);
    static bool matchesMask(const QString& name, const QString& mask);
    // The stored name as text: UTF-8 when it is valid UTF-8, else the Big5 of the clinics'
    // Windows machines, else libzip's own reading of it.
    static QString decodeName(const QByteArray& raw, const QByteArray& libzipReading);

  private:
    int extractWhere(const QString& baseFolder, const QString& mask, bool claimDataOnly);

    zip* m_archive = nullptr;
    QString m_path;
};

} // namespace taly
