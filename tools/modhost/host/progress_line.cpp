/*
 * Keeps one line of text up to date on a descriptor from a thread of its own, and formats the
 * pieces such a line is made of. The thread waits out the delay, then in each round asks whether
 * the line was printed over, makes the text, cuts it to the terminal and draws it. shown_ and
 * last_ remember what is on the screen, so that a redraw can be skipped and leftovers blanked;
 * they are touched only under lock_, which the functions ending in _locked expect to be held
 * already.
 */
#include "progress_line.h"

#include <sys/ioctl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>

namespace modhost {

namespace {

void write_all(int fd, std::string_view bytes)
{
    while (!bytes.empty()) {
        ssize_t n = ::write(fd, bytes.data(), bytes.size());
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return; // a closed terminal: the run goes on without its line
        bytes.remove_prefix(static_cast<std::size_t>(n));
    }
}

int columns_of(int fd, int fallback)
{
    winsize size{};
    // A terminal may answer the call and still report zero columns, which counts as not knowing.
    if (::ioctl(fd, TIOCGWINSZ, &size) == 0 && size.ws_col > 0)
        return size.ws_col;
    return fallback;
}

// Columns `text` takes: one for each character not a UTF-8 continuation byte.
std::size_t columns_in(std::string_view text)
{
    return static_cast<std::size_t>(std::count_if(text.begin(), text.end(), [](char c) {
        return (static_cast<unsigned char>(c) & 0xC0) != 0x80;
    }));
}

std::string three_digits(double value, const char* const* units, int unit_count, double step)
{
    int unit = 0;
    while (value >= 999.5 && unit + 1 < unit_count) {
        value /= step;
        ++unit;
    }
    char text[32];
    if (unit == 0)
        std::snprintf(text, sizeof text, "%.0f%s", value, units[0]);
    else
        std::snprintf(text, sizeof text,
                      value < 9.995   ? "%.2f%s"
                      : value < 99.95 ? "%.1f%s"
                                      : "%.0f%s",
                      value, units[unit]);
    return text;
}

} // namespace

bool progress_line_wanted(int fd, bool asked, bool silenced)
{
    return !silenced && (asked || ::isatty(fd) == 1);
}

ProgressLine::ProgressLine(Text text, ProgressLineOptions options, PrintedOver printed_over)
    : text_(std::move(text)), options_(options), printed_over_(std::move(printed_over))
{
    // Started last, since loop() uses the other members from its first moment.
    thread_ = std::jthread([this](std::stop_token stop) { loop(stop); });
}

ProgressLine::~ProgressLine() { stop(); }

void ProgressLine::stop()
{
    // A second call finds the thread already joined and goes on to the clearing, which then has
    // nothing to do.
    if (thread_.joinable()) {
        thread_.request_stop();
        thread_.join();
    }
    const std::lock_guard guard(lock_);
    if (printed_over_ && printed_over_())
        shown_ = 0; // what was drawn is above the cursor now
    clear_locked();
}

void ProgressLine::clear()
{
    const std::lock_guard guard(lock_);
    clear_locked();
}

bool ProgressLine::ever_drawn() const
{
    const std::lock_guard guard(lock_);
    return ever_drawn_;
}

void ProgressLine::loop(std::stop_token stop)
{
    std::unique_lock guard(lock_);
    if (wake_.wait_for(guard, stop, options_.delay, [] { return false; }))
        return;
    // A wait ends at its time or at a stop request, and this test tells the two apart, so a run
    // stopped within the delay draws nothing.
    while (!stop.stop_requested()) {
        // The text is made outside the lock: the caller's function may take
        // locks of its own, and clear() must not wait for it.
        guard.unlock();
        const bool over = printed_over_ && printed_over_();
        std::string text = text_();
        guard.lock();
        if (over) {
            shown_ = 0;
            last_.clear();
        }
        // The stop may have come while the text was being made without the lock.
        if (stop.stop_requested())
            break;
        draw_locked(text);
        wake_.wait_for(guard, stop, options_.period, [] { return false; });
    }
}

void ProgressLine::draw_locked(const std::string& text)
{
    // One column is left free: a cursor in the last column wraps on some terminals.
    std::string line = fit_line(text, columns_of(options_.fd, options_.columns) - 1);
    if (line == last_ && shown_ > 0)
        return;
    std::size_t columns = columns_in(line);
    // Goes back to column one and overwrites in place: a 12-column line over a 20-column one gets
    // 8 spaces after it.
    std::string out = "\r" + line;
    if (columns < shown_)
        out.append(shown_ - columns, ' ');
    write_all(options_.fd, out);
    // Keeps the widest line since the last clearing, so that clear_locked blanks all of it.
    shown_ = std::max(columns, shown_);
    last_ = std::move(line);
    ever_drawn_ = true;
}

void ProgressLine::clear_locked()
{
    if (shown_ == 0)
        return;
    write_all(options_.fd, "\r" + std::string(shown_, ' ') + "\r");
    shown_ = 0;
    last_.clear();
}

std::string progress_bar(std::uint64_t done, std::uint64_t total, int width)
{
    const auto w = static_cast<std::uint64_t>(std::max(width, 0));
    // Rounds down, so the bar is full only when done reaches total: 42 of 100 at width 10 fills 4
    // columns.
    std::uint64_t filled = total == 0 ? 0 : std::min(done, total) * w / total;
    return "[" + std::string(filled, '#') + std::string(w - filled, ' ') + "]";
}

std::string progress_percent(std::uint64_t done, std::uint64_t total)
{
    std::uint64_t percent = total == 0 ? 0 : std::min(done, total) * 100 / total;
    char text[8];
    std::snprintf(text, sizeof text, "%3u%%", static_cast<unsigned>(percent));
    return text;
}

std::string byte_amount(std::uint64_t bytes)
{
    static const char* const units[] = {" B", " kB", " MB", " GB", " TB"};
    return three_digits(static_cast<double>(bytes), units, 5, 1000);
}

std::string element_amount(std::uint64_t count)
{
    static const char* const units[] = {"", " k", " M", " G"};
    return three_digits(static_cast<double>(count), units, 4, 1000);
}

std::string fit_line(std::string_view text, int columns)
{
    std::string line;
    int used = 0;
    for (std::size_t i = 0; i < text.size();) {
        const auto c = static_cast<unsigned char>(text[i]);
        // The lead byte gives the length of the sequence; a stray continuation byte counts as one
        // byte and is turned into '?' below.
        std::size_t length = c < 0x80 ? 1 : c >= 0xF0 ? 4 : c >= 0xE0 ? 3 : c >= 0xC0 ? 2 : 1;
        if (used >= columns)
            break;
        // A sequence cut off by the end of the text, or one without its continuation bytes, is not
        // whole: its first byte becomes '?' and the scan goes on at the next byte.
        bool whole = c < 0x80 || (c >= 0xC0 && i + length <= text.size());
        for (std::size_t k = 1; whole && k < length; ++k)
            whole = (static_cast<unsigned char>(text[i + k]) & 0xC0) == 0x80;
        if (c < 0x20 || c == 0x7F || !whole) {
            line += '?';
            length = 1;
        } else {
            line.append(text.substr(i, length));
        }
        ++used;
        i += length;
    }
    return line;
}

} // namespace modhost
