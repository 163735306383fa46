#pragma once

#include <QByteArray>
#include <cstdint>
#include <vector>

namespace taly::platform {

// What a folder entry is, without following a link at its place.
enum class EntryKind { Folder, File, Link, Other }; // Other: FIFO, socket, device

struct FolderEntry {
    QByteArray name; // the file system's own bytes
    EntryKind kind = EntryKind::Other;
};

// Which mounted file system a folder belongs to; folders of one mount compare equal.
struct MountId {
    std::uint64_t device = 0;
    std::uint64_t mount = 0; // the mount's own number where the system gives it, else 0
    bool operator==(const MountId&) const = default;
};

// Lists a folder's entries in the order the file system gives them, "." and ".." left out.
// The folder itself is opened without following a link at its place. False when it cannot be
// listed (missing, no access, a link, no folder); entries then stays empty.
bool listFolder(const QByteArray& nativePath, std::vector<FolderEntry>& entries, MountId& mount);

// The mount of a folder, its own place not followed when it is a link; false when it cannot be
// asked.
bool mountOf(const QByteArray& nativePath, MountId& mount);

} // namespace taly::platform
