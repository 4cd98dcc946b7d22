/*
 * Draws two nested shade rectangles in palette colours, the second inset by one pixel.
 */
#include "Panel.h"

#include <QPainter>
#include <qdrawutil.h>

void TPanel::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    const QRect outer = rect();
    qDrawShadeRect(&painter, outer, palette(), true, 1);
    qDrawShadeRect(&painter, outer.adjusted(1, 1, -1, -1), palette(), false, 1);
}
