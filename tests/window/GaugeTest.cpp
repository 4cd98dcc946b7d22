// The bar gauge: clamping, the maximum pulling the progress down, and the truncated
// percentage for values far beyond 32 bits.
#include "Gauge.h"

#include <gtest/gtest.h>

#include <cstdint>

namespace {

// Each row drives a fresh gauge through setting a maximum and then a progress, and compares the
// progress read back and the text. The other tests change the maximum after the progress, and read
// pixels from a painted gauge.
struct GaugeCase {
    const char *what;
    std::int64_t max;
    std::int64_t progress;
    std::int64_t expectedProgress;
    const char *expectedText;
};

TEST(GaugeTest, ClampsAndShowsTheTruncatedPercentage) {
    // 999 of 1000 is 99.9% and must show 99%. Cut to 32 bits, 2^32 + 1000 would become 1000, and a
    // progress of 65536 would be clamped to 100% instead of showing 0%.
    const GaugeCase cases[] = {
        {"initial range", 100, 0, 0, "0%"},
        {"truncated, not rounded", 1000, 999, 999, "99%"},
        {"progress above the maximum", 100, 250, 100, "100%"},
        {"progress below the minimum", 100, -5, 0, "0%"},
        {"empty range", 0, 7, 0, "0%"},
        {"3e9 bytes, half sent", 3'000'000'000, 1'500'000'000, 1'500'000'000, "50%"},
        {"2^32 + 1000 bytes, first block", (std::int64_t(1) << 32) + 1000, 65536, 65536, "0%"},
        {"2^32 + 1000 bytes, all sent", (std::int64_t(1) << 32) + 1000,
         (std::int64_t(1) << 32) + 1000, (std::int64_t(1) << 32) + 1000, "100%"},
        {"near 2^63", INT64_MAX, INT64_MAX / 100 * 37 + 5, INT64_MAX / 100 * 37 + 5, "37%"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        TGauge gauge;
        // The maximum goes in first, since a large progress would otherwise be clamped to the
        // gauge's starting maximum.
        gauge.SetMaxValue(c.max);
        gauge.SetProgress(c.progress);
        EXPECT_EQ(gauge.Progress(), c.expectedProgress);
        EXPECT_EQ(gauge.Text().toStdString(), c.expectedText);
    }
}

TEST(GaugeTest, AMaximumBelowTheProgressLowersIt) {
    TGauge gauge;
    gauge.SetMaxValue(1000);
    gauge.SetProgress(800);
    // 800 no longer fits, so it drops to 500, and 500 of 500 reads 100%.
    gauge.SetMaxValue(500);
    EXPECT_EQ(gauge.Progress(), 500);
    EXPECT_EQ(gauge.Text().toStdString(), "100%");
    gauge.SetMaxValue(-3); // never below the minimum
    EXPECT_EQ(gauge.MaxValue(), 0);
    EXPECT_EQ(gauge.Progress(), 0);
}

TEST(GaugeTest, PaintsABlackBarOnWhite) {
    TGauge gauge;
    gauge.resize(102, 17);
    // Half the range fills about half of the 102 pixels, so x = 10 and x = 90 lie well on either
    // side of the bar's end.
    gauge.SetProgress(50);
    const QImage image = gauge.grab().toImage();
    // Left of the centred text: inside the bar black, beyond it white.
    EXPECT_EQ(image.pixelColor(10, 3), QColor(Qt::black));
    EXPECT_EQ(image.pixelColor(90, 3), QColor(Qt::white));
}

} // namespace
