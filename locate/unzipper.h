#pragma once

#include "locate/extractionbound.h"

#include <QString>
#include <QStringList>

struct zip;
struct zip_file;

namespace taly {

class Host;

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
    // An entry as the archive's directory gives it: the name it lands under (flatName) and the
    // size it declares.
    struct Entry {
        quint64 index;
        QString name;
        quint64 size;
    };
    // The entries that would be written, in archive order. Reads only the archive's directory.
    // Raises when nothing is open.
    QList<Entry> entries() const;
    // Their names alone.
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
    friend class ZipEntryReader;
    int extractWhere(const QString& baseFolder, const QString& mask, bool claimDataOnly);

    zip* m_archive = nullptr;
    QString m_path;
};

// One entry of an open archive read from its start, without writing it anywhere.
class ZipEntryReader {
  public:
    // Not open when the entry cannot be read (encrypted, a method the reader lacks).
    ZipEntryReader(const Unzipper& zip, const Unzipper::Entry& entry);
    ~ZipEntryReader();
    ZipEntryReader(const ZipEntryReader&) = delete;
    ZipEntryReader& operator=(const ZipEntryReader&) = delete;

    bool isOpen() const { return m_file != nullptr; }
    // Up to size bytes, 0 at the entry's end; raises "Disk read error" for damaged data or more
    // than the entry declares.
    qint64 read(char* data, qint64 size);
    // Reads on to the end, so that the entry's checksum is tested: false when it is damaged.
    bool readToEnd();

  private:
    zip_file* m_file = nullptr;
    quint64 m_declared = 0;
    quint64 m_done = 0;
};

// Which entries an extraction may write: those that can be claim data, or every one (the 7-Zip
// package).
enum class ZipEntries { ClaimData, All };

// The whole of one extraction: opens the archive, extracts the entries that match mask into
// folder, lets the window repaint once and closes the archive. The unzipper's errors are raised.
void ExtractZip(const QString& archivePath, const QString& folder, const QString& mask, ZipEntries which,
                Host& host);

} // namespace taly
