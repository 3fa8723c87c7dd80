/*
 * Items pass from the loop's thread through a queue to a pool of threads, which commit each
 * output, append its line and hand the line back for the loop to collect. A pipe wakes the loop's
 * poll. One mutex guards the queue, the results and the count of unfinished items; a second one
 * keeps appends apart.
 */
#include "committer.h"

#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include "host/exit_codes.h"

namespace modhost::batch {

Committer::Committer(LedgerWriter& ledger, unsigned threads) : ledger_(ledger)
{
    if (::pipe2(wake_, O_CLOEXEC | O_NONBLOCK) != 0)
        wake_[0] = wake_[1] = -1;
    // The stop signals are the loop's: the threads never take them.
    sigset_t all, before;
    ::sigfillset(&all);
    ::pthread_sigmask(SIG_BLOCK, &all, &before);
    // New threads inherit the blocked mask. A count of 0 still starts one thread, or drain() would
    // wait forever on a pushed item.
    for (unsigned i = 0; i < (threads > 0 ? threads : 1); ++i)
        threads_.emplace_back([this] { work(); });
    ::pthread_sigmask(SIG_SETMASK, &before, nullptr);
}

Committer::~Committer()
{
    {
        std::lock_guard lock(mutex_);
        ending_ = true;
    }
    // A thread returns only on an empty queue, so what is still queued gets finished before the
    // joins.
    more_.notify_all();
    for (std::thread& t : threads_)
        t.join();
    for (int fd : wake_)
        if (fd >= 0)
            ::close(fd);
}

void Committer::push(Item item)
{
    {
        std::lock_guard lock(mutex_);
        queue_.push_back(std::move(item));
        ++in_hand_;
    }
    more_.notify_one();
}

std::vector<LedgerLine> Committer::take_done(std::string* ledger_error)
{
    // Emptied before done_ is taken: work() adds its line first and writes its byte after, so an
    // item finishing in between leaves the pipe readable.
    char drained[64];
    while (::read(wake_[0], drained, sizeof drained) > 0) {
    }
    std::lock_guard lock(mutex_);
    if (ledger_error->empty())
        *ledger_error = ledger_error_;
    return std::exchange(done_, {});
}

std::size_t Committer::backlog()
{
    std::lock_guard lock(mutex_);
    return in_hand_;
}

void Committer::drop_waiting()
{
    // Declared outside the lock, so the items are destroyed with mutex_ released.
    std::deque<Item> dropped;
    {
        std::lock_guard lock(mutex_);
        dropped.swap(queue_);
        in_hand_ -= dropped.size();
    }
    idle_.notify_all();
}

void Committer::drain()
{
    std::unique_lock lock(mutex_);
    idle_.wait(lock, [this] { return in_hand_ == 0; });
}

void Committer::work()
{
    for (;;) {
        {
            std::unique_lock lock(mutex_);
            more_.wait(lock, [this] { return ending_ || !queue_.empty(); });
            if (queue_.empty())
                return;
        }
        // Waited for without mutex_, so push() and backlog() aren't held up meanwhile. The queue
        // may be emptied during the wait, hence the second check.
        std::shared_lock working(start_lock_);
        Item item;
        {
            std::lock_guard lock(mutex_);
            if (queue_.empty())
                continue;
            item = std::move(queue_.front());
            queue_.pop_front();
        }
        LedgerLine& line = item.line;
        std::string error;
        if (item.pending && line.exit_code == EXIT_DONE && !item.pending->commit(&error)) {
            line.exit_code = EXIT_WRITE_FAILED;
            line.outcome = outcome_of(EXIT_WRITE_FAILED);
            line.message = "cannot write " + line.output + ": " + error;
            line.after.reset();
        }
        item.pending.reset(); // an uncommitted temporary file goes now
        // The line goes after the output is in place: a line that says "done"
        // always has its output, and a batch killed in between redoes the file.
        std::string ledger_error;
        bool appended = false;
        {
            // One line at a time: a short write is cut off by its offset.
            std::lock_guard one(ledger_mutex_);
            appended = ledger_.append(line_json(line), &ledger_error);
        }
        {
            std::lock_guard lock(mutex_);
            if (!appended && ledger_error_.empty())
                ledger_error_ = ledger_error;
            // Changed together with the count, so after drain() take_done() finds every line.
            done_.push_back(std::move(line));
            --in_hand_;
        }
        idle_.notify_all();
        const char byte = 1;
        // A full pipe fails the write harmlessly, being readable already.
        [[maybe_unused]] ssize_t n = ::write(wake_[1], &byte, 1);
    }
}

} // namespace modhost::batch
