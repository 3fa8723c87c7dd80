/*
 * Turns the sandbox's account of how a module's process ended into a sentence for the user and the
 * exit code of the run. The ends that speak for themselves fill *problem and return from the
 * switch; the other two leave it and share the closing answer about an unreadable summary.
 */
#include "child_end.h"

#include "exit_codes.h"

namespace modhost {

// How the module's process ended, as the run's result, when it did not hand
// back a summary.
int judge_end(const sandbox::Outcome& c, std::string* problem)
{
    switch (c.end) {
    case sandbox::End::Signalled:
        *problem = "the module crashed: its process was " + sandbox::describe(c);
        return EXIT_MODULE_CRASHED;
    case sandbox::End::Exited:
        *problem = "the module ended its process before its command returned (" +
                   sandbox::describe(c) + ")";
        return EXIT_MODULE_EXITED;
    // An exit with status 0 would pass for success if only the status were looked at, so it gets
    // the same failing code as an exit with another status.
    case sandbox::End::Lost:
        *problem = "the module ended its process before its command returned (the process "
                   "exited with status 0 and handed back no result)";
        return EXIT_MODULE_EXITED;
    case sandbox::End::TimedOut:
        *problem = "the module's command did not return: " + sandbox::describe(c) +
                   " (--timeout); its processes were killed";
        return EXIT_TIMED_OUT;
    case sandbox::End::OutOfMemory:
        *problem = "the module's process " + sandbox::describe(c) +
                   " (--memory-limit); its processes were killed";
        return EXIT_OUT_OF_MEMORY;
    case sandbox::End::NotStarted:
        *problem = "cannot start the module's process: " + c.error;
        return EXIT_RUN_FAILED;
    case sandbox::End::Stopped: // ended with the signal before it is judged
    case sandbox::End::Finished: break;
    }
    *problem = "the module's process handed back no readable summary";
    return EXIT_RUN_FAILED;
}

} // namespace modhost
