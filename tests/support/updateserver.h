#pragma once

#include <QByteArray>
#include <QList>
#include <QString>

#include <memory>

namespace taly::test {

// A local update server for tests: cpp-httplib on 127.0.0.1 at a port the system chooses,
// serving in-memory answers by path in threads of its own. Any path without an answer gets a
// 404 with the body kErrorPage.
class TestUpdateServer {
  public:
    static constexpr char kErrorPage[] = "<html><body><h1>404 Not Found</h1>"
                                         "<p>The requested file is not on this server.</p></body></html>";
    struct Request {
        QByteArray path;
        QByteArray userAgent, cacheControl, pragma;
    };

    TestUpdateServer();
    ~TestUpdateServer();
    TestUpdateServer(const TestUpdateServer&) = delete;
    TestUpdateServer& operator=(const TestUpdateServer&) = delete;

    bool isRunning() const;
    int port() const;
    QByteArray hostAndPort() const; // "127.0.0.1:<port>", the form of the setting for http
    QByteArray base() const;        // "http://127.0.0.1:<port>"

    // Answers at a path; files of the server's folder at "/TALYgauge/<name>".
    void setFile(const QByteArray& name, const QByteArray& body) { setPath("/TALYgauge/" + name, body); }
    void setPath(const QByteArray& path, const QByteArray& body);
    void remove(const QByteArray& name); // a file of the folder: 404 from now on
    // A 302 to location (a path of this server or a whole URL), with a small page as its body.
    void setRedirect(const QByteArray& path, const QByteArray& location);
    // Headers announcing declaredLength bytes, then first, then nothing until the server stops.
    void setStalled(const QByteArray& path, const QByteArray& first, qint64 declaredLength);
    // Headers announcing declaredLength bytes, then one byte every intervalMs, for as long as
    // the client reads or until the server stops (a slow, endless answer).
    void setTrickle(const QByteArray& path, int intervalMs, qint64 declaredLength);
    // Headers announcing declaredLength bytes, then sent, then the connection is closed.
    void setCut(const QByteArray& path, const QByteArray& sent, qint64 declaredLength);

    QList<Request> requests() const;
    void clearRequests();

  private:
    struct State;
    std::unique_ptr<State> m;
};

// A socket on 127.0.0.1 that listens but never accepts: connections are made by the system
// and never answered, as a silent server on the network does.
class SilentListener {
  public:
    SilentListener();
    ~SilentListener();
    SilentListener(const SilentListener&) = delete;
    SilentListener& operator=(const SilentListener&) = delete;
    int port() const { return m_port; }
    QByteArray hostAndPort() const;

  private:
    int m_fd = -1;
    int m_port = 0;
};

// A port of 127.0.0.1 on which nothing listens (connections are refused).
int closedPort();

} // namespace taly::test
