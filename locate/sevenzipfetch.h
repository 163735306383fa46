#pragma once

#include <QString>

namespace taly {

class Host;
struct Session;

// The 7-Zip program to run: the program folder's 7zz, else the system's 7zz on the program
// search path. Only when neither exists is the package 7zip.zip fetched from the update server
// with its signature (the status panel says "下載所需檔案") and verified; then 7zz alone is
// taken out of it (wherever it lies in the package) into the program folder as a regular file
// with its run bit, and the package is deleted. No other entry of the package is written
// anywhere in the program folder. Returns the program folder's 7zz after a fetch, whether or
// not the package held it. Empty when the
// command ends here with a message of its own ("網址錯誤", "檔案未下載,請重新再試"). An error
// that the unzipper raises on the package escapes, leaving the package in Update.
QString Find7Zip(Session& session, Host& host);

} // namespace taly
