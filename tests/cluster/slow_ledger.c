/* Preloaded into modhost batch by the cluster test: a slow disk under the
 * ledger. Each fsync or fdatasync of a file whose name ends in ".jsonl" takes
 * SLOW_LEDGER_MS milliseconds more, so that a shard of small files takes long
 * enough for the test to cancel it part-way; every other call is as it was. */
#define _GNU_SOURCE
#include <dlfcn.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <time.h>
#include <unistd.h>

static void pause_for_ledger(int fd)
{
    char link[64];
    char target[4096];
    const char* ms = getenv("SLOW_LEDGER_MS");
    ssize_t n = 0;
    struct timespec delay;
    long wait = 0;
    if (ms == NULL)
        return;
    snprintf(link, sizeof link, "/proc/self/fd/%d", fd);
    n = readlink(link, target, sizeof target - 1);
    if (n < 6)
        return;
    target[n] = '\0';
    if (strcmp(target + n - 6, ".jsonl") != 0)
        return;
    wait = strtol(ms, NULL, 10);
    delay.tv_sec = wait / 1000;
    delay.tv_nsec = (wait % 1000) * 1000000L;
    nanosleep(&delay, NULL);
}

int fsync(int fd)
{
    int (*real)(int) = (int (*)(int))dlsym(RTLD_NEXT, "fsync");
    pause_for_ledger(fd);
    return real(fd);
}

int fdatasync(int fd)
{
    int (*real)(int) = (int (*)(int))dlsym(RTLD_NEXT, "fdatasync");
    pause_for_ledger(fd);
    return real(fd);
}
