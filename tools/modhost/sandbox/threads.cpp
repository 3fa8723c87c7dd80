/*
 * Counts this process's threads by walking /proc/self/task and asking each thread's stat file for
 * its state letter. Threads may start or end during the walk, so the count is a snapshot, and 0
 * means that the directory could not be opened.
 */
#include "threads.h"

#include <dirent.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace modhost::sandbox {

namespace {

// The state letter of /proc/self/task/TID/stat, read after the command name's
// last ')' (a name may hold one).
char thread_state(const char* tid)
{
    char path[64];
    std::snprintf(path, sizeof path, "/proc/self/task/%s/stat", tid);
    FILE* file = std::fopen(path, "re");
    if (!file)
        return 'X'; // gone meanwhile
    char line[512];
    std::size_t got = std::fread(line, 1, sizeof line - 1, file);
    std::fclose(file);
    line[got] = '\0';
    const char* close = std::strrchr(line, ')');
    char state = 'X';
    // From "7 (a) b) S 1" this parses " S 1"; the blank in the format skips the space before S.
    if (close)
        std::sscanf(close + 1, " %c", &state);
    return state;
}

} // namespace

std::size_t running_threads()
{
    DIR* dir = opendir("/proc/self/task");
    if (!dir)
        return 0;
    std::size_t n = 0;
    while (dirent* entry = readdir(dir)) {
        char* end = nullptr;
        long tid = std::strtol(entry->d_name, &end, 10);
        // "." and ".." convert to 0 and drop out here.
        if (tid <= 0 || *end != '\0')
            continue;
        char state = thread_state(entry->d_name);
        n += state != 'Z' && state != 'X' && state != 'x';
    }
    closedir(dir);
    return n;
}

} // namespace modhost::sandbox
