// The batch's commits and ledger lines, on threads of their own: each file's
// output is flushed, renamed into place and its directory flushed, then its
// line is appended to the ledger (and flushed), in that order, while the
// batch's loop goes on handing out files. The disk takes several flushes at
// once in one journal commit, where one thread doing them in turn would hold
// every worker up.
//
// The loop's thread starts the workers by clone(), which copies only the
// calling thread: a committer stopped inside the allocator would leave its
// lock taken in the child. So the committers work only while holding
// start_lock() shared, and the loop takes it alone around a worker's start.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <shared_mutex>
#include <string>
#include <thread>
#include <vector>

#include "host/output_file.h"
#include "ledger.h"

namespace modhost::batch {

class Committer {
  public:
    struct Item {
        std::unique_ptr<PendingOutput> pending; // the output to commit; null: nothing to
        LedgerLine line;                        // its line; a failed commit changes it
    };

    Committer(LedgerWriter& ledger, unsigned threads);
    // Finishes what was handed over and joins the threads.
    ~Committer();
    Committer(const Committer&) = delete;
    Committer& operator=(const Committer&) = delete;

    void push(Item item);
    // Readable when items are done (for the loop's poll).
    int wake_fd() const { return wake_[0]; }
    // The lines written since the last call, and the first error of the ledger.
    std::vector<LedgerLine> take_done(std::string* ledger_error);
    // Items handed over and not yet done.
    std::size_t backlog();
    // Drops the items no thread has taken yet (their temporary files go, and
    // they get no line), as a stopped batch does.
    void drop_waiting();
    // Waits until every item handed over is done.
    void drain();
    std::shared_mutex& start_lock() { return start_lock_; }

  private:
    void work();

    LedgerWriter& ledger_;
    std::shared_mutex start_lock_;
    std::mutex mutex_;
    std::mutex ledger_mutex_;
    std::condition_variable more_, idle_;
    std::deque<Item> queue_;
    std::vector<LedgerLine> done_;
    std::string ledger_error_;
    std::size_t in_hand_ = 0;
    bool ending_ = false;
    int wake_[2] = {-1, -1};
    std::vector<std::thread> threads_;
};

} // namespace modhost::batch
