/*
 * Runs an HTTP server on the loopback address and answers GET requests from a map of path to
 * answer. Tests fill the map through the setters on their own thread, while httplib calls
 * State::answer on its threads; one mutex guards the map, the request log and the stop flag. An
 * answer is a plain body, a redirect, or a body that arrives slowly, stalls or breaks off. The
 * last three announce a length and use a content provider that runs after answer has returned. The
 * destructor wakes the waiting providers, then stops the server and joins its thread.
 */
#include "tests/support/updateserver.h"

#include <httplib.h>

#include <chrono>
#include <condition_variable>
#include <map>
#include <mutex>
#include <thread>

namespace taly::test {

namespace {

struct Answer {
    enum class Kind { Body, Redirect, Stalled, Cut, Trickle } kind = Kind::Body;
    std::string body;    // the body, the redirect's location, or the bytes sent before stalling or the cut
    size_t declared = 0; // Stalled, Cut, Trickle: the length announced
    int intervalMs = 0;  // Trickle: the pause before each byte
};

std::string str(const QByteArray& b) {
    return std::string(b.constData(), size_t(b.size()));
}
QByteArray bytes(const std::string& s) {
    return QByteArray(s.data(), qsizetype(s.size()));
}

} // namespace

struct TestUpdateServer::State {
    httplib::Server server;
    std::thread thread;
    int port = -1;
    mutable std::mutex mutex;
    std::condition_variable stopping;
    bool stop = false;
    std::map<std::string, Answer> answers;
    QList<Request> requests;

    void answer(const httplib::Request& req, httplib::Response& res) {
        Answer a;
        bool found = false;
        {
            // The answer is copied out and the lock released before anything is sent, so a setter
            // called meanwhile changes only later requests. The request is logged even when the
            // path has no answer and ends as a 404.
            std::lock_guard lock(mutex);
            requests.append({bytes(req.path), bytes(req.get_header_value("User-Agent")),
                             bytes(req.get_header_value("Cache-Control")),
                             bytes(req.get_header_value("Pragma"))});
            const auto it = answers.find(req.path);
            if (it != answers.end()) {
                a = it->second;
                found = true;
            }
        }
        if (!found) {
            res.status = 404;
            res.set_content(kErrorPage, "text/html");
            return;
        }
        switch (a.kind) {
        case Answer::Kind::Body:
            res.set_content(a.body, "application/octet-stream");
            return;
        case Answer::Kind::Redirect:
            res.set_redirect(a.body, 302);
            res.set_content("<html><body>Moved</body></html>", "text/html"); // as web servers send
            return;
        case Answer::Kind::Trickle:
            // The lambda holds a copy of the answer because it runs after this method has
            // returned, and httplib calls it again with a growing offset until the declared length
            // is sent or it returns false.
            res.set_content_provider(a.declared, "application/octet-stream",
                                     [this, a](size_t offset, size_t, httplib::DataSink& sink) {
                                         std::unique_lock lock(mutex);
                                         // A timeout is the normal case and sends one byte; true
                                         // means the server is stopping, and the transfer is
                                         // broken off.
                                         if (stopping.wait_for(lock, std::chrono::milliseconds(a.intervalMs),
                                                               [this] { return stop; }))
                                             return false;
                                         // The lock must not be held while writing to a client
                                         // that may read slowly, or other requests and the setters
                                         // would wait.
                                         lock.unlock();
                                         const char c = char('a' + offset % 23);
                                         return sink.write(&c, 1);
                                     });
            return;
        case Answer::Kind::Stalled:
        case Answer::Kind::Cut: {
            const bool stall = a.kind == Answer::Kind::Stalled;
            res.set_content_provider(a.declared, "application/octet-stream",
                                     [this, a, stall](size_t offset, size_t, httplib::DataSink& sink) {
                                         if (offset == 0 && !a.body.empty())
                                             sink.write(a.body.data(), a.body.size());
                                         // A stall waits up to 60 seconds or until the destructor
                                         // sets stop; a cut falls straight through to the return.
                                         if (stall) {
                                             std::unique_lock lock(mutex);
                                             stopping.wait_for(lock, std::chrono::seconds(60),
                                                               [this] { return stop; });
                                         }
                                         return false; // closes the connection
                                     });
            return;
        }
        }
    }
};

TestUpdateServer::TestUpdateServer() : m(std::make_unique<State>()) {
    // The pattern accepts any target, so the map decides, also for a whole URL sent to this server
    // as a proxy.
    m->server.Get(".*", [this](const httplib::Request& req, httplib::Response& res) { m->answer(req, res); });
    m->port = m->server.bind_to_any_port("127.0.0.1");
    if (m->port > 0) m->thread = std::thread([this] { m->server.listen_after_bind(); });
    // Waits for the listening thread to be up, so that a test can connect as soon as the
    // constructor returns; when binding failed, there is neither a thread nor a wait.
    while (m->port > 0 && !m->server.is_running())
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
}

TestUpdateServer::~TestUpdateServer() {
    {
        // Setting the flag under the mutex keeps a provider from missing the wake-up between
        // testing the flag and going to sleep.
        std::lock_guard lock(m->mutex);
        m->stop = true;
    }
    m->stopping.notify_all();
    m->server.stop();
    if (m->thread.joinable()) m->thread.join();
}

bool TestUpdateServer::isRunning() const {
    return m->port > 0 && m->server.is_running();
}
int TestUpdateServer::port() const {
    return m->port;
}
QByteArray TestUpdateServer::hostAndPort() const {
    return "127.0.0.1:" + QByteArray::number(m->port);
}
QByteArray TestUpdateServer::base() const {
    return "http://" + hostAndPort();
}

void TestUpdateServer::setPath(const QByteArray& path, const QByteArray& body) {
    std::lock_guard lock(m->mutex);
    m->answers[str(path)] = {Answer::Kind::Body, str(body), 0};
}
void TestUpdateServer::remove(const QByteArray& name) {
    std::lock_guard lock(m->mutex);
    m->answers.erase(str("/TALYgauge/" + name));
}
void TestUpdateServer::setRedirect(const QByteArray& path, const QByteArray& location) {
    std::lock_guard lock(m->mutex);
    m->answers[str(path)] = {Answer::Kind::Redirect, str(location), 0};
}
void TestUpdateServer::setStalled(const QByteArray& path, const QByteArray& first, qint64 declaredLength) {
    std::lock_guard lock(m->mutex);
    m->answers[str(path)] = {Answer::Kind::Stalled, str(first), size_t(declaredLength)};
}
void TestUpdateServer::setTrickle(const QByteArray& path, int intervalMs, qint64 declaredLength) {
    std::lock_guard lock(m->mutex);
    Answer a{Answer::Kind::Trickle, std::string(), size_t(declaredLength)};
    a.intervalMs = intervalMs;
    m->answers[str(path)] = a;
}
void TestUpdateServer::setCut(const QByteArray& path, const QByteArray& sent, qint64 declaredLength) {
    std::lock_guard lock(m->mutex);
    m->answers[str(path)] = {Answer::Kind::Cut, str(sent), size_t(declaredLength)};
}

QList<TestUpdateServer::Request> TestUpdateServer::requests() const {
    std::lock_guard lock(m->mutex);
    return m->requests;
}
void TestUpdateServer::clearRequests() {
    std::lock_guard lock(m->mutex);
    m->requests.clear();
}

} // namespace taly::test
