/*
 * Carries progress from the process doing the work to the one drawing it, through atomics in one
 * anonymous shared mapping, so neither side ever waits on a lock. The writer starts a phase, then
 * raises its count; progress_text() turns whatever the page holds at that moment into text. Only
 * the phase's name is guarded by the version counter; the numbers are loaded one by one.
 */
#include "run_progress.h"

#include <sys/ioctl.h>
#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <new>

#include "progress_line.h"

namespace modhost {

SharedBoard::SharedBoard()
{
    void* page = ::mmap(nullptr, sizeof(ProgressBoard), PROT_READ | PROT_WRITE,
                        MAP_SHARED | MAP_ANONYMOUS, -1, 0);
    // On failure board_ stays null, which get() passes on and the destructor checks.
    if (page != MAP_FAILED)
        board_ = new (page) ProgressBoard;
}

SharedBoard::~SharedBoard()
{
    if (board_) {
        board_->~ProgressBoard();
        ::munmap(board_, sizeof(ProgressBoard));
    }
}

void BoardProgress::begin(std::string_view phase, std::uint64_t total, Unit unit)
{
    // Makes the version odd until the second increment below, so a reader can tell that the name
    // is half written.
    board_.version.fetch_add(1);
    // Leaves room for a terminator: a name of 50 characters is cut to 39, and the rest of the
    // array is zeroed.
    std::size_t n = std::min(phase.size(), ProgressBoard::phase_size - 1);
    for (std::size_t i = 0; i < ProgressBoard::phase_size; ++i)
        board_.phase[i].store(i < n ? phase[i] : '\0', std::memory_order_relaxed);
    board_.done.store(0);
    board_.total.store(total);
    board_.unit.store(static_cast<std::uint32_t>(unit));
    board_.version.fetch_add(1);
}

void BoardProgress::set_total(std::uint64_t total, Unit unit)
{
    board_.total.store(total);
    board_.unit.store(static_cast<std::uint32_t>(unit));
}

void BoardProgress::add(std::uint64_t count) { board_.done.fetch_add(count); }

void BoardProgress::monitor(std::uint64_t done, std::uint64_t total)
{
    board_.monitor_done.store(done);
    board_.monitor_total.store(total);
}

void BoardProgress::text_follows()
{
    // The whole width, since the line's own is the drawing process's to know.
    winsize size{};
    // A width of 0 must not get through: columns - 1 would turn into a huge size. One column less
    // than the width keeps the cursor from wrapping.
    int columns = ::ioctl(fd_, TIOCGWINSZ, &size) == 0 && size.ws_col > 0 ? size.ws_col : 80;
    std::string blank = "\r" + std::string(static_cast<std::size_t>(columns - 1), ' ') + "\r";
    [[maybe_unused]] ssize_t n = ::write(fd_, blank.data(), blank.size());
    board_.cleared.fetch_add(1);
}

std::string progress_text(const ProgressBoard& board)
{
    std::string phase;
    // A name read while it changed is read again; one changing all the time
    // (the module writing the page) shows as it was read.
    for (int attempt = 0; attempt < 3; ++attempt) {
        std::uint32_t before = board.version.load();
        phase.clear();
        // Bounded by the array, so a page without a terminator still ends the name at 40
        // characters.
        for (const std::atomic<char>& c : board.phase) {
            char ch = c.load(std::memory_order_relaxed);
            if (ch == '\0')
                break;
            phase += ch;
        }
        // An even, unchanged version means no rename overlapped the copy.
        if (before % 2 == 0 && board.version.load() == before)
            break;
    }
    if (phase.empty())
        return {};
    const std::uint64_t done = board.done.load(), total = board.total.load();
    const bool bytes = board.unit.load() == static_cast<std::uint32_t>(Progress::Unit::Bytes);
    auto amount = [bytes](std::uint64_t n) { return bytes ? byte_amount(n) : element_amount(n); };
    std::string line = phase;
    if (total > 0)
        line += " " + progress_bar(done, total, 20) + " " + progress_percent(done, total) + " " +
                amount(std::min(done, total)) + " of " + amount(total);
    else if (done > 0)
        line += " " + amount(done);
    const std::uint64_t monitor_done = board.monitor_done.load();
    const std::uint64_t monitor_total = board.monitor_total.load();
    // The count is clamped to the total: 12 of 10 shows as "10 of 10".
    if (monitor_total > 0)
        line += " | module " + progress_percent(monitor_done, monitor_total) + " (" +
                std::to_string(std::min(monitor_done, monitor_total)) + " of " +
                std::to_string(monitor_total) + ")";
    return line;
}

} // namespace modhost
