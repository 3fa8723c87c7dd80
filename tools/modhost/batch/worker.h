// A batch's worker: one contained child (sandbox/contained_run.h, as `modhost
// run` contains its module's process) that loads the module once, starts it
// once and activates its command once per file, as the modeler does while the
// module stays loaded; the library's state lives from that load to the
// worker's end.
//
// For each file the batch sends a job (the file's part of the run's plan);
// the worker reads the input and activates, and only once the activation was
// judged right asks for the output: the batch makes its temporary file beside
// the output and hands over the descriptor (SCM_RIGHTS), which the worker
// writes and closes before it hands back the summary. No code of the module
// runs while an output is open in the worker, and the batch alone checks and
// commits it. The worker may read any file its user may and write in its own
// scratch folder alone (Landlock), and holds no descriptor of the batch's but
// its socket.
#pragma once

#include <memory>
#include <string>

#include "host/run.h"
#include "sandbox/contained_run.h"
#include "sandbox/scratch_folder.h"
#include "worker_channel.h"

namespace modhost::batch {

// One file's part of the plan, as the batch sends it.
struct FileJob {
    std::string input;  // as planned, read by the worker
    std::string output; // as planned, for the worker's messages (it writes the descriptor)
    MeshFormat format{};
    std::string report; // the report page, as planned; empty for none
};
std::string encode_job(const FileJob& job);
bool decode_job(const std::string& bytes, FileJob* job);

// The batch's side of a worker.
class Worker {
  public:
    // Starts a worker for `base` (the module, command, mode, answers, threads
    // and limits of every file; the per-file names come with each job) with a
    // scratch folder of its own. The worker's time limit is the batch's to
    // keep per file; `memory_limit` holds the worker as a whole (0: none).
    explicit Worker(const RunPlan& base);
    ~Worker();
    Worker(const Worker&) = delete;
    Worker& operator=(const Worker&) = delete;

    // False, with why, where the child could not be made.
    bool started(std::string* why) const;
    int socket() const { return socket_; }
    sandbox::ContainedChild& child() { return *child_; }
    FrameReader& reader() { return reader_; }
    // Ends the worker: closes its socket, so that it unloads the module and
    // returns, and waits for it (killing it past `grace_seconds`).
    void finish(double grace_seconds);

  private:
    sandbox::ScratchFolder scratch_;
    int socket_ = -1;
    std::unique_ptr<sandbox::ContainedChild> child_;
    FrameReader reader_;
};

// In the worker: loads the module, says Ready (or Refused), then serves jobs
// until the batch closes the socket.
void serve_jobs(const RunPlan& base, int socket);

} // namespace modhost::batch
