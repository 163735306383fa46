#pragma once

#include "core/text.h"

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QString>
#include <QTemporaryDir>

namespace taly::test {

// Big5 bytes of a UTF-8 literal, for test expectations.
inline QByteArray b5(const char* utf8) {
    return text::big5(utf8);
}

// A settings file written as UTF-8 lines with "\n": Big5 with CR LF line ends, as the program
// writes it.
inline QByteArray settingsText(const char* utf8Lines) {
    QByteArray b = b5(utf8Lines);
    b.replace("\n", "\r\n");
    return b;
}

// A program folder of its own under root, made anew for each call (one per test function),
// ending in a separator as the window's folder does; empty when it cannot be made.
inline QString newRunFolder(const QTemporaryDir& root) {
    static int n = 0;
    const QString folder = root.filePath(QStringLiteral("run%1/").arg(++n));
    return QDir().mkpath(folder) ? folder : QString();
}

inline QByteArray readAll(const QString& path) {
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

inline bool writeAll(const QString& path, const QByteArray& bytes) {
    QFile f(path);
    return f.open(QIODevice::WriteOnly | QIODevice::Truncate) && f.write(bytes) == bytes.size();
}

} // namespace taly::test
