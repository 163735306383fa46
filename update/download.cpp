#include "update/download.h"

#include "core/errors.h"
#include "core/host.h"
#include "core/text.h"
#include "platform/regularfile.h"
#include "update/curlapi.h"
#include "update/updateserver.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QUrl>

#include <exception>
#include <memory>

namespace taly {

namespace downloads {

namespace {
// The small files: a few seconds in all, whoever answers how slowly, and 64 KiB at most.
DownloadLimits smallFileLimits() {
    DownloadLimits l;
    l.connectTimeoutMs = 3000;
    l.stallTimeoutMs = 3000;
    l.totalTimeoutMs = 5000;
    l.maxBodyBytes = 64 * 1024;
    return l;
}
} // namespace

DownloadUse versionFile() {
    return {"TALYnew.INI", QStringLiteral("TALYnew.INI"), 512, 0, smallFileLimits()};
}

DownloadUse newExecutable() {
    return {"TALYgauge.exe", QStringLiteral("TALYgauge.exe"), 2048, 4900, {}};
}

DownloadUse sevenZipPackage() {
    return {"7zip.zip", QStringLiteral("7zip.zip"), 2048, 2650, {}};
}

DownloadUse signatureOf(const DownloadUse& use) {
    // A minisign signature is a few hundred bytes.
    return {use.serverName + ".minisig", use.targetName + QStringLiteral(".minisig"), 512, 0,
            smallFileLimits()};
}

} // namespace downloads

bool reportDownloadOutcome(DownloadOutcome outcome, Host& host) {
    switch (outcome) {
    case DownloadOutcome::NoInternetHandle:
        host.errorBox(text::big5("網路錯誤"));
        return true;
    case DownloadOutcome::NoUrlHandle:
        host.errorBox(text::big5("網址錯誤"));
        return false;
    case DownloadOutcome::Completed:
        break;
    }
    return true;
}

QString downloadTarget(const QString& programFolder, const DownloadUse& use) {
    return programFolder + QStringLiteral("Update/") + use.targetName;
}

namespace {

// How often the window repaints during a transfer.
constexpr qint64 kRepaintIntervalMs = 50;
constexpr long kMaxRedirects = 5;

struct CurlDeleter {
    void operator()(CURL* c) const { curlApi()->easyCleanup(c); }
};
struct SlistDeleter {
    void operator()(curl_slist* l) const { curlApi()->slistFreeAll(l); }
};

// The state of one transfer, seen by libcurl's callbacks.
struct Transfer {
    Host& host;
    QFile file;
    qint64 blockSize = 0;
    qint64 cap = 0;
    bool progress = false;
    qint64 received = 0;
    qint64 blocksStepped = 0;
    bool createFailed = false;
    QString createError;
    bool writeFailed = false;
    bool capped = false;
    QElapsedTimer sincePaint;
    qint64 stallMs = 0;
    curl_off_t lastCount = 0;
    QElapsedTimer sinceByte;
    std::exception_ptr escaped;

    explicit Transfer(Host& h) : host(h) {}

    // Creates the target afresh, only once the server has answered: whatever lay at its place
    // is removed, never followed, so a planted link cannot redirect the write.
    bool openTarget() {
        if (file.isOpen()) return true;
        if (createFailed) return false;
        if (!platform::openFreshFile(file, &createError)) {
            createFailed = true;
            return false;
        }
        return true;
    }

