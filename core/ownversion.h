#pragma once

#include <QByteArray>

namespace taly {

// The running executable's file version as "major.minor.release.build", read from its own
// version record; empty text when it carries none. Never fails.
QByteArray OwnVersionText();

} // namespace taly
