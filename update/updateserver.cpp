#include "update/updateserver.h"

#include "core/settings.h"
#include "core/settingskeys.h"
#include "core/text.h"

#include <QUrl>

namespace taly {

namespace {

bool isHostChar(char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '.' || c == '-';
}

// host[:port] with a host name or IPv4 address; the scheme is http.
bool isHostAndPort(const QByteArray& v) {
    const qsizetype colon = v.indexOf(':');
    const QByteArray host = colon < 0 ? v : v.left(colon);
    if (host.isEmpty() || host.startsWith('.') || host.startsWith('-')) return false;
    for (char c : host)
        if (!isHostChar(c)) return false;
    if (colon < 0) return true;
    const QByteArray port = v.mid(colon + 1);
    // Five digits at most keep toInt from overflowing. An IPv6 address fails here or below, since
    // everything after the first colon counts as port.
    if (port.isEmpty() || port.size() > 5) return false;
    for (char c : port)
        if (c < '0' || c > '9') return false;
    const int n = port.toInt();
    return n >= 1 && n <= 65535;
}

bool isBaseUrl(const QByteArray& v) {
    for (char c : v)
        if (static_cast<unsigned char>(c) <= 32 || static_cast<unsigned char>(c) >= 127) return false;
    const QUrl url(QString::fromLatin1(v), QUrl::StrictMode);
    const QString scheme = url.scheme().toLower();
    return url.isValid() && (scheme == QLatin1String("http") || scheme == QLatin1String("https")) &&
           !url.host().isEmpty() && !url.hasQuery() && !url.hasFragment() && url.userInfo().isEmpty();
}

} // namespace

QByteArray UpdateServer::fileUrl(const QByteArray& name) const {
    // An unusable server has an empty base, so it yields an empty URL rather than a bare path.
    if (base.isEmpty()) return {};
    return base + "/TALYgauge/" + name;
}

UpdateServer ParseUpdateServer(const QByteArray& value) {
    const QByteArray v = text::trimmed(value);
    UpdateServer s;
    if (v.isEmpty()) {
        s.kind = UpdateServer::Kind::Absent;
        s.base = kNoUpdateServerBase;
        return s;
    }
    const QByteArray lower = text::lower(v);
    if (lower.startsWith("http://") || lower.startsWith("https://")) {
        if (isBaseUrl(v)) {
            s.kind = UpdateServer::Kind::Configured;
            s.base = v;
            while (s.base.endsWith('/'))
                s.base.chop(1);
            return s;
        }
    } else if (isHostAndPort(v)) {
        s.kind = UpdateServer::Kind::Configured;
        s.base = "http://" + v;
        return s;
    }
    s.kind = UpdateServer::Kind::Unusable;
    return s;
}

UpdateServer ReadUpdateServer(const QString& settingsFile, const QByteArray& builtInDefault) {
    const QByteArray set = IniFile(settingsFile).readString(kUpdateSection, kServerKey, QByteArray());
    // Only a blank setting falls back; a malformed one is reported as Unusable, not replaced by
    // the default.
    return ParseUpdateServer(text::trimmed(set).isEmpty() ? builtInDefault : set);
}

} // namespace taly
