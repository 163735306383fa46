#pragma once

#include <QByteArray>
#include <QString>

namespace taly {

// The built-in default settings, Big5 text exactly as written on first start.
QByteArray defaultSettings();
// Writes the default byte for byte to path when no settings file exists there. Raises an error
// naming the path when the file cannot be created.
void writeDefaultSettingsIfMissing(const QString& programFolder);

} // namespace taly
