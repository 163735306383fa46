#include "core/settings.h"

#include "core/errors.h"
#include "core/text.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>
#include <QSet>

#include <deque>


namespace taly {
namespace {

// One line of the file as stored, with what it means. The views point into the file's bytes or
// into a line the operation made, so parsing copies nothing.
struct Line {
    enum Kind { Other, Section, Entry } kind = Other;
    QByteArrayView raw;   // the bytes of the line without its line end
    QByteArrayView name;  // section name or key, blanks around it removed
    QByteArrayView value; // entry value, blanks around it removed
};

QByteArrayView stripBlanks(QByteArrayView s) {
    qsizetype b = 0, e = s.size();
    while (b < e && (s[b] == ' ' || s[b] == '\t')) ++b;
    while (e > b && (s[e - 1] == ' ' || s[e - 1] == '\t')) --e;
    return s.sliced(b, e - b);
}

Line parseLine(QByteArrayView raw) {
    Line l;
    l.raw = raw;
    const QByteArrayView t = stripBlanks(raw);
    if (t.startsWith('[')) {
        const qsizetype close = t.indexOf(']');
        if (close > 0) {
            l.kind = Line::Section;
            l.name = stripBlanks(t.sliced(1, close - 1));
            return l;
        }
    }
    const qsizetype eq = raw.indexOf('=');
    if (eq >= 0) {
        const QByteArrayView key = stripBlanks(raw.first(eq));
        if (!key.isEmpty()) {
            l.kind = Line::Entry;
            l.name = key;
            l.value = stripBlanks(raw.sliced(eq + 1));
        }
    }
    return l;
}

bool sameName(QByteArrayView a, const QByteArray& b) {
    return a.size() == b.size() && text::equalsIgnoreCase(QByteArray::fromRawData(a.data(), a.size()), b);
}

struct Document {
    QByteArray bytes;             // the file as read
    std::deque<QByteArray> made;  // lines this operation wrote; a deque keeps them in place
    QList<Line> lines;

    static Document load(const QString& path) {
        Document d;
        QFile f(path);
        if (!f.open(QIODevice::ReadOnly)) return d;
        d.bytes = f.readAll();
        const QByteArrayView all(d.bytes);
        const qsizetype n = all.size();
        d.lines.reserve(all.count('\n') + 1);
        qsizetype start = 0;
        while (start < n) {
            qsizetype end = start;
            while (end < n && all[end] != '\n' && all[end] != '\r') ++end;
            d.lines.append(parseLine(all.sliced(start, end - start)));
            if (end < n && all[end] == '\r' && end + 1 < n && all[end + 1] == '\n') ++end;
            start = end + 1;
        }
        return d;
    }

    Line makeLine(QByteArray text) {
        made.push_back(std::move(text));
        return parseLine(QByteArrayView(made.back()));
    }
    Line entryLine(QByteArrayView key, const QByteArray& value) {
        QByteArray t;
        t.reserve(key.size() + 1 + value.size());
        t.append(key).append('=').append(value);
        return makeLine(std::move(t));
    }

    // Index of the first header line of the section, or -1.
    qsizetype findSection(const QByteArray& section) const {
        for (qsizetype i = 0; i < lines.size(); ++i)
            if (lines[i].kind == Line::Section && sameName(lines[i].name, section)) return i;
        return -1;
    }
    // One past the last line that belongs to the section opened at header.
    qsizetype sectionEnd(qsizetype header) const {
        qsizetype i = header + 1;
        while (i < lines.size() && lines[i].kind != Line::Section) ++i;
        return i;
    }
    qsizetype findKey(qsizetype header, const QByteArray& key) const {
        const qsizetype end = sectionEnd(header);
        for (qsizetype i = header + 1; i < end; ++i)
            if (lines[i].kind == Line::Entry && sameName(lines[i].name, key)) return i;
        return -1;
    }

    QByteArray serialize() const {
        qsizetype size = 0;
        for (const Line& l : lines) size += l.raw.size() + 2;
        QByteArray out;
        out.reserve(size);
        for (const Line& l : lines) out.append(l.raw).append("\r\n");
        return out;
    }

    void save(const QString& path) const {
        const QFileInfo info(path);
        // A read-only settings file (no write permission at all) stays as it is, even where the
        // folder would let us replace it and even for root.
        constexpr auto anyWrite = QFileDevice::WriteOwner | QFileDevice::WriteGroup | QFileDevice::WriteOther;
        bool ok = !(info.exists() && (!info.isWritable() || !(info.permissions() & anyWrite)));
        if (ok) {
            QSaveFile f(path);
            ok = f.open(QIODevice::WriteOnly);
            if (ok) {
                const QByteArray out = serialize();
                ok = f.write(out) == out.size() && f.commit();
            }
        }
        if (!ok) {
            const auto native = text::toBig5(QDir::toNativeSeparators(QFileInfo(path).absoluteFilePath()));
            throw Error("Unable to write to " + native.value_or(QFile::encodeName(path)));
        }
    }
};

} // namespace

QByteArray IniFile::readString(const QByteArray& section, const QByteArray& key, const QByteArray& def) const {
    const Document d = Document::load(m_path);
    const qsizetype h = d.findSection(section);
    if (h < 0) return def;
    const qsizetype k = d.findKey(h, key);
    return k < 0 ? def : d.lines[k].value.toByteArray();
}

void IniFile::writeString(const QByteArray& section, const QByteArray& key, const QByteArray& value) const {
    Document d = Document::load(m_path);
    qsizetype h = d.findSection(section);
    if (h < 0) {
        d.lines.append(d.makeLine('[' + section + ']'));
        d.lines.append(d.entryLine(key, value));
    } else if (const qsizetype k = d.findKey(h, key); k >= 0) {
        d.lines[k] = d.entryLine(d.lines[k].name, value);
    } else {
        // After the section's last entry, so that blank lines before the next section stay there.
        qsizetype at = d.sectionEnd(h);
        while (at > h + 1 && d.lines[at - 1].kind == Line::Other && stripBlanks(d.lines[at - 1].raw).isEmpty()) --at;
        d.lines.insert(at, d.entryLine(key, value));
    }
    d.save(m_path);
}

bool IniFile::readBool(const QByteArray& section, const QByteArray& key, bool def) const {
    const auto v = text::parseInt(readString(section, key, QByteArray()));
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
    QSet<QByteArray> seen; // folded names, so a key repeated in another case is listed once
    for (qsizetype i = h + 1; i < end; ++i) {
        if (d.lines[i].kind != Line::Entry) continue;
        const QByteArray name = d.lines[i].name.toByteArray();
        const QByteArray folded = text::foldCase(name);
        if (seen.contains(folded)) continue;
        seen.insert(folded);
        keys.append(name);
    }
    return keys;
}

void IniFile::eraseSection(const QByteArray& section) const {
    Document d = Document::load(m_path);
    bool changed = false;
    for (qsizetype h = d.findSection(section); h >= 0; h = d.findSection(section)) {
        d.lines.remove(h, d.sectionEnd(h) - h);
        changed = true;
    }
    // Erasing what is not there is no error and writes nothing.
    if (changed) d.save(m_path);
}

QString findFileIgnoreCase(const QString& folder, const QString& name) {
    QDir dir(folder);
    if (QFileInfo::exists(dir.filePath(name))) return dir.filePath(name);
    const QStringList entries = dir.entryList(QDir::Files | QDir::Hidden | QDir::System);
    for (const QString& e : entries)
        if (e.compare(name, Qt::CaseInsensitive) == 0) return dir.filePath(e);
    return dir.filePath(name);
}

} // namespace taly
