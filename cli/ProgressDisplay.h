// The one-line progress display of a running transfer on standard error: percentage (when the
// size is known), bytes, rate and time left, redrawn in place at most a few times a second.
// Disabled (quiet, or standard error is no terminal) it draws nothing at all.
#pragma once

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <string>

class ProgressDisplay {
public:
    ProgressDisplay(std::FILE* out, bool enabled);

    // The transfer starts with `alreadyDone` bytes in place (a resumed receive).
    void Start(std::int64_t alreadyDone);
    // `done` counts the bytes in place so far, `total` the whole size (0: unknown).
    void Update(std::int64_t done, std::int64_t total);
    // Draws the last state, followed by `note` (what checked the file), and ends the line.
    void Finish(const std::string& note = std::string());
    // Erases the line so that other output can be written; the next Update draws it again.
    void Clear();

    // One line of the display; `seconds` the time since Start, `moved` the bytes moved since.
    static std::string FormatLine(std::int64_t done, std::int64_t total, std::int64_t moved,
                                  double seconds);
    static std::string FormatBytes(std::int64_t bytes);

private:
    void Draw(const std::string& note = std::string());

    std::FILE* out_;
    bool enabled_;
    bool drawn_ = false;
    std::int64_t startDone_ = 0;
    std::int64_t done_ = 0;
    std::int64_t total_ = 0;
    std::chrono::steady_clock::time_point start_{};
    std::chrono::steady_clock::time_point lastDraw_{};
};
