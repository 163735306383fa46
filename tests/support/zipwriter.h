#pragma once

#include <QByteArray>
#include <QList>
#include <QString>

namespace taly::test {

// Builds zip archives for tests with libzip.
struct ZipEntry {
    enum class Encryption { None, Aes256, Pkware };

    QByteArray name; // as stored; UTF-8 unless raw
    QByteArray data;
    Encryption encryption = Encryption::None;
    bool raw = false;    // store the name bytes as they are, without the UTF-8 flag (Big5 names)
    bool stored = false; // no compression, so the data can be found and damaged in the file
    bool folder = false; // a folder entry (name should end with "/")
};

// Writes the entries in order; false with a reason when libzip refuses one.
bool writeZip(const QString& path, const QList<ZipEntry>& entries, QString* error = nullptr);

// Flips the bytes of the first occurrence of needle in the file (damages a stored entry).
bool damageFile(const QString& path, const QByteArray& needle);

// Sets the compression method of the entry named name in its local and central headers.
bool patchMethod(const QString& path, const QByteArray& name, quint16 method);

} // namespace taly::test
