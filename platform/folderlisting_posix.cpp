#include "platform/folderlisting.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace taly::platform {

namespace {

EntryKind kindOfMode(mode_t mode) {
    if (S_ISDIR(mode)) return EntryKind::Folder;
    if (S_ISREG(mode)) return EntryKind::File;
    if (S_ISLNK(mode)) return EntryKind::Link;
    return EntryKind::Other;
}

bool mountOfFd(int fd, MountId& mount) {
#if defined(STATX_MNT_ID)
    struct statx sx {};
    if (::statx(fd, "", AT_EMPTY_PATH | AT_STATX_DONT_SYNC, STATX_TYPE | STATX_MNT_ID, &sx) == 0) {
        mount.device = (std::uint64_t(sx.stx_dev_major) << 32) | sx.stx_dev_minor;
        mount.mount = (sx.stx_mask & STATX_MNT_ID) ? sx.stx_mnt_id : 0;
        return true;
    }
#endif
    struct stat st {};
    if (::fstat(fd, &st) != 0) return false;
    mount.device = static_cast<std::uint64_t>(st.st_dev);
    mount.mount = 0;
    return true;
}

int openFolder(const QByteArray& nativePath) {
    if (nativePath.isEmpty()) return -1;
    return ::open(nativePath.constData(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK);
}

} // namespace

bool mountOf(const QByteArray& nativePath, MountId& mount) {
    const int fd = openFolder(nativePath);
    if (fd < 0) return false;
    const bool ok = mountOfFd(fd, mount);
    ::close(fd);
    return ok;
}

bool listFolder(const QByteArray& nativePath, std::vector<FolderEntry>& entries, MountId& mount) {
    entries.clear();
    const int fd = openFolder(nativePath);
    if (fd < 0) return false;
    if (!mountOfFd(fd, mount)) {
        ::close(fd);
        return false;
    }
    DIR* dir = ::fdopendir(fd);
    if (!dir) {
        ::close(fd);
        return false;
    }
    // The whole listing is taken before any entry is looked at, so a deep tree holds one open
    // folder at a time.
    while (const dirent* e = ::readdir(dir)) {
        const char* n = e->d_name;
        if (n[0] == '.' && (n[1] == 0 || (n[1] == '.' && n[2] == 0))) continue;
        FolderEntry entry;
        entry.name = QByteArray(n);
        switch (e->d_type) {
        case DT_DIR:
            entry.kind = EntryKind::Folder;
            break;
        case DT_REG:
            entry.kind = EntryKind::File;
            break;
        case DT_LNK:
            entry.kind = EntryKind::Link;
            break;
        case DT_UNKNOWN: {
            struct stat st {};
            entry.kind = ::fstatat(::dirfd(dir), n, &st, AT_SYMLINK_NOFOLLOW) == 0 ? kindOfMode(st.st_mode)
                                                                                   : EntryKind::Other;
            break;
        }
        default:
            entry.kind = EntryKind::Other;
            break;
        }
        entries.push_back(std::move(entry));
    }
    ::closedir(dir);
    return true;
}

} // namespace taly::platform
