#pragma once

#include "core/conditions.h"
#include "core/indicatortable.h"

#include <QByteArray>
#include <QList>

namespace taly::test {

// One table row per entry, its codes separated by commas; each code is indexed to every row
// that holds it, in the order the codes first appear, as loading the conditions does.
void fillConditions(IndicatorTable& table, CodeIndex& index, const QList<QByteArray>& rows);

} // namespace taly::test
