/*
 * Centres a window by its centre point, then limits only the left and top.
 */
#include "gui/placement.h"

#include <algorithm>

namespace taly::gui {

QPoint centredPlacement(const QSize& size, const QRect& available) {
    const QPoint centred = available.center() - QRect(QPoint(0, 0), size).center();
    // Width 1000 on x 0 to 799: 399 - 499 = -100, raised to 0.
    return {std::max(centred.x(), available.left()), std::max(centred.y(), available.top())};
}

} // namespace taly::gui
