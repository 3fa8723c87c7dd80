// How the module's process gets the descriptors it writes the result into:
// not at its start, but from modhost's own process over a Unix socket
// (SCM_RIGHTS), once the activation and the shutdown hook have returned. So
// while the module's code runs, its process holds no descriptor of the
// output's temporary file or of the report page's, and a module that writes
// into every descriptor it finds reaches neither. The parent hands them out
// once: a second request is refused, and the parent knows whether the
// process ever took them, which a summary handed back without it cannot
// hide.
#pragma once

#include <string>

namespace modhost {

// The descriptors of one run: the output's and, where there is one, the
// report page's.
struct OutputDescriptors {
    int output = -1;
    int report = -1;
};

// modhost's side: the socket pair, and the answer to the child's request.
class OutputHandover {
  public:
    // `report` is -1 where the run writes no page.
    OutputHandover(int output, int report);
    ~OutputHandover();
    OutputHandover(const OutputHandover&) = delete;
    OutputHandover& operator=(const OutputHandover&) = delete;

    bool ok() const { return parent_ >= 0; }
    int parent_end() const { return parent_; }
    int child_end() const { return child_; }

    // Answers one request waiting on the parent's end without blocking: the
    // first gets the descriptors, every later one a refusal.
    void answer();
    // Whether the descriptors were handed out.
    bool handed_over() const { return handed_; }
    // Whether a request came after they were handed out (a process of the
    // module took them first).
    bool asked_again() const { return asked_again_; }

  private:
    int parent_ = -1;
    int child_ = -1;
    OutputDescriptors fds_;
    bool handed_ = false;
    bool asked_again_ = false;
};

// The child's side: asks over `socket` and waits for the answer. False with
// *error where the parent refused or the socket failed. The descriptors
// received are close-on-exec.
bool take_output_descriptors(int socket, OutputDescriptors* fds, std::string* error);

} // namespace modhost
