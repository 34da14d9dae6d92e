// Preloaded into Haulquill by a fault test: the first kernel copy moves only a little, then
// the process gets SIGTERM, as a user's stop would arrive in the middle of a long copy.
#define _GNU_SOURCE
#include <dlfcn.h>
#include <signal.h>
#include <sys/types.h>
#include <unistd.h>

ssize_t copy_file_range(int in, off_t* inOffset, int out, off_t* outOffset, size_t length,
                        unsigned flags) {
    typedef ssize_t (*CopyFileRange)(int, off_t*, int, off_t*, size_t, unsigned);
    static int stopped = 0;
    CopyFileRange real = (CopyFileRange)dlsym(RTLD_NEXT, "copy_file_range");
    const ssize_t copied = real(in, inOffset, out, outOffset, length < 1200 ? length : 1200, flags);
    if (!stopped) {
        stopped = 1;
        kill(getpid(), SIGTERM);
    }
    return copied;
}
