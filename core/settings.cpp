#include "core/settings.h"

#include "core/errors.h"
#include "core/storage.h"
#include "core/text.h"
#include "platform/filelock.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSet>

#include <algorithm>

namespace taly {
namespace {

bool isBlank(char c) {
    return c == ' ' || c == '\t';
}

QByteArrayView stripBlanks(QByteArrayView s) {
    qsizetype b = 0, e = s.size();
    while (b < e && isBlank(s[b]))
        ++b;
    while (e > b && isBlank(s[e - 1]))
        --e;
    return s.sliced(b, e - b);
}

bool hasLineEnd(QByteArrayView s) {
    return s.contains('\r') || s.contains('\n');
}

QByteArray folded(QByteArrayView name) {
    return text::foldCase(name.toByteArray());
}

std::chrono::milliseconds g_lockWait{5000};

// Hidden, as the program's other lock files are.
QString lockPath(const QString& path) {
    const QFileInfo info(path);
    return info.absolutePath() + QStringLiteral("/.") + info.fileName() + QStringLiteral(".lock");
}

// The lock beside the settings file, held for one operation. The kernel drops it when its
// holder ends, so a run killed at any moment, even while it makes the lock, never blocks the
// next write.
class SettingsLock {
  public:
    explicit SettingsLock(const QString& path) : m_state(m_lock.lock(lockPath(path), g_lockWait)) {}
    bool held() const { return m_state == platform::FileLock::State::Held; }
    // Another run holds it (as opposed to: no lock can be made here at all).
    bool busy() const { return m_state == platform::FileLock::State::Busy; }
    // Something that is no regular file stands where the lock file belongs.
    bool notRegular() const { return m_state == platform::FileLock::State::NotRegular; }

