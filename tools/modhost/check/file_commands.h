// The host's file commands, LOAD and SAVE, carried out for a check as
// `modhost run` carries them out: in the validation's scratch folder alone (a
// relative name is taken there), a name outside it refused with status 3.
// A module that names a file outside the folder (an absolute path, "../x",
// /dev/zero, its own input) or a file there that is no regular file (a FIFO,
// a device, a folder) breaks a real host's files: the check names the first
// such name. A name inside that simply fails (no such file, a format the host
// does not know) is a failed command, which the module must expect.
#pragma once

#include <string>

#include <host_double.h>

namespace modhost::check {

class FileCommands {
  public:
    explicit FileCommands(std::string scratch_dir) : scratch_dir_(std::move(scratch_dir)) {}

    // The double's file-command action, for as long as this lives.
    testkit::HostDouble::FileCommandFn action();

    // The first name that broke the rule, in words; empty when none did.
    const std::string& problem() const { return problem_; }
    // What was carried out: "SAVE kept.obj (0), LOAD kept.obj (0)", or "none".
    std::string done() const { return done_.empty() ? "no file command" : done_; }

  private:
    int carry_out(const std::string& command, const std::string& file);

    std::string scratch_dir_;
    std::string problem_;
    std::string done_;
};

} // namespace modhost::check
