#pragma once

#include <QByteArray>
#include <QString>

namespace taly {

class IndicatorTable;

// The built-in default settings, Big5 text exactly as written on first start.
QByteArray defaultSettings();
// Writes the default byte for byte to path when no settings file exists there. Raises an error
// naming the path when the file cannot be created.
void writeDefaultSettingsIfMissing(const QString& programFolder);

// The window's designed rows: the built-in default's conditions of 眼科 with their notes, each
// with "0" and "0%", until start-up loads the current department's own.
void fillDesignTimeRows(IndicatorTable& table);

} // namespace taly
