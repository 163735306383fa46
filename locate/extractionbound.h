#pragma once

#include "core/errors.h"

#include <QByteArray>
#include <QList>
#include <QString>

namespace taly {

// An archive whose entries are too large to extract: its message says why. Unlike an archive
// that cannot be read, it is never taken for one without claim data.
class ExtractionRefused : public Error {
  public:
    using Error::Error;
};

// Raises ExtractionRefused, naming archivePath, when the sizes of what an extraction is to
// write into folder exceed 4 GiB in all, or would not leave a margin free on folder's volume
// (a twentieth of it, at least 8 MiB and at most 1 GiB). Called before anything is written.
void RefuseUnlessRoomFor(const QList<quint64>& sizes, const QString& folder, const QString& archivePath);

} // namespace taly
