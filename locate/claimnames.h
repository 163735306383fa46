#pragma once

#include <QString>

namespace taly {

// Whether a file name (an archive entry's name with its folder part already dropped) can be
// claim data: one of the three files of a .10 set or an XML claim file, letters in any case.
// Nothing else is ever read from what an archive holds.
bool isClaimDataName(const QString& fileName);

} // namespace taly
