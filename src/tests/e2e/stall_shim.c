/* A folder that stops answering, for the end-to-end tests: preloaded into the program, it holds every call
 * that looks up a path below $QUELLMIR_STALL_BELOW for as long as the file $QUELLMIR_STALL_WHILE exists, as a
 * network share that went away holds its callers. Other paths pass untouched. */
#define _GNU_SOURCE
#include <dirent.h>
#include <dlfcn.h>
#include <fcntl.h>
#include <stdarg.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

static int below(const char* path) {
    const char* root = getenv("QUELLMIR_STALL_BELOW");
    if (!root || !*root || !path) return 0;
    size_t n = strlen(root);
    return strncmp(path, root, n) == 0 && (path[n] == '\0' || path[n] == '/');
}

static void hold(const char* path) {
    const char* flag = getenv("QUELLMIR_STALL_WHILE");
    if (!flag || !below(path)) return;
    static int (*real_access)(const char*, int);
    if (!real_access) real_access = (int (*)(const char*, int))dlsym(RTLD_NEXT, "access");
    while (real_access(flag, F_OK) == 0) usleep(20000);
}

#define NEXT(name) ((__typeof__(&name))dlsym(RTLD_NEXT, #name))

int stat(const char* path, struct stat* st) {
    hold(path);
    return NEXT(stat)(path, st);
}

int stat64(const char* path, struct stat64* st) {
    hold(path);
    return NEXT(stat64)(path, st);
}

int lstat(const char* path, struct stat* st) {
    hold(path);
    return NEXT(lstat)(path, st);
}

int statx(int dirfd, const char* path, int flags, unsigned int mask, struct statx* st) {
    hold(path);
    return NEXT(statx)(dirfd, path, flags, mask, st);
}

DIR* opendir(const char* path) {
    hold(path);
    return NEXT(opendir)(path);
}

/* open and open64: the mode is read only when the flags say one was passed. */
#define HOLDING_OPEN(name)                                 \
    int name(const char* path, int flags, ...) {           \
        mode_t mode = 0;                                   \
        if (flags & (O_CREAT | O_TMPFILE)) {               \
            va_list ap;                                    \
            va_start(ap, flags);                           \
            mode = va_arg(ap, mode_t);                     \
            va_end(ap);                                    \
        }                                                  \
        hold(path);                                        \
        return NEXT(name)(path, flags, mode);              \
    }

HOLDING_OPEN(open)
HOLDING_OPEN(open64)
