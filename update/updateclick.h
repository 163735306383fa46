#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>
#include <functional>

namespace taly {

class Host;

// Starts program detached with arguments (never through a shell); false when it cannot be started.
using StartDetached = std::function<bool(const QString& program, const QStringList& arguments)>;
bool startDetachedProgram(const QString& program, const QStringList& arguments);

// The download link: fetches the newest executable from the update server of the program
// folder's settings (defaultServer when it has none) into Update/, and only when it is newer
// than the installed TALYgauge of that folder, large enough and signed with publicKey, makes
// it executable and starts it as "TALYgauge update <programFolder>", handing it the folder's
// update lock, which the handler holds from before the download: while another window's
// update is pending the handler says so and touches nothing. Every other way out says why in
// a box and leaves no download behind; a download that cannot be created raises taly::Error.
// Cshow shows "檔案下載中" throughout and is hidden on every way out, an error included. True
// when the new copy was started: the window then ends so that the copy can replace it.
bool CupdateClick(const QString& programFolder, const QByteArray& publicKey, const QByteArray& defaultServer,
                  Host& host, const StartDetached& start = startDetachedProgram);

} // namespace taly
