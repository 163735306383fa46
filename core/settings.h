#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <QHash>
#include <QList>
#include <QString>

#include <chrono>
#include <deque>
#include <functional>
#include <vector>

namespace taly {

// Whether a key, written as key=value, reads back as that same key whatever the value: not
// empty; no "=" (a key runs to the first one), no CR or LF (they end the line); no blank or tab
// at either end (the reader strips them); no "[" at its start (with a "]" anywhere on the line
// it would read as a section header).
bool isStorableKey(QByteArrayView key);
// Whether a section name, written as [name], reads back as that name: no "]" (the name ends at
// the first one), no CR or LF, no blank or tab at either end.
bool isStorableSection(QByteArrayView section);
// Whether a value stays one value: no CR or LF, which would start lines of their own.
bool isStorableValue(QByteArrayView value);

// The text of one settings file, parsed once. Reads and writes have exactly the meaning of the
// single operations of IniFile, and a sequence of writes leaves exactly the bytes that the same
// single operations, one after the other, would leave in the file. Nothing here touches a file.
class IniDocument {
  public:
    IniDocument() = default;
    explicit IniDocument(const QByteArray& bytes);

    // The key's value; def when the section or the key is absent. A present key with an empty
    // value gives the empty text.
    QByteArray readString(const QByteArray& section, const QByteArray& key, const QByteArray& def) const;
    // A whole number: non-zero is yes; def when absent or no whole number.
    bool readBool(const QByteArray& section, const QByteArray& key, bool def) const;
    // The section's key names in file order, each once; empty for an absent section.
    QList<QByteArray> readSection(const QByteArray& section) const;

    // Replaces the key's value where it stands, or adds the key at the end of its section, or
    // the section at the end of the file; a key that holds the value already is left as it is
    // and is no change. A section, key or value that would not read back as
    // itself is refused with the settings write error, and nothing changes.
    void writeString(const QByteArray& section, const QByteArray& key, const QByteArray& value);
    void writeBool(const QByteArray& section, const QByteArray& key, bool value);
    // Removes every section of that name with its entries; an absent one is no change.
    void eraseSection(const QByteArray& section);

    QByteArray bytes() const;
    // Whether a write or an erase changed the document since it was read.
    bool changed() const { return m_changed; }

  private:
    friend class IniFile;

    // One line as stored and what it means. The views point into the bytes read or into lines
    // this document made, which stay in place for the document's life.
    struct Line {
        enum Kind { Other, Section, Entry } kind = Other;
        QByteArrayView raw;   // the line without its line end
        QByteArrayView name;  // section name or key, blanks around it removed
        QByteArrayView value; // entry value, blanks around it removed
    };
    // A header line and the lines after it up to the next header; the first one, without a
    // header, holds what stands before the first header.
    struct Section {
        Line header;
        QList<Line> lines;
        mutable QHash<QByteArray, qsizetype> keys; // folded key -> its first entry, once built
        mutable bool indexed = false;
    };

    static Line parseLine(QByteArrayView raw);
    Line makeLine(QByteArray text);
    qsizetype findSection(const QByteArray& section) const;
    qsizetype findKey(const Section& s, const QByteArray& key) const;
    void indexSections();
    [[noreturn]] void refuse() const;

    QByteArray m_bytes;
    std::deque<QByteArray> m_made;
    std::vector<Section> m_sections = std::vector<Section>(1);
    QHash<QByteArray, qsizetype> m_sectionIndex; // folded name -> its first section
    bool m_changed = false;
    QString m_path; // for the error text
};

// The settings file TALY.ini. It holds only the path: every operation reads the file as the
// last write left it, and every write is on disk when the call returns. Section and key names
// match without regard to ASCII case; all text is Big5 and passes through untouched.
//
// Every read and every change holds a lock beside the file (".TALY.ini.lock"), so
// that two runs of one program folder never lose each other's changes. The kernel holds the
// lock and drops it with its holder, so only a live run ever makes another wait; the lock file
// stays. Anything but a regular file at its path (a link, a FIFO) is never used as the lock,
// and never waited on. Reads never fail: a file
// that cannot be read gives the defaults, and a lock that cannot be had within the wait reads
// the file without it, which still sees one whole version, since every write replaces the file
// in one rename. A write is refused with "Unable to write to <path>", the file left as it was,
// when the lock cannot be had, the existing file could not be read, or any byte of the new file
// does not reach the disk.
class IniFile {
  public:
    explicit IniFile(QString path) : m_path(std::move(path)) {}
    const QString& path() const { return m_path; }

    // One read of the file. A file that exists but cannot be read gives an empty document.
    IniDocument load() const;
    // One locked read, the change, and one checked replace of the whole file; nothing is
    // written when the change writes and erases nothing, or raises an error. The change must
    // not use this file itself: the lock is held while it runs.
    void update(const std::function<void(IniDocument&)>& change) const;
    // Writes bytes as the whole file when no file is there, under the lock. False, with the
    // reason, when it cannot; true also when a file was there already.
    bool createIfMissing(const QByteArray& bytes, QString* why) const;

    QByteArray readString(const QByteArray& section, const QByteArray& key, const QByteArray& def) const;
    void writeString(const QByteArray& section, const QByteArray& key, const QByteArray& value) const;
    bool readBool(const QByteArray& section, const QByteArray& key, bool def) const;
    void writeBool(const QByteArray& section, const QByteArray& key, bool value) const;
    QList<QByteArray> readSection(const QByteArray& section) const;
    void eraseSection(const QByteArray& section) const;

    // How long an operation waits for another run's lock (5 s unless a test sets it).
    static void setLockWait(std::chrono::milliseconds wait);
    static std::chrono::milliseconds lockWait();

  private:
    QString m_path;
};

// "Unable to write to <path>", the path native and absolute.
QByteArray settingsWriteError(const QString& path);

// Finds an existing file in a folder by name without regard to letter case; the name as given
// when none exists.
QString findFileIgnoreCase(const QString& folder, const QString& name);

// The settings file in the program folder (an existing TALY.INI or taly.ini is the same file).
inline QString settingsPath(const QString& programFolder) {
    return findFileIgnoreCase(programFolder, QStringLiteral("TALY.ini"));
}

} // namespace taly
