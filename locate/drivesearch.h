#pragma once

#include "platform/folderlisting.h"

#include <QByteArray>
#include <QElapsedTimer>
#include <QString>

namespace taly {

class DiskList;
class Host;
class IniFile;
class MonthList;
struct Session;

// What one search met, for the benchmark.
struct SearchCounters {
    qint64 folders = 0;
    qint64 files = 0;
    qint64 xmlBytesRead = 0; // by the XML header probe, inside archives too
    qint64 zipsProbed = 0;
    qint64 passedOver = 0; // claims whose path Big5 cannot hold
};

// The walk of one search. Every submission found goes into the month history through
// AddMonthEntry, except one with an empty claim month, which would give no label to click. The walk stays on
// the mount of the folder it starts in, follows no link (to a folder or to a file) and opens only regular
// files. About every 100 ms it lets pending window messages run; when the window is closed meanwhile, it
// stops at once.
class DriveSearch {
  public:
    DriveSearch(Host& host, MonthList& months, const IniFile& ini, const Session& session,
                SearchCounters* counters = nullptr);

    // The drive's folder and everything below it that lies on the same mount. folder is a
    // native path; a root keeps its separator.
    void scanDrive(const QString& folder);
    // One folder and its subfolders, one progress step after the subfolders' own.
    void ScanFolder(const QString& folder);

    // Lets pending window messages run now; false once the window is closing.
    bool pump();
    bool stopped() const { return m_stopped; }

  private:
    void scan(const QString& folder, const QByteArray& native);
    void record(const QByteArray& month, const QString& path);
    void pumpWhenDue();

    Host& m_host;
    MonthList& m_months;
    const IniFile& m_ini;
    const Session& m_session;
    SearchCounters* m_counters;
    platform::MountId m_mount;
    bool m_haveMount = false;
    bool m_stopped = false;
    QElapsedTimer m_sincePump;
};

// The search command: the month history is erased and rebuilt from the ticked drives, in list
// order, each tick read when its drive's turn comes. "搜尋完畢" closes it; an error ends it
// with the controls restored and what was found kept, and goes on to the caller.
// The run's temp folder and settings file are those of session; nothing else of it changes.
void CsearchClick(const Session& session, Host& host, MonthList& months, const DiskList& disks,
                  SearchCounters* counters = nullptr);

} // namespace taly
