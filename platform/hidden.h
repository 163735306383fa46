#pragma once

#include <QString>

namespace taly::platform {

// Marks a file or folder hidden. POSIX has no such attribute, so there it does nothing; the
// Windows build sets FILE_ATTRIBUTE_HIDDEN alone. The outcome is not reported: callers pass
// over a folder that cannot be hidden.
void setHiddenAttribute(const QString& path);

} // namespace taly::platform
