#pragma once

#include "core/settingskeys.h"

#include <QByteArray>
#include <QString>
#include <optional>

namespace taly {

class IniFile;
namespace platform {
class Volumes;
}

// The window's drive list (CDiskList): one checkable item per volume, its text the mount point.
// Changes made through this interface are the program's own and run no handler.
class DiskList {
  public:
    virtual ~DiskList() = default;
    virtual int count() const = 0;
    virtual QString text(int item) const = 0;
    virtual bool ticked(int item) const = 0;
    virtual void clear() = 0;
    virtual void add(const QString& text) = 0;
    virtual void setTicked(int item, bool ticked) = 0;
};

// A mount point as the key of its tick: its Big5 text, or nothing when it cannot be a key that
// reads back (Big5 cannot hold it, it is no storable settings key, or it starts or ends with a
// blank or control character).
std::optional<QByteArray> diskKey(const QString& mountPoint);

// Start-up: the list gets the volumes that can be keys, sorted by mount point, with the ticks
// stored under their keys. When none got a tick, the defaults' volumes are ticked, and that is
// not written.
void FillDiskList(DiskList& list, const platform::Volumes& volumes, const IniFile& ini);

// After the user ticked or unticked an item: the section is written afresh with every item's
// tick in list order, in one change of the file.
void CDiskListClickCheck(const DiskList& list, const IniFile& ini);

} // namespace taly
