/*
 * Paints the program's icons in code, so no image files are needed for them. DrawGlobe and
 * DrawArrow work in a 16x16 coordinate space and are shared by the small transfer icons and the
 * larger application icon, which scales the painter instead of the shapes. Door paints its picture
 * in two colour sets for the enabled and disabled states. The cancel icon comes from the widget
 * style.
 */
#include "Pictures.h"

#include <QPainter>
#include <QPainterPath>
#include <QPixmap>
#include <QStyle>

namespace ui {

namespace {

QPixmap Canvas(int size) {
    QPixmap pixmap(size, size);
    // A new pixmap holds undefined pixels until it is filled; what is not painted later stays
    // transparent.
    pixmap.fill(Qt::transparent);
    return pixmap;
}

// A blue globe with a grid of meridians and parallels, in the lower left of a 16x16 picture.
void DrawGlobe(QPainter& p) {
    // The half units put the one-unit outline on whole pixels: it covers 1 to 13 across and 3 to
    // 15 down.
    const QRectF ball(1.5, 3.5, 11, 11);
    // Centred at (5, 7), up and left of the ball's middle at (7, 9), so the light seems to come
    // from there.
    QRadialGradient sea(ball.center() - QPointF(2, 2), 8);
    sea.setColorAt(0, QColor(120, 180, 255));
    sea.setColorAt(1, QColor(0, 60, 170));
    p.setPen(QPen(QColor(0, 30, 100), 1));
    p.setBrush(sea);
    p.drawEllipse(ball);
    // Without this the meridian's ellipse would be filled with the sea gradient again.
    p.setBrush(Qt::NoBrush);
    p.setPen(QPen(QColor(200, 230, 255), 0.8));
    p.drawEllipse(QRectF(ball.center().x() - 2.5, ball.top(), 5, ball.height()));
    p.drawLine(QPointF(ball.center().x(), ball.top()), QPointF(ball.center().x(), ball.bottom()));
    p.drawLine(QPointF(ball.left(), ball.center().y()), QPointF(ball.right(), ball.center().y()));
    // At 2.5 above the centre a circle of radius 5.5 is about 4.9 wide to each side; the line
    // reaches 4, so it stays inside the rim.
    p.drawLine(QPointF(ball.left() + 1.5, ball.top() + 3),
               QPointF(ball.right() - 1.5, ball.top() + 3));
    p.drawLine(QPointF(ball.left() + 1.5, ball.bottom() - 3),
               QPointF(ball.right() - 1.5, ball.bottom() - 3));
}

// A vertical arrow at the right edge, pointing up or down.
void DrawArrow(QPainter& p, bool up, const QColor& fill) {
    QPainterPath arrow;
    // x is the arrow's axis: the head reaches 3.5 to each side, 8.5 to 15.5, and the shaft 1.5.
    const qreal x = 12, top = 0.5, bottom = 11.5;
    if (up) {
        arrow.moveTo(x, top);
        arrow.lineTo(x + 3.5, top + 4.5);
        arrow.lineTo(x + 1.5, top + 4.5);
        arrow.lineTo(x + 1.5, bottom);
        arrow.lineTo(x - 1.5, bottom);
        arrow.lineTo(x - 1.5, top + 4.5);
        arrow.lineTo(x - 3.5, top + 4.5);
    } else {
        // The upward outline mirrored top to bottom: the head's base lies at 7 instead of 5.
        arrow.moveTo(x, bottom);
        arrow.lineTo(x + 3.5, bottom - 4.5);
        arrow.lineTo(x + 1.5, bottom - 4.5);
        arrow.lineTo(x + 1.5, top);
        arrow.lineTo(x - 1.5, top);
        arrow.lineTo(x - 1.5, bottom - 4.5);
        arrow.lineTo(x - 3.5, bottom - 4.5);
    }
    arrow.closeSubpath();
    p.setPen(QPen(fill.darker(170), 1));
    p.setBrush(fill);
    p.drawPath(arrow);
}

QIcon GlobeWithArrow(bool up, const QColor& color) {
    QPixmap pixmap = Canvas(16);
    QPainter p(&pixmap);
    p.setRenderHint(QPainter::Antialiasing);
    // The globe goes first, as the arrow overlaps its right side.
    DrawGlobe(p);
    DrawArrow(p, up, color);
    // The painter must let go of the pixmap before the icon takes it.
    p.end();
    return QIcon(pixmap);
}

// An 18x18 open door: the frame, the dark doorway and the door swung open towards the viewer.
QPixmap Door(bool greyed) {
    const QColor frame = greyed ? QColor(128, 128, 128) : QColor(90, 50, 20);
    const QColor opening = greyed ? QColor(192, 192, 192) : QColor(20, 20, 20);
    const QColor leaf = greyed ? QColor(160, 160, 160) : QColor(180, 110, 50);
    const QColor knob = greyed ? QColor(224, 224, 224) : QColor(240, 200, 40);

    QPixmap pixmap = Canvas(18);
    QPainter p(&pixmap);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(QPen(frame, 1));
    p.setBrush(opening);
    p.drawRect(QRectF(4.5, 1.5, 9, 15));
    QPolygonF door;
    // The leaf shares the doorway's left edge as its hinge; its free edge at 9.5 sits lower, by 2
    // at the top and 1 at the bottom, which gives the perspective.
    door << QPointF(4.5, 1.5) << QPointF(9.5, 3.5) << QPointF(9.5, 17.5) << QPointF(4.5, 16.5);
    p.setBrush(leaf);
    p.drawPolygon(door);
    p.setPen(Qt::NoPen);
    p.setBrush(knob);
    p.drawEllipse(QPointF(8.3, 10), 0.9, 0.9);
    if (greyed) {
        // An engraved look, like other disabled pictures.
        p.setPen(QPen(Qt::white, 1));
        p.drawLine(QPointF(14.5, 2), QPointF(14.5, 17));
    }
    p.end();
    return pixmap;
}

} // namespace

QIcon SendPicture() {
    return GlobeWithArrow(true, QColor(0, 176, 0));
}

QIcon ReceivePicture() {
    return GlobeWithArrow(false, QColor(220, 0, 0));
}

QIcon ApplicationPicture() {
    // The installed icon's design at 64 pixels: the globe, and both arrows side by side.
    QPixmap pixmap = Canvas(64);
    QPainter p(&pixmap);
    p.setRenderHint(QPainter::Antialiasing);
    // Turns the 16 units of the drawing into 64 pixels. The translations below count in these
    // units and add up.
    p.scale(4, 4);
    p.translate(-1, 0);
    DrawGlobe(p);
    // Now 2 to the left in all, which puts the up arrow's axis at 10, pixel 40.
    p.translate(-1, 0);
    DrawArrow(p, true, QColor(0, 176, 0));
    // In all 1.5 right and 0.5 down, so the second axis is at 13.5, pixel 54.
    p.translate(3.5, 0.5);
    DrawArrow(p, false, QColor(220, 0, 0));
    p.end();
    return QIcon(pixmap);
}

QIcon ExitPicture() {
    QIcon icon;
    icon.addPixmap(Door(false), QIcon::Normal);
    // Given explicitly, so Qt does not derive a disabled picture from the normal one.
    icon.addPixmap(Door(true), QIcon::Disabled);
    return icon;
}

// style must not be null; it is used at once.
QIcon AbortPicture(const QStyle* style) {
    return style->standardIcon(QStyle::SP_DialogCancelButton);
}

} // namespace ui
