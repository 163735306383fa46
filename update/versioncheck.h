#pragma once

#include <QByteArray>
#include <QString>

namespace taly {

class Host;

// The three states of the link Cupdate.
enum class UpdateLinkState {
    NewerAvailable, // "下載更新版本", enabled: the window's designed state
    UpToDate,       // "最新版本", disabled
    NoConnection,   // "無網執行", disabled
};

// The start-up version check: fetches TALYnew.INI from the update server of the program
// folder's settings (defaultServer when they name none) into Update/, compares its version with the running
// executable's and deletes it. Shows no message; a file that cannot be created or read raises taly::Error
// (the link then keeps its designed state).
UpdateLinkState RunVersionCheck(const QString& programFolder, const QString& runningExecutable, Host& host,
                                const QByteArray& defaultServer = {});

} // namespace taly
