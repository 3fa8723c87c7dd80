#include "process_tree.h"

#include <dirent.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <set>

namespace modhost::sandbox {

namespace {

// The parent of every process on the machine, read from /proc/PID/stat. The
// command name in that line may hold spaces and parentheses, so the fields are
// read after its last ')'.
struct Entry {
    pid_t pid;
    bool zombie;
};

std::multimap<pid_t, Entry> children_by_parent()
{
    std::multimap<pid_t, Entry> out;
    DIR* proc = opendir("/proc");
    if (!proc)
        return out;
    while (dirent* entry = readdir(proc)) {
        char* end = nullptr;
        long pid = std::strtol(entry->d_name, &end, 10);
        if (pid <= 0 || *end != '\0')
            continue;
        char path[64];
        std::snprintf(path, sizeof path, "/proc/%ld/stat", pid);
        FILE* file = std::fopen(path, "re");
        if (!file)
            continue; // gone meanwhile
        char line[1024];
        std::size_t got = std::fread(line, 1, sizeof line - 1, file);
        std::fclose(file);
        line[got] = '\0';
        const char* close = std::strrchr(line, ')');
        char state = 0;
        long parent = 0;
        if (close && std::sscanf(close + 1, " %c %ld", &state, &parent) == 2)
            out.emplace(static_cast<pid_t>(parent), Entry{static_cast<pid_t>(pid), state == 'Z'});
    }
    closedir(proc);
    return out;
}

std::vector<Entry> tree_below(pid_t root)
{
    std::multimap<pid_t, Entry> tree = children_by_parent();
    std::vector<Entry> out;
    std::vector<pid_t> todo{root};
    std::set<pid_t> seen{root};
    while (!todo.empty()) {
        pid_t parent = todo.back();
        todo.pop_back();
        auto [first, last] = tree.equal_range(parent);
        for (auto it = first; it != last; ++it)
            if (seen.insert(it->second.pid).second) {
                out.push_back(it->second);
                todo.push_back(it->second.pid);
            }
    }
    return out;
}

} // namespace

std::vector<pid_t> descendants(pid_t root)
{
    std::vector<pid_t> out;
    for (const Entry& e : tree_below(root))
        if (!e.zombie)
            out.push_back(e.pid);
    return out;
}

int kill_descendants(pid_t root)
{
    std::set<pid_t> killed;
    // A bounded number of rounds: under a process-count limit a fork bomb runs
    // out of room long before, and each round kills all it finds.
    for (int round = 0; round < 1000; ++round) {
        std::vector<Entry> found = tree_below(root);
        if (found.empty())
            break;
        bool fresh = false;
        bool live = false;
        for (const Entry& e : found)
            if (!e.zombie) {
                kill(e.pid, SIGKILL);
                fresh = killed.insert(e.pid).second || fresh;
                live = true;
            }
        // Reap those that are the caller's children; a zombie stays listed
        // until its parent reaps it, or, once that parent is gone, the
        // subreaper it was handed to (the caller).
        for (const Entry& e : found)
            waitpid(e.pid, nullptr, WNOHANG);
        // Only zombies left: those of a parent that is gone come to the caller
        // (a subreaper) and were reaped just now, the others are their
        // parents' business.
        if (!live)
            break;
        if (!fresh)
            usleep(1000);
    }
    return static_cast<int>(killed.size());
}

} // namespace modhost::sandbox
