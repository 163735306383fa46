/*
 * Opens loopback TCP sockets on ports the system picks: one stays listening and never accepts, the
 * other is closed again to give a port number on which connections are refused.
 */
#include "tests/support/updateserver.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

namespace taly::test {

namespace {
int boundSocket(int* port) {
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    if (fd < 0) return -1;
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    // Port 0 asks the system for a free port, and getsockname then reads back which one it chose.
    a.sin_port = 0;
    socklen_t len = sizeof a;
    if (::bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 ||
        ::getsockname(fd, reinterpret_cast<sockaddr*>(&a), &len) != 0) {
        ::close(fd);
        return -1;
    }
    *port = ntohs(a.sin_port);
    return fd;
}
} // namespace

SilentListener::SilentListener() {
    m_fd = boundSocket(&m_port);
    if (m_fd >= 0 && ::listen(m_fd, 16) != 0) {
        ::close(m_fd);
        m_fd = -1;
        m_port = 0;
    }
}
SilentListener::~SilentListener() {
    if (m_fd >= 0) ::close(m_fd);
}
QByteArray SilentListener::hostAndPort() const {
    return "127.0.0.1:" + QByteArray::number(m_port);
}

int closedPort() {
    int port = 0;
    const int fd = boundSocket(&port);
    // The socket was bound but never listened, so closing it leaves nothing behind on that port; a
    // failure returns 0.
    if (fd >= 0) ::close(fd);
    return port;
}

} // namespace taly::test
