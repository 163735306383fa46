#include "update/download.h"

#include "core/errors.h"
#include "core/host.h"
#include "core/text.h"
#include "update/updateserver.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QLibrary>
#include <QUrl>

#include <curl/curl.h>

#include <exception>
#include <memory>
#include <type_traits>

namespace taly {

namespace downloads {

DownloadUse versionFile() {
    DownloadUse u{"TALYnew.INI", QStringLiteral("TALYnew.INI"), 512, 0, {}};
    // Start-up waits for this one: an unreachable or silent server may hold it a few seconds.
    u.limits.connectTimeoutMs = 3000;
    u.limits.stallTimeoutMs = 3000;
    u.limits.totalTimeoutMs = 5000;
    u.limits.maxBodyBytes = 64 * 1024;
    return u;
}

DownloadUse newExecutable() {
    return {"TALYgauge.exe", QStringLiteral("TALYgauge.exe"), 2048, 4900, {}};
}

DownloadUse sevenZipPackage() {
    return {"7zip.zip", QStringLiteral("7zip.zip"), 2048, 2650, {}};
}

DownloadUse signatureOf(const DownloadUse& use) {
    DownloadUse u{use.serverName + ".minisig", use.targetName + QStringLiteral(".minisig"), 512, 0, {}};
    u.limits.maxBodyBytes = 64 * 1024; // a minisign signature is a few hundred bytes
    return u;
}

} // namespace downloads

QString downloadTarget(const QString& programFolder, const DownloadUse& use) {
    return programFolder + QStringLiteral("Update/") + use.targetName;
}

namespace {

// How often the window repaints during a transfer with progress.
constexpr qint64 kRepaintIntervalMs = 50;
constexpr long kMaxRedirects = 5;

QByteArray nativeForMessage(const QString& path) {
    const QString native = QDir::toNativeSeparators(QFileInfo(path).absoluteFilePath());
    return text::toBig5(native).value_or(QFile::encodeName(native));
}

// libcurl is loaded when the first transfer needs it, not linked: with its TLS, Kerberos and LDAP
// libraries it would add about a tenth of the bare window's start-up to every start, and a start
// without an update server never fetches anything.
struct Curl {
    CURLcode (*globalInit)(long flags) = nullptr;
    CURL* (*easyInit)() = nullptr;
    CURLcode (*easySetopt)(CURL*, CURLoption, ...) = nullptr;
    CURLcode (*easyPerform)(CURL*) = nullptr;
    CURLcode (*easyGetinfo)(CURL*, CURLINFO, ...) = nullptr;
    void (*easyCleanup)(CURL*) = nullptr;
    curl_slist* (*slistAppend)(curl_slist*, const char*) = nullptr;
    void (*slistFreeAll)(curl_slist*) = nullptr;
};

// The loaded library with curl_global_init done, or null when it cannot be loaded; loaded once
// and kept for the run.
const Curl* curl() {
    static const Curl* const loaded = []() -> const Curl* {
        static QLibrary library(QStringLiteral("curl"), 4);
        if (!library.load()) return nullptr;
        static Curl c;
        const auto get = [](auto& f, const char* name) {
            f = reinterpret_cast<std::remove_reference_t<decltype(f)>>(library.resolve(name));
            return f != nullptr;
        };
        if (!(get(c.globalInit, "curl_global_init") && get(c.easyInit, "curl_easy_init") &&
              get(c.easySetopt, "curl_easy_setopt") && get(c.easyPerform, "curl_easy_perform") &&
              get(c.easyGetinfo, "curl_easy_getinfo") && get(c.easyCleanup, "curl_easy_cleanup") &&
              get(c.slistAppend, "curl_slist_append") && get(c.slistFreeAll, "curl_slist_free_all")))
            return nullptr;
        if (c.globalInit(CURL_GLOBAL_DEFAULT) != CURLE_OK) return nullptr;
        return &c;
    }();
    return loaded;
}

struct CurlDeleter {
    void operator()(CURL* c) const { curl()->easyCleanup(c); }
};
struct SlistDeleter {
    void operator()(curl_slist* l) const { curl()->slistFreeAll(l); }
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
    bool writeFailed = false;
    bool capped = false;
    QElapsedTimer sincePaint;
    qint64 stallMs = 0;
    curl_off_t lastCount = 0;
    QElapsedTimer sinceByte;
    std::exception_ptr escaped;

    explicit Transfer(Host& h) : host(h) {}

