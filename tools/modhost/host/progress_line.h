// One line of progress on standard error (or any descriptor), the way a
// terminal program shows a long run: drawn by a thread of its own a few times
// a second from a text the caller makes, cut to the terminal's width so that
// it never wraps, and cleared when it stops, so that what is printed after it
// starts on a clean line. Nothing shows for a run shorter than the delay.
//
// The drawing alone lives here; what the line says is the caller's (a
// function the drawing thread calls, which must be safe to call from it).
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>

namespace modhost {

struct ProgressLineOptions {
    int fd = 2;
    // Nothing is drawn before this much time has passed.
    std::chrono::milliseconds delay{1000};
    // Between two redraws.
    std::chrono::milliseconds period{200};
    // Columns when fd is not a terminal or does not tell its width.
    int columns = 80;
};

// Whether a progress line goes to fd: when asked, or by default when fd is a
// terminal; never when silenced.
bool progress_line_wanted(int fd, bool asked, bool silenced);

class ProgressLine {
  public:
    using Text = std::function<std::string()>;
    // Whether another writer (another process) printed over the line since
    // the last ask, which cleared it: then the line is drawn anew where the
    // cursor is, and no stale width is cleared.
    using PrintedOver = std::function<bool()>;

    // `printed_over`, when set, is asked before each redraw and at the stop.
    ProgressLine(Text text, ProgressLineOptions options = {}, PrintedOver printed_over = {});
    ~ProgressLine(); // stop()
    ProgressLine(const ProgressLine&) = delete;
    ProgressLine& operator=(const ProgressLine&) = delete;

    // Ends the drawing thread and clears the line if it was drawn. Idempotent.
    void stop();

    // Clears the line now (it comes back at the next redraw), so that the
    // caller may print a line of its own on the same descriptor. Returns at
    // once when the line is not drawn.
    void clear();

    // Whether anything was drawn since the start.
    bool ever_drawn() const;

  private:
    void loop(std::stop_token stop);
    void draw_locked(const std::string& text);
    void clear_locked();

    Text text_;
    ProgressLineOptions options_;
    PrintedOver printed_over_;
    mutable std::mutex lock_;
    std::condition_variable_any wake_;
    std::size_t shown_ = 0; // columns of the line now on the screen
    std::string last_;
    bool ever_drawn_ = false;
    std::jthread thread_;
};

// Pieces of a line's text.
// "[#####     ]" for done of total, `width` columns between the brackets.
std::string progress_bar(std::uint64_t done, std::uint64_t total, int width);
// " 42%" for done of total (0 with no total, 100 at most).
std::string progress_percent(std::uint64_t done, std::uint64_t total);
// "512 B", "3.4 MB", "1.2 GB": decimal units, three digits shown.
std::string byte_amount(std::uint64_t bytes);
// "950", "12.3 k", "4.56 M": an element count the same way.
std::string element_amount(std::uint64_t count);

// `text` cut to at most `columns` columns, a UTF-8 sequence kept whole;
// control characters become '?', so the line cannot move the cursor.
std::string fit_line(std::string_view text, int columns);

} // namespace modhost
