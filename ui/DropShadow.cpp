/*
 * Attaches a drop shadow to a widget, either with the blur, offset and colour given or as the
 * fixed pale-blue card shadow at a chosen opacity.
 */
#include "ui/DropShadow.h"

#include <QGraphicsDropShadowEffect>
#include <QWidget>

namespace DropShadow {

void apply(QWidget* widget, qreal blur, const QPointF& offset, const QColor& colour)
{
    auto* effect = new QGraphicsDropShadowEffect(widget);
    effect->setBlurRadius(blur);
    effect->setOffset(offset);
    effect->setColor(colour);
    widget->setGraphicsEffect(effect);
}

void card(QWidget* widget, int alpha)
{
    apply(widget, 16, {0, 9}, QColor(185, 204, 225, alpha));
}

} // namespace DropShadow
