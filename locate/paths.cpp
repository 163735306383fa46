/*
 * Splits and compares native paths as plain text; only findFileNamed reads the disk. The functions
 * that cut or extend a path recognise its separators through isSeparator, and letter case is
 * folded for a to z alone.
 */
#include "locate/paths.h"

#include <QDir>
#include <QFileInfo>

namespace taly::paths {

namespace {
char16_t upperChar(char16_t c) {
    return c >= u'a' && c <= u'z' ? char16_t(c - 32) : c;
}
} // namespace

bool isSeparator(QChar c) {
    return c == u'/' || c == QDir::separator();
}

bool equalsIgnoreAsciiCase(const QString& a, const QString& b) {
    if (a.size() != b.size()) return false;
    for (qsizetype i = 0; i < a.size(); ++i)
        if (upperChar(a[i].unicode()) != upperChar(b[i].unicode())) return false;
    return true;
}

QString upperAscii(const QString& s) {
    QString r = s;
    for (QChar& c : r)
        c = QChar(upperChar(c.unicode()));
    return r;
}

QString extensionOf(const QString& path) {
    const qsizetype dot = path.lastIndexOf(u'.');
    if (dot < 0) return {};
    // A dot inside a folder name is no extension: "a.b/c" gives an empty text, while "x.tar.gz"
    // gives ".GZ".
    for (qsizetype i = dot + 1; i < path.size(); ++i)
        if (isSeparator(path[i]) || path[i] == u':') return {};
    return upperAscii(path.mid(dot));
}

QString folderOf(const QString& path) {
    for (qsizetype i = path.size() - 1; i >= 0; --i)
        if (isSeparator(path[i])) return path.left(i + 1);
    return {};
}

QString withoutTrailingSeparator(const QString& folder) {
    if (folder.size() <= 1 || !isSeparator(folder.back())) return folder;
    // Without its separator "C:\" would become "C:", which Windows reads as the current folder of
    // that drive.
    if (folder.size() == 3 && folder[1] == u':') return folder; // a drive's root
    return folder.chopped(1);
}

QString withTrailingSeparator(const QString& folder) {
    if (!folder.isEmpty() && isSeparator(folder.back())) return folder;
    return folder + QDir::separator();
}

QString findFileNamed(const QString& folder, const QString& name) {
    const QFileInfoList entries =
        QDir(folder).entryInfoList(QDir::Files | QDir::Hidden | QDir::System, QDir::Unsorted);
    // Returns the name as the disk spells it, not as the caller asked, so that it also opens where
    // file names are case-sensitive.
    for (const QFileInfo& e : entries) // a FIFO or device of the name is no file to read
        if (e.isFile() && equalsIgnoreAsciiCase(e.fileName(), name)) return e.fileName();
    return {};
}

} // namespace taly::paths
