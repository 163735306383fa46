#pragma once

#include <QString>

class QFileDevice;

namespace taly::platform {

// Writes the file's data through to the disk; false when the disk refuses it (a full disk or a
// failing device can report this only here).
bool syncToDisk(QFileDevice& file);

// Puts the file from in place of the file to in one step: a reader sees the old file or the
// new one, never neither. The rename is then made lasting. False, with both as they were, on
// failure.
bool renameOver(const QString& from, const QString& to);

} // namespace taly::platform
