/*
 * Draws a percentage bar whose state is three integers kept in order: minimum <= progress <=
 * maximum. The setters restore that order and ask for a repaint only on a real change; painting
 * then derives both bar and text from PercentDone.
 */
#include "Gauge.h"

#include <QPainter>

#include <algorithm>

TGauge::TGauge(QWidget* parent) : QWidget(parent) {}

void TGauge::SetMaxValue(std::int64_t value) {
    // Keeps the maximum from falling below the minimum, which std::clamp in SetProgress requires.
    value = std::max(value, FMinValue);
    if (value == FMaxValue)
        return;
    FMaxValue = value;
    FProgress = std::min(FProgress, FMaxValue);
    update();
}

void TGauge::SetProgress(std::int64_t value) {
    value = std::clamp(value, FMinValue, FMaxValue);
    if (value == FProgress)
        return;
    FProgress = value;
    update();
}

int TGauge::PercentDone() const {
    // The order of the values makes both differences non-negative, so the casts to unsigned keep
    // them.
    const auto range = static_cast<std::uint64_t>(FMaxValue - FMinValue);
    if (range == 0)
        return 0;
    const auto done = static_cast<std::uint64_t>(FProgress - FMinValue);
    // done <= range < 2^63, so done * 100 needs more than 64 bits for the largest files.
    __extension__ using Wide = unsigned __int128;
    // Division truncates: 2 of 3 gives 66, and 100 appears only when done equals range.
    return int(Wide(done) * 100 / range);
}

void TGauge::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    const QRect frame = rect();
    painter.setPen(palette().color(QPalette::Dark));
    painter.setBrush(Qt::white);
    // A one-pixel outline reaches one pixel past the rectangle's size, hence the smaller width and
    // height.
    painter.drawRect(frame.adjusted(0, 0, -1, -1));

    const QRect inner = frame.adjusted(1, 1, -1, -1);
    const int barWidth = inner.width() * PercentDone() / 100;
    const QRect bar(inner.left(), inner.top(), barWidth, inner.height());
    painter.fillRect(bar, Qt::black);

    // The text is black on the white part and white on the bar.
    painter.setFont(font());
    painter.setClipRect(inner);
    painter.setPen(Qt::black);
    painter.drawText(inner, Qt::AlignCenter, Text());
    // The same text is drawn again in the same place, clipped to the bar, so a digit crossed by
    // the bar's edge changes colour right there.
    painter.setClipRect(bar);
    painter.setPen(Qt::white);
    painter.drawText(inner, Qt::AlignCenter, Text());
}
