#pragma once
// The drop shadows of the window and its pages, each owned by the widget it
// falls from. GUI thread only.

#include <QColor>
#include <QPointF>

class QWidget;

namespace DropShadow {

// Gives `widget` a drop shadow: blur radius, offset (x, y) in pixels, colour.
void apply(QWidget* widget, qreal blur, const QPointF& offset, const QColor& colour);

// The shadow under the pages' cards: blur 16, 9 px down, pale blue at `alpha`.
constexpr int CardAlpha = 168;
void card(QWidget* widget, int alpha = CardAlpha);

} // namespace DropShadow
