/*
 * Formats the batch's figures as one line of text and keeps that line redrawn on standard error.
 * The formatting depends only on its arguments, while ProgressLine adds the clock, the limit on
 * redraws and the terminal codes. Rates are averages since the ProgressLine was built, not recent
 * speeds.
 */
#include "batch_progress.h"

#include <unistd.h>

#include <cstdio>

namespace modhost::batch {

namespace {

// Steps are of 1000, so 1500000 gives "1.5 MB/s". The bound on `unit` keeps the index inside the
// table; larger rates stay in GB.
std::string bytes_rate(double bytes_per_second)
{
    const char* units[] = {"B", "KB", "MB", "GB"};
    int unit = 0;
    while (bytes_per_second >= 1000 && unit < 3) {
        bytes_per_second /= 1000;
        ++unit;
    }
    char text[32];
    std::snprintf(text, sizeof text, "%.1f %s/s", bytes_per_second, units[unit]);
    return text;
}

// Rounds to whole seconds first, so 59.6 gives "1m00s"; 3725 gives "1h02m".
std::string duration(double seconds)
{
    const long s = static_cast<long>(seconds + 0.5);
    char text[32];
    if (s >= 3600)
        std::snprintf(text, sizeof text, "%ldh%02ldm", s / 3600, s / 60 % 60);
    else
        std::snprintf(text, sizeof text, "%ldm%02lds", s / 60, s % 60);
    return text;
}

} // namespace

// With 30 of 90 MB done in 10 seconds, the 60 MB left at 3 MB/s give "0m20s left". bytes_done must
// not exceed bytes_total, or the unsigned difference wraps.
std::string progress_text(const ProgressFigures& f, double seconds)
{
    const double files_per_second = seconds > 0 ? static_cast<double>(f.done) / seconds : 0;
    const double bytes_per_second = seconds > 0 ? static_cast<double>(f.bytes_done) / seconds : 0;
    char text[160];
    std::snprintf(text, sizeof text, "%llu of %llu files, %llu failed, %.1f files/s, ",
                  static_cast<unsigned long long>(f.done), static_cast<unsigned long long>(f.total),
                  static_cast<unsigned long long>(f.failed), files_per_second);
    std::string line = text + bytes_rate(bytes_per_second);
    // The time left by the bytes still to do, which a few large files dominate.
    if (f.bytes_done > 0 && bytes_per_second > 0 && f.done < f.total)
        line += ", " +
                duration(static_cast<double>(f.bytes_total - f.bytes_done) / bytes_per_second) +
                " left";
    return line;
}

ProgressLine::ProgressLine(bool shown) : shown_(shown), start_(std::chrono::steady_clock::now()) {}

void ProgressLine::update(const ProgressFigures& figures)
{
    if (!shown_)
        return;
    const auto now = std::chrono::steady_clock::now();
    // Without a line on screen the time is not checked, so the first update, or one after clear(),
    // draws at once.
    if (drawn_ && now - last_ < std::chrono::milliseconds(250))
        return;
    last_ = now;
    drawn_ = true;
    const std::string line =
        "\r\033[K" + progress_text(figures, std::chrono::duration<double>(now - start_).count());
    [[maybe_unused]] ssize_t n = ::write(STDERR_FILENO, line.data(), line.size());
}

void ProgressLine::clear()
{
    // Where nothing was drawn, no escape codes reach a redirected standard error.
    if (!shown_ || !drawn_)
        return;
    drawn_ = false;
    [[maybe_unused]] ssize_t n = ::write(STDERR_FILENO, "\r\033[K", 4);
}

} // namespace modhost::batch
