#include "isolation.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <exception>
#include <iostream>
#include <thread>

namespace modhost::check {

namespace {

constexpr std::size_t output_kept = 8192;
constexpr std::size_t message_kept = 1 << 16;

void write_all(int fd, const std::string& text)
{
    const char* at = text.data();
    std::size_t left = text.size();
    while (left > 0) {
        ssize_t n = write(fd, at, left);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return;
        at += n;
        left -= static_cast<std::size_t>(n);
    }
}

enum class Read { Got, Nothing, End };

// One read of what is there, keeping at most `limit` bytes in all.
Read drain(int fd, std::string* into, std::size_t limit)
{
    char buffer[4096];
    ssize_t n = read(fd, buffer, sizeof buffer);
    if (n < 0 && (errno == EINTR || errno == EAGAIN))
        return Read::Nothing;
    if (n <= 0)
        return Read::End;
    std::size_t room = limit > into->size() ? limit - into->size() : 0;
    into->append(buffer, static_cast<std::size_t>(n) < room ? static_cast<std::size_t>(n) : room);
    return Read::Got;
}

// The lines of the child's output worth showing: a sanitizer's summary line
// when there is one, else the first lines.
std::string excerpt(const std::string& output)
{
    if (output.empty())
        return {};
    for (const char* marker :
         {"ERROR: AddressSanitizer", "runtime error:", "ERROR: LeakSanitizer"}) {
        auto at = output.find(marker);
        if (at != std::string::npos) {
            auto begin = output.rfind('\n', at);
            begin = begin == std::string::npos ? 0 : begin + 1;
            auto end = output.find('\n', at);
            return output.substr(begin, end == std::string::npos ? std::string::npos : end - begin);
        }
    }
    std::string lines;
    std::size_t begin = 0;
    for (int i = 0; i < 3 && begin < output.size(); ++i) {
        auto end = output.find('\n', begin);
        if (end == std::string::npos)
            end = output.size();
        if (!lines.empty())
            lines += " | ";
        lines += output.substr(begin, end - begin);
        begin = end + 1;
    }
    return lines.size() > 300 ? lines.substr(0, 300) + "..." : lines;
}

[[noreturn]] void run_child(int result_fd, int output_fd, const std::function<Verdict()>& body)
{
    dup2(output_fd, STDOUT_FILENO);
    dup2(output_fd, STDERR_FILENO);
    close(output_fd);
    Verdict verdict;
    try {
        verdict = body();
    } catch (const std::exception& e) {
        verdict = {false, std::string("the check stopped: ") + e.what(), {}};
    }
    // The verdict, its reason and the payload, split by a NUL.
    std::string message = (verdict.passed ? "P" : "F") + verdict.reason;
    message.push_back('\0');
    message += verdict.payload;
    write_all(result_fd, message);
    close(result_fd);
    // No exit handlers: the module's state is not the validator's to tear down.
    _exit(0);
}

} // namespace

CheckResult run_isolated(const std::string& name, double timeout_seconds,
                         const std::function<Verdict()>& body, std::string* payload)
{
    CheckResult out{name, Result::Crashed, {}};
    int result_pipe[2];
    int output_pipe[2];
    if (pipe2(result_pipe, O_CLOEXEC) != 0)
        return {name, Result::Failed, std::string("cannot make a pipe: ") + std::strerror(errno)};
    if (pipe2(output_pipe, O_CLOEXEC) != 0) {
        close(result_pipe[0]);
        close(result_pipe[1]);
        return {name, Result::Failed, std::string("cannot make a pipe: ") + std::strerror(errno)};
    }
    std::cout.flush();
    std::cerr.flush();
    std::fflush(nullptr);

    pid_t pid = fork();
    if (pid < 0) {
        for (int fd : {result_pipe[0], result_pipe[1], output_pipe[0], output_pipe[1]})
            close(fd);
        return {name, Result::Failed, std::string("cannot fork: ") + std::strerror(errno)};
    }
    if (pid == 0) {
        close(result_pipe[0]);
        close(output_pipe[0]);
        run_child(result_pipe[1], output_pipe[1], body);
    }
    close(result_pipe[1]);
    close(output_pipe[1]);

    using clock = std::chrono::steady_clock;
    auto deadline = clock::now() + std::chrono::duration_cast<clock::duration>(
                                       std::chrono::duration<double>(timeout_seconds));
    std::string message;
    std::string output;
    bool result_open = true;
    bool output_open = true;
    bool reaped = false;
    bool timed_out = false;
    int status = 0;
    while (!reaped) {
        auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - clock::now());
        if (left.count() <= 0) {
            kill(pid, SIGKILL);
            timed_out = true;
            waitpid(pid, &status, 0);
            reaped = true;
            break;
        }
        int wait_ms = static_cast<int>(left.count() < 50 ? left.count() : 50);
        pollfd fds[2];
        nfds_t count = 0;
        if (result_open)
            fds[count++] = {result_pipe[0], POLLIN, 0};
        if (output_open)
            fds[count++] = {output_pipe[0], POLLIN, 0};
        if (count > 0) {
            poll(fds, count, wait_ms);
            for (nfds_t i = 0; i < count; ++i) {
                if (!(fds[i].revents & (POLLIN | POLLHUP | POLLERR)))
                    continue;
                if (fds[i].fd == result_pipe[0])
                    result_open = drain(result_pipe[0], &message, message_kept) != Read::End;
                else
                    output_open = drain(output_pipe[0], &output, output_kept) != Read::End;
            }
        } else {
            std::this_thread::sleep_for(std::chrono::milliseconds(wait_ms));
        }
        pid_t done = waitpid(pid, &status, WNOHANG);
        if (done == pid)
            reaped = true;
    }
    // Whatever the child wrote before it ended; a grandchild holding the pipes
    // open must not stall the validator, so only what is already there is read.
    for (int fd : {result_pipe[0], output_pipe[0]})
        fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) | O_NONBLOCK);
    while (result_open && drain(result_pipe[0], &message, message_kept) == Read::Got) {
    }
    while (output_open && drain(output_pipe[0], &output, output_kept) == Read::Got) {
    }
    close(result_pipe[0]);
    close(output_pipe[0]);

    std::string seen = excerpt(output);
    auto with_output = [&](std::string reason) {
        return seen.empty() ? reason : reason + "; output: " + seen;
    };
    if (timed_out) {
        char buffer[64];
        std::snprintf(buffer, sizeof buffer, "still running after %g s", timeout_seconds);
        return {name, Result::TimedOut, with_output(buffer)};
    }
    if (WIFSIGNALED(status)) {
        int sig = WTERMSIG(status);
        const char* abbrev = sigabbrev_np(sig);
        return {name, Result::Crashed,
                with_output("killed by signal " + std::to_string(sig) + " (SIG" +
                            (abbrev ? abbrev : "?") + ": " + strsignal(sig) + ")")};
    }
    if (WIFEXITED(status) && WEXITSTATUS(status) != 0)
        return {
            name, Result::Crashed,
            with_output("the process exited with status " + std::to_string(WEXITSTATUS(status)))};
    if (message.empty())
        return {name, Result::Crashed,
                with_output("the process exited with status 0 before the check finished")};
    auto split = message.find('\0');
    out.result = message[0] == 'P' ? Result::Passed : Result::Failed;
    out.reason = message.substr(1, split == std::string::npos ? std::string::npos : split - 1);
    if (payload && split != std::string::npos)
        *payload = message.substr(split + 1);
    if (out.result != Result::Passed)
        out.reason = with_output(out.reason);
    return out;
}

} // namespace modhost::check
