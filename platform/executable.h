#pragma once

#include <QFileDevice>
#include <QString>

namespace taly::platform {

// The file name of the installed program in its folder.
QString executableName();

// Where the running program's own image can be read, whatever has since happened to the file
// it was started from.
QString runningImage();

// The access of a program: p with the run bit for whoever may read it (the owner always).
QFileDevice::Permissions withRunBits(QFileDevice::Permissions p);
// Gives a file that rule; false when its access cannot be set.
bool makeExecutable(const QString& file);

} // namespace taly::platform
