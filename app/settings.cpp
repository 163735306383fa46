/*
 * Reads and edits an INI file while keeping the lines it does not change as they were, apart from
 * their line ends. Each IniFile method here loads the file anew into a list of parsed lines, finds
 * the section and then the key without regard to letter case, and works on that list, so nothing
 * is cached between calls. A change replaces, inserts or removes whole lines, and the save then
 * writes the full list back.
 */
#include "app/settings.h"

#include "app/errors.h"
#include "app/text.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>

#include <optional>

namespace taly {
namespace {

// One line of the file as stored, with what it means.
struct Line {
    // A line that is neither header nor entry stays Other and survives a save through raw alone.
    // Comments have no kind of their own: ";a=1" parses as an entry with the key ";a".
    enum Kind { Other, Section, Entry } kind = Other;
    QByteArray raw;   // the bytes of the line without its line end
    QByteArray name;  // section name or key, blanks around it removed
    QByteArray value; // entry value, blanks around it removed
};

QByteArray stripBlanks(const QByteArray& s) {
    qsizetype b = 0, e = s.size();
    while (b < e && (s[b] == ' ' || s[b] == '\t')) ++b;
    while (e > b && (s[e - 1] == ' ' || s[e - 1] == '\t')) --e;
    return s.mid(b, e - b);
}

Line parseLine(const QByteArray& raw) {
    Line l;
    l.raw = raw;
    const QByteArray t = stripBlanks(raw);
    if (t.startsWith('[')) {
        // "[ Update ] x" gives the name "Update"; text after the bracket is ignored. Without a
        // closing bracket the line can still be an entry.
        const qsizetype close = t.indexOf(']');
        if (close > 0) {
            l.kind = Line::Section;
            l.name = stripBlanks(t.mid(1, close - 1));
            return l;
        }
    }
    // The first '=' splits the line, so a value may hold more of them: "a = b=c" gives key "a" and
    // value "b=c". With only blanks before it, the line stays Other.
    const qsizetype eq = raw.indexOf('=');
    if (eq >= 0) {
        const QByteArray key = stripBlanks(raw.left(eq));
        if (!key.isEmpty()) {
            l.kind = Line::Entry;
            l.name = key;
            l.value = stripBlanks(raw.mid(eq + 1));
        }
    }
    return l;
}

struct Document {
    QList<Line> lines;
    bool existed = false;

    static Document load(const QString& path) {
        Document d;
        QFile f(path);
        // The document stays empty, so reads fall back to their defaults.
        if (!f.open(QIODevice::ReadOnly)) return d;
        d.existed = true;
        const QByteArray all = f.readAll();
        qsizetype start = 0;
        const qsizetype n = all.size();
        while (start < n) {
            qsizetype end = start;
            while (end < n && all[end] != '\n' && all[end] != '\r') ++end;
            d.lines.append(parseLine(all.mid(start, end - start)));
            // Steps over the LF of a CRLF pair; otherwise each pair would add an empty line. A
            // lone CR or LF ends a line too.
            if (end < n && all[end] == '\r' && end + 1 < n && all[end + 1] == '\n') ++end;
            start = end + 1;
        }
        return d;
    }

    // Index of the first header line of the section, or -1.
    qsizetype findSection(const QByteArray& section) const {
        for (qsizetype i = 0; i < lines.size(); ++i)
            if (lines[i].kind == Line::Section && text::equalsIgnoreCase(lines[i].name, section)) return i;
        return -1;
    }
    // One past the last line that belongs to the section opened at header.
    qsizetype sectionEnd(qsizetype header) const {
        qsizetype i = header + 1;
        while (i < lines.size() && lines[i].kind != Line::Section) ++i;
        return i;
    }
    // Where a key is repeated within the section, the first entry counts, for reading and for
    // writing alike.
    qsizetype findKey(qsizetype header, const QByteArray& key) const {
        const qsizetype end = sectionEnd(header);
        for (qsizetype i = header + 1; i < end; ++i)
            if (lines[i].kind == Line::Entry && text::equalsIgnoreCase(lines[i].name, key)) return i;
        return -1;
    }

    // A file with LF ends comes back with CRLF, and a last line without an end gains one.
    QByteArray serialize() const {
        QByteArray out;
        for (const Line& l : lines) {
            out += l.raw;
            out += "\r\n";
        }
        return out;
    }