  private:
    platform::FileLock m_lock;
    platform::FileLock::State m_state;
};

// A read-only settings file (no write permission at all) stays as it is, even where the folder
// would let us replace it and even for root.
bool refusesWrites(const QString& path) {
    const QFileInfo info(path);
    constexpr auto anyWrite = QFileDevice::WriteOwner | QFileDevice::WriteGroup | QFileDevice::WriteOther;
    return info.exists() && (!info.isWritable() || !(info.permissions() & anyWrite));
}

} // namespace

bool isStorableKey(QByteArrayView key) {
    if (key.isEmpty() || isBlank(key.front()) || isBlank(key.back()) || key.front() == '[') return false;
    return !key.contains('=') && !hasLineEnd(key);
}

bool isStorableSection(QByteArrayView section) {
    if (!section.isEmpty() && (isBlank(section.front()) || isBlank(section.back()))) return false;
    return !section.contains(']') && !hasLineEnd(section);
}

bool isStorableValue(QByteArrayView value) {
    return !hasLineEnd(value);
}

QByteArray settingsWriteError(const QString& path) {
    return "Unable to write to " + text::pathForMessage(QFileInfo(path).absoluteFilePath());
}

// ---- IniDocument

IniDocument::Line IniDocument::makeLine(QByteArray text) {
    m_made.push_back(std::move(text));
    const QByteArray& stored = m_made.back();
    return parseLine(QByteArrayView(stored.constData(), stored.size()));
}

IniDocument::Line IniDocument::parseLine(QByteArrayView raw) {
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

IniDocument::IniDocument(const QByteArray& bytes) : m_bytes(bytes) {
    const QByteArrayView all(m_bytes.constData(), m_bytes.size());
    const qsizetype n = all.size();
    qsizetype start = 0;
    while (start < n) {
        qsizetype end = start;
        while (end < n && all[end] != '\n' && all[end] != '\r')
            ++end;
        const Line line = parseLine(all.sliced(start, end - start));
        if (line.kind == Line::Section)
            m_sections.push_back(Section{line, {}, {}, false});
        else
            m_sections.back().lines.append(line);
        if (end < n && all[end] == '\r' && end + 1 < n && all[end + 1] == '\n') ++end;
        start = end + 1;
    }
    indexSections();
}

void IniDocument::indexSections() {
    m_sectionIndex.clear();
    for (qsizetype i = 1; i < qsizetype(m_sections.size()); ++i)
        if (const QByteArray f = folded(m_sections[i].header.name); !m_sectionIndex.contains(f))
            m_sectionIndex.insert(f, i);
}

qsizetype IniDocument::findSection(const QByteArray& section) const {
    return m_sectionIndex.value(text::foldCase(section), -1);
}

qsizetype IniDocument::findKey(const Section& s, const QByteArray& key) const {
    if (!s.indexed) {
        s.keys.clear();
        for (qsizetype i = 0; i < s.lines.size(); ++i)
            if (s.lines[i].kind == Line::Entry)
                if (const QByteArray f = folded(s.lines[i].name); !s.keys.contains(f)) s.keys.insert(f, i);
        s.indexed = true;
    }
    return s.keys.value(text::foldCase(key), -1);
}

void IniDocument::refuse() const {
    throw Error(settingsWriteError(m_path));
}

QByteArray IniDocument::readString(const QByteArray& section, const QByteArray& key,
                                   const QByteArray& def) const {
    const qsizetype h = findSection(section);
    if (h < 0) return def;
    const Section& s = m_sections[h];
    const qsizetype k = findKey(s, key);
    return k < 0 ? def : s.lines[k].value.toByteArray();
}

bool IniDocument::readBool(const QByteArray& section, const QByteArray& key, bool def) const {
    const auto v = text::parseInt(readString(section, key, QByteArray()));
    return v ? *v != 0 : def;
}

QList<QByteArray> IniDocument::readSection(const QByteArray& section) const {
    QList<QByteArray> keys;
    const qsizetype h = findSection(section);
    if (h < 0) return keys;
    QSet<QByteArray> seen; // folded names, so a key repeated in another case is listed once
    for (const Line& l : m_sections[h].lines) {
        if (l.kind != Line::Entry) continue;
        const QByteArray name = l.name.toByteArray();
        const QByteArray f = text::foldCase(name);
        if (seen.contains(f)) continue;
        seen.insert(f);
        keys.append(name);
    }
    return keys;
}

void IniDocument::writeString(const QByteArray& section, const QByteArray& key, const QByteArray& value) {
    if (!isStorableSection(section) || !isStorableKey(key) || !isStorableValue(value)) refuse();
    const auto entry = [this, &value](QByteArrayView name) {
        QByteArray t;
        t.reserve(name.size() + 1 + value.size());
        t.append(name).append('=').append(value);
        return makeLine(std::move(t));
    };
    const qsizetype h = findSection(section);
    // A value the file holds already is no change: nothing needs writing, so a file that cannot
    // be written (or a lock another run holds) does not fail a write that changes nothing.
    if (h >= 0)
        if (const qsizetype k = findKey(m_sections[h], key); k >= 0 && m_sections[h].lines[k].value == value)
            return;
    m_changed = true;
    if (h < 0) {
        m_sections.push_back(Section{makeLine('[' + section + ']'), {entry(key)}, {}, false});
        m_sectionIndex.insert(text::foldCase(section), qsizetype(m_sections.size()) - 1);
        return;
    }
    Section& s = m_sections[h];
    if (const qsizetype k = findKey(s, key); k >= 0) {
        s.lines[k] = entry(s.lines[k].name);
        return;
    }
    // After the section's last entry, so that blank lines before the next section stay there.
    // Only blank lines follow that place, so the key index keeps its line numbers.
    qsizetype at = s.lines.size();
    while (at > 0 && s.lines[at - 1].kind == Line::Other && stripBlanks(s.lines[at - 1].raw).isEmpty())
        --at;
    s.lines.insert(at, entry(key));
    if (s.indexed) s.keys.insert(text::foldCase(key), at);
}

void IniDocument::writeBool(const QByteArray& section, const QByteArray& key, bool value) {
    writeString(section, key, value ? QByteArray("1") : QByteArray("0"));
}

void IniDocument::eraseSection(const QByteArray& section) {
    if (findSection(section) < 0) return; // erasing what is not there changes nothing
    const QByteArray f = text::foldCase(section);
    m_sections.erase(std::remove_if(m_sections.begin() + 1, m_sections.end(),
                                    [&f](const Section& s) { return folded(s.header.name) == f; }),
                     m_sections.end());
    indexSections();
    m_changed = true;
}

QByteArray IniDocument::bytes() const {
    qsizetype size = 0;
    for (qsizetype i = 0; i < qsizetype(m_sections.size()); ++i) {
        if (i > 0) size += m_sections[i].header.raw.size() + 2;
        for (const Line& l : m_sections[i].lines)
            size += l.raw.size() + 2;
    }
    QByteArray out;
    out.reserve(size);
    for (qsizetype i = 0; i < qsizetype(m_sections.size()); ++i) {
        if (i > 0) out.append(m_sections[i].header.raw).append("\r\n");
        for (const Line& l : m_sections[i].lines)
            out.append(l.raw).append("\r\n");
    }
    return out;
}

// ---- IniFile

void IniFile::setLockWait(std::chrono::milliseconds wait) {
    g_lockWait = wait;
}
std::chrono::milliseconds IniFile::lockWait() {
    return g_lockWait;
}

IniDocument IniFile::load() const {
    QByteArray bytes;
    {
        const SettingsLock lock(m_path);
        if (readWholeFile(m_path, bytes) != FileRead::Read) bytes.clear();
    }
    IniDocument d(bytes);
    d.m_path = m_path;
    return d;
}

void IniFile::update(const std::function<void(IniDocument&)>& change) const {
    const SettingsLock lock(m_path);
    if (!lock.held()) throw Error(settingsWriteError(m_path));
    QByteArray bytes;
    // Whatever could not be read would be lost by the replace.
    if (readWholeFile(m_path, bytes) == FileRead::Failed) throw Error(settingsWriteError(m_path));
    IniDocument d(bytes);
    d.m_path = m_path;
    change(d);
    if (!d.changed()) return;
    // A change that ends in the bytes the file already holds leaves it alone: nothing is lost, and
    // a read-only file or a full disk need not refuse it.
    if (d.bytes() == bytes) return;
    removeLeftoverReplacements(m_path);
    if (refusesWrites(m_path) || !replaceWholeFile(m_path, d.bytes()))
        throw Error(settingsWriteError(m_path));
}

bool IniFile::createIfMissing(const QByteArray& bytes, QString* why) const {
    const SettingsLock lock(m_path);
    // Where no lock can be made at all, the write is tried all the same: its own error tells why.
    if (lock.busy()) {
        if (why) *why = QString::fromUtf8("設定檔正由另一個執行中的本程式使用。");
        return false;
    }
    if (QFileInfo::exists(m_path)) return true;
    if (lock.notRegular()) {
        if (why)
            *why =
                QStringLiteral("%1 is not a regular file.").arg(QDir::toNativeSeparators(lockPath(m_path)));
        return false;
    }
    return replaceWholeFile(m_path, bytes, why);
}

QByteArray IniFile::readString(const QByteArray& section, const QByteArray& key,
                               const QByteArray& def) const {
    return load().readString(section, key, def);
}

void IniFile::writeString(const QByteArray& section, const QByteArray& key, const QByteArray& value) const {
    update([&](IniDocument& d) { d.writeString(section, key, value); });
}

bool IniFile::readBool(const QByteArray& section, const QByteArray& key, bool def) const {
    return load().readBool(section, key, def);
}

void IniFile::writeBool(const QByteArray& section, const QByteArray& key, bool value) const {
    update([&](IniDocument& d) { d.writeBool(section, key, value); });
}

QList<QByteArray> IniFile::readSection(const QByteArray& section) const {
    return load().readSection(section);
}

void IniFile::eraseSection(const QByteArray& section) const {
    update([&](IniDocument& d) { d.eraseSection(section); });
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