    void stepFullBlocks() {
        if (!progress) return;
        for (; blocksStepped < received / blockSize; ++blocksStepped)
            host.stepProgress();
    }
};

size_t onBody(char* data, size_t size, size_t count, void* user) {
    auto* t = static_cast<Transfer*>(user);
    const qint64 n = static_cast<qint64>(size * count);
    if (!t->openTarget()) return 0;
    const qint64 room = t->cap - t->received;
    const qint64 take = n < room ? n : room;
    if (take > 0 && t->file.write(data, take) != take) {
        t->writeFailed = true;
        return 0;
    }
    t->received += take;
    t->stepFullBlocks();
    if (take < n) {
        t->capped = true; // the rest of the body is not wanted
        return 0;
    }
    return size * count;
}

int onProgress(void* user, curl_off_t, curl_off_t now, curl_off_t, curl_off_t) {
    auto* t = static_cast<Transfer*>(user);
    if (now != t->lastCount) {
        t->lastCount = now;
        t->sinceByte.restart();
    } else if (t->stallMs > 0 && t->sinceByte.elapsed() >= t->stallMs) {
        return 1; // nothing has come for too long
    }
    if (t->sincePaint.elapsed() >= kRepaintIntervalMs) {
        // Nothing may unwind through libcurl: an error of the window ends the transfer and is
        // raised once libcurl has returned.
        try {
            t->host.processEvents();
        } catch (...) {
            t->escaped = std::current_exception();
            return 1;
        }
        t->sincePaint.restart();
    }
    // The window was closed meanwhile: what arrived is what the transfer gives.
    return t->host.quitRequested() ? 1 : 0;
}

bool isReservedInvalidHost(const QByteArray& url) {
    const QString host = QUrl(QString::fromLatin1(url)).host().toLower();
    return host == QLatin1String("invalid") || host.endsWith(QLatin1String(".invalid"));
}

} // namespace

namespace {

struct CurlSetup {
    std::unique_ptr<CURL, CurlDeleter> curl;
    std::unique_ptr<curl_slist, SlistDeleter> headers;
};

// The request of one transfer into t; false when the web client cannot be set up.
bool setUpRequest(const CurlApi& api, CurlSetup& s, const QByteArray& url, const DownloadLimits& limits,
                  Transfer& t) {
    curl_slist* list = nullptr;
    for (const char* h : {"Cache-Control: no-cache", "Pragma: no-cache"}) {
        curl_slist* l = api.slistAppend(list, h);
        if (!l) {
            api.slistFreeAll(list);
            return false;
        }
        list = l;
    }
    s.headers.reset(list);

    CURL* c = s.curl.get();
    // The proxy comes from the environment (http_proxy, https_proxy, no_proxy), as libcurl reads it.
    return api.easySetopt(c, CURLOPT_URL, url.constData()) == CURLE_OK &&
           api.easySetopt(c, CURLOPT_USERAGENT, "TALYgauge") == CURLE_OK &&
           api.easySetopt(c, CURLOPT_HTTPHEADER, s.headers.get()) == CURLE_OK &&
           api.easySetopt(c, CURLOPT_PROTOCOLS_STR, "http,https") == CURLE_OK &&
           api.easySetopt(c, CURLOPT_REDIR_PROTOCOLS_STR, "http,https") == CURLE_OK &&
           api.easySetopt(c, CURLOPT_FOLLOWLOCATION, 1L) == CURLE_OK &&
           api.easySetopt(c, CURLOPT_MAXREDIRS, kMaxRedirects) == CURLE_OK &&
           api.easySetopt(c, CURLOPT_NOSIGNAL, 1L) == CURLE_OK &&
           api.easySetopt(c, CURLOPT_CONNECTTIMEOUT_MS, long(limits.connectTimeoutMs)) == CURLE_OK &&
           api.easySetopt(c, CURLOPT_TIMEOUT_MS, long(limits.totalTimeoutMs)) == CURLE_OK &&
           api.easySetopt(c, CURLOPT_WRITEFUNCTION, &onBody) == CURLE_OK &&
           api.easySetopt(c, CURLOPT_WRITEDATA, &t) == CURLE_OK &&
           api.easySetopt(c, CURLOPT_XFERINFOFUNCTION, &onProgress) == CURLE_OK &&
           api.easySetopt(c, CURLOPT_XFERINFODATA, &t) == CURLE_OK &&
           api.easySetopt(c, CURLOPT_NOPROGRESS, 0L) == CURLE_OK;
}

// What a finished transfer gives: no answer at all, or the target with what arrived.
DownloadOutcome outcomeOf(const CurlApi& api, CURL* c, CURLcode result, Transfer& t, const QString& target) {
    long status = 0;
    api.easyGetinfo(c, CURLINFO_RESPONSE_CODE, &status);
    // A redirect that could not be followed (too many, another scheme, no answer at its end)
    // leaves its own status: the address did not lead to an answer.
    const bool answered = result == CURLE_OK || t.received > 0 || t.capped || t.file.isOpen() ||
                          (status > 0 && !(status >= 300 && status < 400));
    if (!answered) return DownloadOutcome::NoUrlHandle;

    if (!t.openTarget()) // an empty body, or a cut before the first byte
        throw Error("Cannot create file \"" + text::pathForMessage(target) + "\". " +
                    text::toBig5(t.createError).value_or("Access denied"));
    t.file.close();
    if (t.writeFailed || t.file.error() != QFileDevice::NoError)
        throw Error("Cannot write file \"" + text::pathForMessage(target) + "\". " +
                    text::toBig5(t.file.errorString()).value_or("Disk write error"));

    if (t.progress) {
        if (t.received % t.blockSize != 0) t.host.stepProgress(); // the last, short block
        t.host.stepProgress();                                    // the read that found the end
    }
    return DownloadOutcome::Completed;
}

} // namespace

DownloadOutcome DownloadToFile(const UpdateServer& server, const QByteArray& serverName,
                               const QString& target, int blockSize, int progressMaximum, Host& host,
                               const DownloadLimits& limits) {
    const bool progress = progressMaximum > 0;
    if (progress) {
        host.setProgressMaximum(progressMaximum);
        host.setProgressPosition(0);
    }

    if (server.kind == UpdateServer::Kind::Unusable || server.base.isEmpty())
        return DownloadOutcome::NoInternetHandle;
    const QByteArray url = server.fileUrl(serverName);
    // No server, or one under .invalid: no name that could ever answer is looked up, and libcurl
    // is not even loaded.
    if (server.kind == UpdateServer::Kind::Absent || isReservedInvalidHost(url))
        return DownloadOutcome::NoUrlHandle;
    const CurlApi* api = curlApi();
    if (!api) return DownloadOutcome::NoInternetHandle;
    CurlSetup setup;
    setup.curl.reset(api->easyInit());
    if (!setup.curl) return DownloadOutcome::NoInternetHandle;

    Transfer t(host);
    t.file.setFileName(target);
    t.blockSize = blockSize > 0 ? blockSize : 1;
    t.cap = limits.maxBodyBytes;
    t.progress = progress;
    t.sincePaint.start();
    t.stallMs = limits.stallTimeoutMs;
    t.sinceByte.start();
    if (!setUpRequest(*api, setup, url, limits, t)) return DownloadOutcome::NoInternetHandle;

    // The window repaints meanwhile, its commands held off.
    const BusyGuard busy(host);
    const CURLcode result = api->easyPerform(setup.curl.get());
    if (t.escaped) std::rethrow_exception(t.escaped);
    return outcomeOf(*api, setup.curl.get(), result, t, target);
}

} // namespace taly
