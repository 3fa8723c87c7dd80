// The progress of `modhost run` on one line of standard error. The work is
// the module's process's (reading, the host commands, writing) but the line
// is drawn by modhost's own process: it outlives a module that crashes, hangs
// until its timeout or runs out of memory, and clears the line before saying
// so; and no code of the module's runs on the drawing thread or can stop it.
// The two processes share one page (ProgressBoard): the module's process
// writes where its work is, the drawing thread reads it a few times a second.
// What the page holds is read as untrusted: the module's code can write it.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <string>

#include "engine/progress.h"

namespace modhost {

struct ProgressBoard {
    static constexpr std::size_t phase_size = 40;
    std::atomic<std::uint32_t> version{0}; // odd while the phase's name changes
    std::atomic<char> phase[phase_size]{};
    std::atomic<std::uint32_t> unit{0}; // Progress::Unit
    std::atomic<std::uint64_t> done{0}, total{0};
    std::atomic<std::uint64_t> monitor_done{0}, monitor_total{0};
    std::atomic<std::uint32_t> cleared{0}; // lines printed over the progress line
};

// The board in memory shared with every process forked after it is made.
class SharedBoard {
  public:
    SharedBoard();
    ~SharedBoard();
    SharedBoard(const SharedBoard&) = delete;
    SharedBoard& operator=(const SharedBoard&) = delete;
    ProgressBoard* get() const { return board_; } // null when no memory could be had

  private:
    ProgressBoard* board_ = nullptr;
};

// Writes the work's progress on a board. `fd` is where the line shows, which
// text_follows clears for a message line.
class BoardProgress final : public Progress {
  public:
    BoardProgress(ProgressBoard& board, int fd) : board_(board), fd_(fd) {}
    void begin(std::string_view phase, std::uint64_t total, Unit unit) override;
    void set_total(std::uint64_t total, Unit unit) override;
    void add(std::uint64_t count) override;
    void monitor(std::uint64_t done, std::uint64_t total) override;
    void text_follows() override;

  private:
    ProgressBoard& board_;
    int fd_;
};

// The line for what the board says now, e.g.
// "MERGEPOINTS [#######         ]  45% 4.50 M of 10.0 M | module  60% (6 of 10)";
// empty before any phase began.
std::string progress_text(const ProgressBoard& board);

} // namespace modhost
