// TGauge: a horizontal bar gauge. It holds a minimum (0), a maximum and a progress value and
// shows the truncated whole percentage done as a black bar on white with "N%" centred on it.
// Values are 64-bit, so files of any size show their true percentage.
#pragma once

#include <QWidget>

#include <cstdint>

class TGauge : public QWidget {
public:
    explicit TGauge(QWidget* parent = nullptr);

    std::int64_t MinValue() const { return FMinValue; }
    std::int64_t MaxValue() const { return FMaxValue; }
    std::int64_t Progress() const { return FProgress; }
    // A maximum below the progress lowers the progress to it; one below the minimum is taken
    // as the minimum.
    void SetMaxValue(std::int64_t value);
    // Clamped into [MinValue, MaxValue].
    void SetProgress(std::int64_t value);
    // Truncated: (Progress - MinValue) * 100 / (MaxValue - MinValue), 0 for an empty range.
    int PercentDone() const;
    QString Text() const { return QString::number(PercentDone()) + QLatin1Char('%'); }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    std::int64_t FMinValue = 0;
    std::int64_t FMaxValue = 100;
    std::int64_t FProgress = 0;
};
