/*
 * Lists the mount points that can serve as settings keys and keeps their ticks in the settings
 * file, with diskKey giving the key for both reading and writing.
 */
#include "locate/drivelist.h"

#include "core/settings.h"
#include "core/text.h"
#include "platform/volumes.h"

#include <algorithm>

namespace taly {

std::optional<QByteArray> diskKey(const QString& mountPoint) {
    std::optional<QByteArray> key = text::toBig5(mountPoint);
    if (!key || !isStorableKey(*key)) return std::nullopt;
    // Without the cast, a Big5 lead byte such as 0xA4 would be negative where char is signed and
    // count as low.
    const auto low = [](char c) { return static_cast<unsigned char>(c) <= 32; };
    if (low(key->front()) || low(key->back())) return std::nullopt;
    return key;
}

void FillDiskList(DiskList& list, const platform::Volumes& volumes, const IniFile& ini) {
    list.clear();
    QStringList points;
    for (const QString& p : volumes.mountPoints())
        if (diskKey(p) && !points.contains(p)) points.append(p);
    std::sort(points.begin(), points.end());
    for (const QString& p : points)
        list.add(p);

    bool any = false;
    const IniDocument stored = ini.load();
    for (int i = 0; i < list.count(); ++i) {
        // The dereference relies on the loop above having added only points that diskKey accepts.
        const bool ticked = stored.readBool(kDiskSection, *diskKey(list.text(i)), false);
        list.setTicked(i, ticked);
        any = any || ticked;
    }
    // Defaults apply only when no listed disk has a stored tick, and they are shown without being
    // saved.
    if (any) return;
    const QStringList defaults = volumes.defaultMountPoints();
    for (int i = 0; i < list.count(); ++i)
        if (defaults.contains(list.text(i))) list.setTicked(i, true);
}

void CDiskListClickCheck(const DiskList& list, const IniFile& ini) {
    // One change of the file: a refused write leaves the old ticks, never half of the new.
    ini.update([&](IniDocument& doc) {
        // Erasing first also drops the entries of disks that are not in the list now.
        doc.eraseSection(kDiskSection);
        for (int i = 0; i < list.count(); ++i)
            if (const auto key = diskKey(list.text(i))) doc.writeBool(kDiskSection, *key, list.ticked(i));
    });
}

} // namespace taly
