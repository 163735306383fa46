#pragma once

#include <QString>

// Path and file-name rules of the claim commands. Paths are native; "/" always separates,
// and so does "\" where the platform uses it.
namespace taly::paths {

bool isSeparator(QChar c);
// ASCII letters in either case, every other character exactly.
bool equalsIgnoreAsciiCase(const QString& a, const QString& b);
// Upper-cases ASCII letters only.
QString upperAscii(const QString& s);

// The part from the last "." to the end, upper-cased, provided no separator and no ":"
// follows that "."; empty otherwise.
QString extensionOf(const QString& path);
// The folder part with its trailing separator ("" when there is none).
QString folderOf(const QString& path);
// The folder without its trailing separator; a root ("/", "C:\") keeps it.
QString withoutTrailingSeparator(const QString& folder);
QString withTrailingSeparator(const QString& folder);

// The name of the first regular file (or link to one) in folder whose name equals name in the
// sense of equalsIgnoreAsciiCase, in listing order; empty when there is none.
QString findFileNamed(const QString& folder, const QString& name);

} // namespace taly::paths
