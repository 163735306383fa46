#include "platform/volumes.h"

#include <algorithm>

namespace taly::platform {

namespace {

// Kernel and helper file systems that hold no user files. tmpfs stays: it is the RAM disk.
bool isPseudoFileSystem(const QByteArray& type) {
    static const char* const pseudo[] = {
        "proc",        "sysfs",    "cgroup",    "cgroup2",    "devpts",  "devtmpfs", "debugfs",    "tracefs",
        "securityfs",  "pstore",   "bpf",       "configfs",   "fusectl", "mqueue",   "hugetlbfs",  "autofs",
        "binfmt_misc", "efivarfs", "selinuxfs", "rpc_pipefs", "nsfs",    "nfsd",     "fuse.portal"};
    return type.isEmpty() ||
           std::any_of(std::begin(pseudo), std::end(pseudo), [&](const char* p) { return type == p; });
}

} // namespace

bool isDriveVolume(const VolumeInfo& v) {
    return v.valid && v.ready && v.bytesTotal > 0 && !v.mountPoint.isEmpty() &&
           !isPseudoFileSystem(v.fileSystemType);
}

} // namespace taly::platform
