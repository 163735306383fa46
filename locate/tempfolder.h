#pragma once

#include <QString>

namespace taly {

// Deletes the folder with everything in it, at any depth. Links are removed as links: no
// folder link is followed, so nothing outside the folder is touched (a path that is itself a
// link loses only the link; a plain file of that name is deleted too). True when something
// was there and is gone; false when there was nothing or something stayed.
bool ClearFolder(const QString& path);

// Empties the temp folder of the program folder: deleted, created again and hidden. Every
// step's outcome is ignored; a folder that could not be created shows up when the next
// extraction into it fails.
void ResetTempFolder(const QString& programFolder);

} // namespace taly
