#pragma once

#include <QPoint>
#include <QRect>
#include <QSize>

namespace taly::gui {

// Where a window of the given size opens on a screen's available area: centred, but with its
// top-left corner kept on the area, so that a window larger than the area (a large scale
// factor on a small screen) still shows its title bar and its left edge.
QPoint centredPlacement(const QSize& size, const QRect& available);

} // namespace taly::gui
