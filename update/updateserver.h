#pragma once

#include <QByteArray>
#include <QString>

namespace taly {

// The update server that serves the version file, the new executable and the 7-Zip package
// from its folder /TALYgauge/. It is the setting [Update] Server of the settings file (read,
// never written), else the build's default: a host with an optional port, meaning http, or a
// base URL that begins with http:// or https://.
struct UpdateServer {
    enum class Kind {
        Configured, // a usable value
        Absent,     // no value: a host under the reserved .invalid domain, never looked up
        Unusable,   // a value that is neither a host[:port] nor an http(s) base URL
    };
    Kind kind = Kind::Absent;
    QByteArray base; // scheme://host[:port][/path], without a trailing "/"; empty when unusable

    // The URL of a file in the server's folder: base + "/TALYgauge/" + name.
    QByteArray fileUrl(const QByteArray& name) const;
};

// The host that stands in when no server is set. Names under .invalid never resolve, and the
// downloader does not even ask.
inline constexpr char kNoUpdateServerBase[] = "http://update.talygauge.invalid";

// Reads [Update] Server of the given settings file; when it holds none (or only blanks), the
// build's default (TALY_UPDATE_SERVER) stands in, given as builtInDefault.
UpdateServer ReadUpdateServer(const QString& settingsFile, const QByteArray& builtInDefault = {});
// The rule for one value of the setting (blanks around it are dropped).
UpdateServer ParseUpdateServer(const QByteArray& value);

} // namespace taly
