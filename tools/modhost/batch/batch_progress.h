// The batch's progress line on standard error: files done of the total, the
// failed ones, files and bytes per second and the time left, redrawn in place
// at most four times a second and cleared before anything else is printed.
#pragma once

#include <chrono>
#include <cstdint>
#include <string>

namespace modhost::batch {

struct ProgressFigures {
    std::uint64_t done = 0; // files with an outcome, failed ones included
    std::uint64_t total = 0;
    std::uint64_t failed = 0;
    std::uint64_t bytes_done = 0; // input bytes of the files done
    std::uint64_t bytes_total = 0;
};

// The line's text for the figures after `seconds` of work.
std::string progress_text(const ProgressFigures& figures, double seconds);

class ProgressLine {
  public:
    explicit ProgressLine(bool shown);
    // Redraws the line unless it was drawn less than a quarter second ago.
    void update(const ProgressFigures& figures);
    // Takes the line away, so that the next output starts on a clean line.
    void clear();

  private:
    bool shown_;
    bool drawn_ = false;
    std::chrono::steady_clock::time_point start_, last_{};
};

} // namespace modhost::batch