    void save(const QString& path) const {
        const QFileInfo info(path);
        // A read-only settings file (no write permission at all) stays as it is, even where the
        // folder would let us replace it and even for root.
        constexpr auto anyWrite = QFileDevice::WriteOwner | QFileDevice::WriteGroup |
                                  QFileDevice::WriteOther;
        // A file that does not exist yet passes this test, so that a first write can create it.
        bool ok = !(info.exists() && (!info.isWritable() || !(info.permissions() & anyWrite)));
        if (ok) {
            // QSaveFile writes to a temporary file and replaces the target only in commit(), so a
            // failed write leaves the old settings whole.
            QSaveFile f(path);
            ok = f.open(QIODevice::WriteOnly);
            if (ok) {
                const QByteArray bytes = serialize();
                ok = f.write(bytes) == bytes.size() && f.commit();
            }
        }
        if (!ok) {
            const auto native = text::toBig5(QDir::toNativeSeparators(QFileInfo(path).absoluteFilePath()));
            throw Error("Unable to write to " + native.value_or(QFile::encodeName(path)));
        }
    }
};

Line entryLine(const QByteArray& key, const QByteArray& value) {
    // Parsing the new line gives it the same name and value that a later load would find; blanks
    // around the value stay in raw only.
    return parseLine(key + '=' + value);
}

} // namespace

QByteArray IniFile::readString(const QByteArray& section, const QByteArray& key, const QByteArray& def) const {
    const Document d = Document::load(m_path);
    const qsizetype h = d.findSection(section);
    if (h < 0) return def;
    const qsizetype k = d.findKey(h, key);
    return k < 0 ? def : d.lines[k].value;
}

void IniFile::writeString(const QByteArray& section, const QByteArray& key, const QByteArray& value) const {
    Document d = Document::load(m_path);
    qsizetype h = d.findSection(section);
    if (h < 0) {
        Line header = parseLine('[' + section + ']');
        d.lines.append(header);
        d.lines.append(entryLine(key, value));
    } else if (const qsizetype k = d.findKey(h, key); k >= 0) {
        // Keeps the key's spelling from the file, but not the blanks around '=': "Key = 1" becomes
        // "Key=0" when 0 is written under "key".
        d.lines[k] = entryLine(d.lines[k].name, value);
    } else {
        // After the section's last entry, so that blank lines before the next section stay there.
        qsizetype at = d.sectionEnd(h);
        while (at > h + 1 && d.lines[at - 1].kind == Line::Other && stripBlanks(d.lines[at - 1].raw).isEmpty()) --at;
        // With the header at 4, an entry at 5, a blank line at 6 and the next header at 7, at goes
        // from 7 to 6 and the new entry lands ahead of the blank line.
        d.lines.insert(at, entryLine(key, value));
    }
    d.save(m_path);
}

bool IniFile::readBool(const QByteArray& section, const QByteArray& key, bool def) const {
    const auto v = text::parseInt(readString(section, key, QByteArray()));
    // Any number but 0 is true; def applies where parseInt gives no value.
    return v ? *v != 0 : def;
}

void IniFile::writeBool(const QByteArray& section, const QByteArray& key, bool value) const {
    writeString(section, key, value ? QByteArray("1") : QByteArray("0"));
}

QList<QByteArray> IniFile::readSection(const QByteArray& section) const {
    const Document d = Document::load(m_path);
    QList<QByteArray> keys;
    const qsizetype h = d.findSection(section);
    if (h < 0) return keys;
    const qsizetype end = d.sectionEnd(h);
    for (qsizetype i = h + 1; i < end; ++i) {
        if (d.lines[i].kind != Line::Entry) continue;
        bool seen = false;
        // Keys that differ only in letter case are listed once, in the spelling of the first,
        // which is the entry findKey() would return.
        for (const QByteArray& k : keys)
            if (text::equalsIgnoreCase(k, d.lines[i].name)) {
                seen = true;
                break;
            }
        if (!seen) keys.append(d.lines[i].name);
    }
    return keys;
}

void IniFile::eraseSection(const QByteArray& section) const {
    Document d = Document::load(m_path);
    bool changed = false;
    // Searches again after each removal because the indexes have shifted, and so erases every
    // section of that name, with the comments and blank lines up to the next header.
    for (qsizetype h = d.findSection(section); h >= 0; h = d.findSection(section)) {
        d.lines.remove(h, d.sectionEnd(h) - h);
        changed = true;
    }
    // Erasing what is not there is no error and writes nothing.
    if (changed) d.save(m_path);
}

// The exact name wins over one that differs in letter case. If neither exists, the path of the
// name as asked for is returned, so a result does not prove that the file is there.
QString findFileIgnoreCase(const QString& folder, const QString& name) {
    QDir dir(folder);
    if (QFileInfo::exists(dir.filePath(name))) return dir.filePath(name);
    const QStringList entries = dir.entryList(QDir::Files | QDir::Hidden | QDir::System);
    for (const QString& e : entries)
        if (e.compare(name, Qt::CaseInsensitive) == 0) return dir.filePath(e);
    return dir.filePath(name);
}

} // namespace taly