    // Creates (truncates) the target: only once the server has answered.
    bool openTarget() {
        if (file.isOpen()) return true;
        if (createFailed) return false;
        if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate)) {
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
    if (t->progress && t->sincePaint.elapsed() >= kRepaintIntervalMs) {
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
    const Curl* api = curl();
    if (!api) return DownloadOutcome::NoInternetHandle;
    std::unique_ptr<CURL, CurlDeleter> handle(api->easyInit());
    if (!handle) return DownloadOutcome::NoInternetHandle;

    Transfer t(host);
    t.file.setFileName(target);
    t.blockSize = blockSize > 0 ? blockSize : 1;
    t.cap = limits.maxBodyBytes;
    t.progress = progress;
    t.sincePaint.start();
    t.stallMs = limits.stallTimeoutMs;
    t.sinceByte.start();

    curl_slist* list = nullptr;
    for (const char* h : {"Cache-Control: no-cache", "Pragma: no-cache"}) {
        curl_slist* l = api->slistAppend(list, h);
        if (!l) {
            api->slistFreeAll(list);
            return DownloadOutcome::NoInternetHandle;
        }
        list = l;
    }
    const std::unique_ptr<curl_slist, SlistDeleter> headers(list);

    CURL* c = handle.get();
    const bool setUp =
        api->easySetopt(c, CURLOPT_URL, url.constData()) == CURLE_OK &&
        api->easySetopt(c, CURLOPT_USERAGENT, "TALYgauge") == CURLE_OK &&
        api->easySetopt(c, CURLOPT_HTTPHEADER, headers.get()) == CURLE_OK &&
        api->easySetopt(c, CURLOPT_PROTOCOLS_STR, "http,https") == CURLE_OK &&
        api->easySetopt(c, CURLOPT_REDIR_PROTOCOLS_STR, "http,https") == CURLE_OK &&
        api->easySetopt(c, CURLOPT_FOLLOWLOCATION, 1L) == CURLE_OK &&
        api->easySetopt(c, CURLOPT_MAXREDIRS, kMaxRedirects) == CURLE_OK &&
        api->easySetopt(c, CURLOPT_NOSIGNAL, 1L) == CURLE_OK &&
        api->easySetopt(c, CURLOPT_CONNECTTIMEOUT_MS, long(limits.connectTimeoutMs)) == CURLE_OK &&
        api->easySetopt(c, CURLOPT_TIMEOUT_MS, long(limits.totalTimeoutMs)) == CURLE_OK &&
        api->easySetopt(c, CURLOPT_WRITEFUNCTION, &onBody) == CURLE_OK &&
        api->easySetopt(c, CURLOPT_WRITEDATA, &t) == CURLE_OK &&
        api->easySetopt(c, CURLOPT_XFERINFOFUNCTION, &onProgress) == CURLE_OK &&
        api->easySetopt(c, CURLOPT_XFERINFODATA, &t) == CURLE_OK &&
        api->easySetopt(c, CURLOPT_NOPROGRESS, 0L) == CURLE_OK;
    // The proxy comes from the environment (http_proxy, https_proxy, no_proxy), as libcurl reads it.
    if (!setUp) return DownloadOutcome::NoInternetHandle;

    std::unique_ptr<BusyGuard> busy;
    if (progress) busy = std::make_unique<BusyGuard>(host);
    const CURLcode result = api->easyPerform(c);
    if (t.escaped) std::rethrow_exception(t.escaped);
    long status = 0;
    api->easyGetinfo(c, CURLINFO_RESPONSE_CODE, &status);

    // A redirect that could not be followed (too many, another scheme, no answer at its end)
    // leaves its own status: the address did not lead to an answer.
    const bool answered = result == CURLE_OK || t.received > 0 || t.capped || t.file.isOpen() ||
                          (status > 0 && !(status >= 300 && status < 400));
    if (!answered) return DownloadOutcome::NoUrlHandle;

    if (!t.openTarget()) // an empty body, or a cut before the first byte
        throw Error("Cannot create file \"" + nativeForMessage(target) + "\". " +
                    text::toBig5(t.file.errorString()).value_or("Access denied"));
    t.file.close();
    if (t.writeFailed || t.file.error() != QFileDevice::NoError)
        throw Error("Cannot write file \"" + nativeForMessage(target) + "\". " +
                    text::toBig5(t.file.errorString()).value_or("Disk write error"));

    if (progress) {
        if (t.received % t.blockSize != 0) host.stepProgress(); // the last, short block
        host.stepProgress();                                    // the read that found the end
    }
    return DownloadOutcome::Completed;
}

} // namespace taly
