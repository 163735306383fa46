/*
 * Reads a folder through a single descriptor: the path is opened once, the mount is asked of that
 * descriptor, and the entries are read from it as well, so both answers concern the same folder
 * even if the path is replaced meanwhile. Where the getdents64 call number is defined, records are
 * parsed out of a raw buffer; elsewhere readdir delivers them. The kind comes from the record's
 * type byte, and an entry costs a stat of its own just when that byte says unknown.
 */
#include "platform/folderlisting.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/syscall.h>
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
    // The empty path with AT_EMPTY_PATH asks about fd itself. A kernel that refuses the call falls
    // through to fstat, which has no mount number.
    if (::statx(fd, "", AT_EMPTY_PATH | AT_STATX_DONT_SYNC, STATX_TYPE | STATX_MNT_ID, &sx) == 0) {
        mount.device = (std::uint64_t(sx.stx_dev_major) << 32) | sx.stx_dev_minor;
        // The mask tells whether the kernel filled in the mount number.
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
    // O_NOFOLLOW refuses a link at the last part of the path only; links further up are still
    // followed.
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

namespace {

EntryKind kindOfType(unsigned char type, int dirFd, const char* name) {
    switch (type) {
    case DT_DIR:
        return EntryKind::Folder;
    case DT_REG:
        return EntryKind::File;
    case DT_LNK:
        return EntryKind::Link;
    case DT_UNKNOWN: {
        struct stat st {};
        // The name is resolved against the open folder, so no path is built. An entry that has
        // vanished since becomes Other.
        return ::fstatat(dirFd, name, &st, AT_SYMLINK_NOFOLLOW) == 0 ? kindOfMode(st.st_mode)
                                                                     : EntryKind::Other;
    }
    default:
        return EntryKind::Other;
    }
}

bool isDotOrDotDot(const char* n) {
    return n[0] == '.' && (n[1] == 0 || (n[1] == '.' && n[2] == 0));
}

} // namespace

// The whole listing is taken before any entry is looked at, so a deep tree holds one open folder
// at a time.
bool listFolder(const QByteArray& nativePath, std::vector<FolderEntry>& entries, MountId& mount) {
    entries.clear();
    const int fd = openFolder(nativePath);
    if (fd < 0) return false;
    if (!mountOfFd(fd, mount)) {
        ::close(fd);
        return false;
    }
    bool ok = true;
#if defined(SYS_getdents64)
    // The system's own call: a folder costs no more calls than it must.
    alignas(8) char buffer[32 * 1024];
    for (;;) {
        const long n = ::syscall(SYS_getdents64, fd, buffer, sizeof buffer);
        if (n < 0) {
            ok = false;
            break;
        }
        if (n == 0) break;
        for (long at = 0; at < n;) {
            struct Record {
                std::uint64_t ino;
                std::int64_t off;
                unsigned short reclen;
                unsigned char type;
                char name[1];
            };
            const auto* r = reinterpret_cast<const Record*>(buffer + at);
            // Records vary in length. Stepping on before the dot check keeps the continue below
            // from meeting the same record for ever.
            at += r->reclen;
            if (isDotOrDotDot(r->name)) continue;
            entries.push_back({QByteArray(r->name), kindOfType(r->type, fd, r->name)});
        }
    }
    ::close(fd);
#else
    // On success the stream owns fd and closedir closes it; only a failure leaves it to be closed
    // here.
    DIR* dir = ::fdopendir(fd);
    if (!dir) {
        ::close(fd);
        return false;
    }
    while (const dirent* e = ::readdir(dir)) {
        if (isDotOrDotDot(e->d_name)) continue;
        entries.push_back({QByteArray(e->d_name), kindOfType(e->d_type, ::dirfd(dir), e->d_name)});
    }
    ::closedir(dir);
#endif
    // A read error midway discards the entries already gathered.
    if (!ok) entries.clear();
    return ok;
}

} // namespace taly::platform
