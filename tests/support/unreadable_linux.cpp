/*
 * Lets a thread running as root meet file permissions like an ordinary user by clearing three
 * capabilities in its effective set, and writes the saved set back on destruction. Only the
 * effective set changes; the permitted set stays, which is what allows raising them again. The
 * kernel calls act on the calling thread, so the object must be destroyed on the thread that made
 * it.
 */
#include "tests/support/unreadable.h"

#include <linux/capability.h>
#include <sys/syscall.h>
#include <unistd.h>

namespace taly::test {

namespace {
bool capGet(__user_cap_data_struct (&data)[2]) {
    __user_cap_header_struct header{_LINUX_CAPABILITY_VERSION_3, 0};
    return ::syscall(SYS_capget, &header, data) == 0;
}
bool capSet(__user_cap_data_struct (&data)[2]) {
    __user_cap_header_struct header{_LINUX_CAPABILITY_VERSION_3, 0};
    return ::syscall(SYS_capset, &header, data) == 0;
}
constexpr unsigned bit(int cap) {
    return 1u << (cap & 31);
}
} // namespace

PermissionsChecked::PermissionsChecked() {
    if (::geteuid() != 0) {
        m_ok = true;
        return;
    }
    __user_cap_data_struct data[2] = {};
    if (!capGet(data)) return;
    m_effective[0] = data[0].effective;
    m_effective[1] = data[1].effective;
    // The three are numbered 1, 2 and 3, so the bits cleared are 0xE, all in the first word.
    data[0].effective &= ~(bit(CAP_DAC_OVERRIDE) | bit(CAP_DAC_READ_SEARCH) | bit(CAP_FOWNER));
    if (!capSet(data)) return;
    m_dropped = m_ok = true;
}

PermissionsChecked::~PermissionsChecked() {
    if (!m_dropped) return;
    __user_cap_data_struct data[2] = {};
    if (!capGet(data)) return;
    data[0].effective = m_effective[0];
    data[1].effective = m_effective[1];
    capSet(data);
}

} // namespace taly::test
