/*
 * Keeps the state of one transfer and paints it over itself on a single terminal line. Start sets
 * the base for the rate, Update stores the counts and redraws when enough time has passed, and
 * Finish or Clear gives the line up. The drawn_ flag tells whether an unfinished line is on the
 * screen; other output needs a Clear first.
 */
#include "ProgressDisplay.h"

#include <cmath>

namespace {
constexpr auto RedrawInterval = std::chrono::milliseconds(200);
// A rate taken over less time than this says little; the display shows none yet.
constexpr double MinRateSeconds = 0.2;
} // namespace

ProgressDisplay::ProgressDisplay(std::FILE* out, bool enabled) : out_(out), enabled_(enabled) {}

void ProgressDisplay::Start(std::int64_t alreadyDone) {
    startDone_ = done_ = alreadyDone;
    total_ = 0;
    start_ = std::chrono::steady_clock::now();
    lastDraw_ = {};
}

void ProgressDisplay::Update(std::int64_t done, std::int64_t total) {
    // Stored before the time check, so that Finish shows the final counts even when the last
    // redraw was left out.
    done_ = done;
    total_ = total;
    if (!enabled_)
        return;
    auto now = std::chrono::steady_clock::now();
    // After Clear the line is drawn again at once, without waiting for the interval.
    if (drawn_ && now - lastDraw_ < RedrawInterval)
        return;
    lastDraw_ = now;
    Draw();
}

void ProgressDisplay::Finish(const std::string& note) {
    // A transfer that moved nothing and drew nothing leaves no line behind.
    if (!enabled_ || (!drawn_ && done_ == startDone_))
        return;
    Draw(note);
    std::fputc('\n', out_);
    std::fflush(out_);
    // The line is now permanent; a later Clear must not erase what follows it.
    drawn_ = false;
}

void ProgressDisplay::Clear() {
    if (!enabled_ || !drawn_)
        return;
    std::fputs("\r\033[K", out_);
    std::fflush(out_);
    drawn_ = false;
}

void ProgressDisplay::Draw(const std::string& note) {
    double seconds =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - start_).count();
    std::string line = FormatLine(done_, total_, done_ - startDone_, seconds);
    if (!note.empty())
        line += "  " + note;
    std::fprintf(out_, "\r\033[K%s", line.c_str());
    std::fflush(out_);
    drawn_ = true;
}

std::string ProgressDisplay::FormatBytes(std::int64_t bytes) {
    static const char* const units[] = {"B", "KiB", "MiB", "GiB", "TiB"};
    double value = double(bytes);
    int unit = 0;
    // The limit keeps unit inside the five names, so 5000 TiB stays in TiB. 1536 bytes become "1.5
    // KiB".
    while (value >= 1024.0 && unit < 4) {
        value /= 1024.0;
        ++unit;
    }
    char text[32];
    if (unit == 0)
        std::snprintf(text, sizeof text, "%lld B", static_cast<long long>(bytes));
    else
        std::snprintf(text, sizeof text, "%.1f %s", value, units[unit]);
    return text;
}

std::string ProgressDisplay::FormatLine(std::int64_t done, std::int64_t total, std::int64_t moved,
                                        double seconds) {
    std::string line;
    char text[64];
    // A server may announce a size that the file has outgrown; never show more than 100 %.
    bool sizeKnown = total > 0;
    if (sizeKnown) {
        // Cut off, not rounded: 999 of 1000 shows 99 %. Working in double keeps the product with
        // 100 from overflowing.
        int percent = done >= total ? 100 : int(double(done) * 100.0 / double(total));
        std::snprintf(text, sizeof text, "%3d%%  ", percent);
        line += text;
    }
    line += FormatBytes(done);
    if (sizeKnown)
        line += " of " + FormatBytes(total);
    // A positive moved also keeps the division by rate below from dividing by zero. With 3 of 5
    // MiB in place, 1 MiB of it moved in 4 seconds, the rate is 256.0 KiB/s and 0:08 is left.
    if (seconds >= MinRateSeconds && moved > 0) {
        double rate = double(moved) / seconds;
        line += "  " + FormatBytes(std::int64_t(rate)) + "/s";
        if (sizeKnown && done < total) {
            long long left = std::llround(double(total - done) / rate);
            // Minutes are not split into hours: 3725 seconds show as 62:05.
            std::snprintf(text, sizeof text, "  %lld:%02lld left", left / 60, left % 60);
            line += text;
        }
    }
    return line;
}
