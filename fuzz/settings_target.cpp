#include "core/settings.h"
#include "core/text.h"
#include "fuzz/fuzzsupport.h"

#include <QFile>
#include <QMap>
#include <QSet>

#include <array>
#include <optional>
#include <utility>

namespace taly::fuzz {
namespace {

// The names the program reads and writes, a few in another case, and names of the department
// sections in Big5.
const std::array<QByteArray, 8>& sections() {
    static const std::array<QByteArray, 8> s = {"CheckItem",
                                                "checkitem",
                                                "OPD",
                                                "TALYdata",
                                                "TALYgauge",
                                                text::big5("眼科Check"),
                                                text::big5("眼科TALYMark"),
                                                "x"};
    return s;
}
const std::array<QByteArray, 8>& keys() {
    static const std::array<QByteArray, 8> k = {
        "noC1", "NOC1", "unuseDT05", "11403", text::big5("科別"), "23401C", "0", text::big5("眼科")};
    return k;
}
const std::array<QByteArray, 6>& values() {
    static const std::array<QByteArray, 6> v = {
        "1", "0", "", "Use", "D:\\claims\\totfa.10", text::big5("牙科")};
    return v;
}

QByteArray fileBytes(const QString& path) {
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly)) fail("cannot read the settings file back");
    return f.readAll();
}

// What a reader of the file can see: the first listed keys of the known sections and the known
// keys among those listed, by folded section and key name. Each read reads the whole file, so a
// long section is sampled, not read key by key.
using View = QMap<std::pair<QByteArray, QByteArray>, QByteArray>;

// The value of the key, or nothing when the section lacks it. Two reads with different defaults,
// since a file may hold any value, a default among them.
std::optional<QByteArray> valueOf(const IniFile& ini, const QByteArray& section, const QByteArray& key) {
    static const QByteArray one("\x01"
                                "absent"),
        other("\x02"
              "absent");
    QByteArray v = ini.readString(section, key, one);
    if (v == one && ini.readString(section, key, other) == other) return std::nullopt;
    return v;
}

View look(const IniFile& ini) {
    View v;
    for (const QByteArray& s : sections()) {
        QSet<QByteArray> seen;
        int sampled = 0;
        for (const QByteArray& k : ini.readSection(s)) {
            const QByteArray folded = text::foldCase(k);
            if (seen.contains(folded)) fail("a key listed twice");
            seen.insert(folded);
            if (++sampled > 12) continue;
            const std::optional<QByteArray> read = valueOf(ini, s, k);
            if (!read) fail("a listed key that cannot be read");
            v.insert({text::foldCase(s), folded}, *read);
        }
        for (const QByteArray& k : keys()) {
            const QByteArray folded = text::foldCase(k);
            if (!seen.contains(folded)) continue;
            const std::optional<QByteArray> read = valueOf(ini, s, k);
            if (!read) fail("a listed key that cannot be read");
            v.insert({text::foldCase(s), folded}, *read);
        }
        // A known key the listing leaves out must not be readable; one read per section samples it.
        const QByteArray& k = keys()[static_cast<std::size_t>(seen.size()) % keys().size()];
        if (!seen.contains(text::foldCase(k)) && valueOf(ini, s, k))
            fail("a readable key that is not listed");
    }
    return v;
}

// Everything but what the operation meant to change reads as before.
void sameExcept(const View& before, const View& after, const QByteArray& section, const QByteArray* key) {
    const QByteArray s = text::foldCase(section);
    const QByteArray k = key ? text::foldCase(*key) : QByteArray();
    auto touched = [&](const std::pair<QByteArray, QByteArray>& at) {
        return at.first == s && (!key || at.second == k);
    };
    for (auto it = before.begin(); it != before.end(); ++it)
        if (!touched(it.key()) && (!after.contains(it.key()) || after.value(it.key()) != it.value()))
            fail("a write changed another key");
    for (auto it = after.begin(); it != after.end(); ++it)
        if (!touched(it.key()) && !before.contains(it.key())) fail("a write added another key");
}

} // namespace

int settingsFile(const std::uint8_t* data, std::size_t size) {
    if (size < 2) return 0;
    const QString path = scratch().filePath(QStringLiteral("TALY.ini"));
    {
        QFile f(path);
        if (!f.open(QIODevice::WriteOnly | QIODevice::Truncate) ||
            f.write(reinterpret_cast<const char*>(data + 2), static_cast<qint64>(size - 2)) !=
                static_cast<qint64>(size - 2))
            fail("cannot write the settings file");
    }
    const IniFile ini(path);
    const QByteArray& section = sections()[data[0] % sections().size()];
    const QByteArray& key = keys()[(data[0] / sections().size()) % keys().size()];
    const QByteArray& value = values()[data[1] % values().size()];
    const int op = (data[1] / values().size()) % 4;

    const View before = look(ini);
    try {
        switch (op) {
        case 0: {
            ini.writeString(section, key, value);
            if (valueOf(ini, section, key) != value) fail("a written value does not read back");
            const QByteArray once = fileBytes(path);
            ini.writeString(section, key, value);
            if (fileBytes(path) != once) fail("writing the same value again changed the file");
            sameExcept(before, look(ini), section, &key);
            break;
        }
        case 1: {
            const bool b = value.size() & 1;
            ini.writeBool(section, key, b);
            if (ini.readBool(section, key, !b) != b) fail("a written switch does not read back");
            sameExcept(before, look(ini), section, &key);
            break;
        }
        case 2: {
            ini.eraseSection(section);
            if (!ini.readSection(section).isEmpty()) fail("an erased section still lists keys");
            const QByteArray once = fileBytes(path);
            ini.eraseSection(section); // nothing left to erase: writes nothing
            if (fileBytes(path) != once) fail("erasing an absent section changed the file");
            sameExcept(before, look(ini), section, nullptr);
            break;
        }
        default:
            // Reads alone change nothing.
            if (look(ini) != before || fileBytes(path) != QByteArray(reinterpret_cast<const char*>(data + 2),
                                                                     static_cast<qsizetype>(size - 2)))
                fail("a read changed the file");
            break;
        }
    } catch (const Error& e) {
        std::fprintf(stderr, "%s\n", e.message().constData());
        fail("a write to a writable settings file failed");
    }
    return 0;
}

} // namespace taly::fuzz
