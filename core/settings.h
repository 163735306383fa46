#pragma once

#include <QByteArray>
#include <QList>
#include <QString>

namespace taly {

// The settings file TALY.ini. It holds only the path: every operation reads the file as the
// last write left it, and every write is on disk when the call returns, written whole and
// atomically. Section and key names match without regard to ASCII case; all text is Big5 and
// passes through untouched. Reads never fail; a refused write raises
// "Unable to write to <path>".
class IniFile {
public:
    explicit IniFile(QString path) : m_path(std::move(path)) {}
    const QString& path() const { return m_path; }

    QByteArray readString(const QByteArray& section, const QByteArray& key, const QByteArray& def) const;
    void writeString(const QByteArray& section, const QByteArray& key, const QByteArray& value) const;
    bool readBool(const QByteArray& section, const QByteArray& key, bool def) const;
    void writeBool(const QByteArray& section, const QByteArray& key, bool value) const;
    // The section's key names in file order, each once; empty for an absent section.
    QList<QByteArray> readSection(const QByteArray& section) const;
    void eraseSection(const QByteArray& section) const;

private:
    QString m_path;
};

// Finds an existing file in a folder by name without regard to letter case; the name as given
// when none exists.
QString findFileIgnoreCase(const QString& folder, const QString& name);

// The settings file in the program folder (an existing TALY.INI or taly.ini is the same file).
inline QString settingsPath(const QString& programFolder) {
    return findFileIgnoreCase(programFolder, QStringLiteral("TALY.ini"));
}

} // namespace taly
