// The exit codes of every modhost command (run, check, convert, batch), one list
// with the few words each means; the program's help gives them from here and
// docs/modhost-run.md explains each (a test holds the two together). A run
// that modhost itself was interrupted in (SIGINT, SIGTERM, SIGHUP, SIGQUIT)
// ends with that signal instead, 128 + N for the shell.
#pragma once

#include <string>

namespace modhost {

enum ExitCode : int {
    EXIT_DONE = 0,
    EXIT_RUN_FAILED = 1,     // the activation returned non-zero or broke the host contract; for
                             // check, a check did not pass
    EXIT_USAGE = 2,          // a bad command line (including OUT equal to IN without --in-place)
    EXIT_BAD_INPUT = 3,      // the input mesh is missing or cannot be read
    EXIT_BAD_MODULE = 4,     // the module cannot be read, loaded, checked, found or started
    EXIT_MODULE_CRASHED = 5, // a signal ended the module's process
    EXIT_MODULE_EXITED = 6,  // the module ended its process itself (exit, _exit, ...)
    EXIT_TIMED_OUT = 7,      // the module's command did not return within --timeout
    EXIT_WRITE_FAILED = 8,   // the output could not be written
    EXIT_OUT_OF_MEMORY = 9,  // the module's process ran past --memory-limit
    EXIT_SOME_FAILED = 10,   // batch: some files failed (its ledger says which and why)
};

struct ExitCodeMeaning {
    ExitCode code;
    const char* words;
};

inline constexpr ExitCodeMeaning exit_codes[] = {
    {EXIT_DONE, "done"},
    {EXIT_RUN_FAILED, "run failed"},
    {EXIT_USAGE, "bad command line"},
    {EXIT_BAD_INPUT, "bad input mesh"},
    {EXIT_BAD_MODULE, "bad module"},
    {EXIT_MODULE_CRASHED, "the module crashed"},
    {EXIT_MODULE_EXITED, "the module ended its process"},
    {EXIT_TIMED_OUT, "timed out"},
    {EXIT_WRITE_FAILED, "the output could not be written"},
    {EXIT_OUT_OF_MEMORY, "the module ran out of memory"},
    {EXIT_SOME_FAILED, "some files failed"},
};

// "Exit codes: 0 done, 1 run failed, ...; 128 + N: stopped by signal N."
inline std::string exit_codes_text()
{
    std::string text = "Exit codes: ";
    const char* sep = "";
    for (const ExitCodeMeaning& e : exit_codes) {
        text += sep + std::to_string(e.code) + " " + e.words;
        sep = ", ";
    }
    return text + "; 128 + N: stopped by signal N.";
}

} // namespace modhost
