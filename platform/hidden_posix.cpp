#include "platform/hidden.h"

namespace taly::platform {

// A dot name is not the same thing (it changes the name others look for), so nothing is done.
void setHiddenAttribute(const QString&) {}

} // namespace taly::platform
