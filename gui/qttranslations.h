#pragma once

#include <QString>

namespace taly::gui {

// Loads Qt's own Traditional Chinese texts (qtbase_zh_TW: the standard buttons of the input box
// and the message boxes, the file dialog) from folder, Qt's translation folder when folder is
// empty, in place of any loaded before. False when they are not there: the standard texts are
// then Qt's built-in English ones, and the program runs as before.
bool installQtTranslations(const QString& folder = QString());

} // namespace taly::gui
