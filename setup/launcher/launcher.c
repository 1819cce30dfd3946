/* `ZentarukoSetup` as shipped: checks that the file arrived whole, then runs
 * the setup program it carries from memory. A setup file cut short or
 * damaged ends here with one "setup:" line and exit code 1, before anything
 * of it runs and before anything is written. */
#define _GNU_SOURCE
#include <errno.h>
#include <fcntl.h>
#include <limits.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include "setup/launcher/packed.h"

/* Where the setup program finds the file it was started from, to start it
 * again as the desktop user. */
#define ZK_SETUP_FILE_VARIABLE "ZENTARUKO_SETUP_FILE"

static int fail(const char* file, const char* what) {
    fprintf(stderr, "setup: %s cannot be used: %s; download ZentarukoSetup again\n", file, what);
    return 1;
}

static int write_all(int fd, const uint8_t* p, uint64_t n) {
    while (n > 0) {
        const ssize_t w = write(fd, p, n > (1u << 30) ? (1u << 30) : (size_t)n);
        if (w < 0 && errno == EINTR) continue;
        if (w <= 0) return -1;
        p += w;
        n -= (uint64_t)w;
    }
    return 0;
}

int main(int argc, char** argv) {
    (void)argc;
    char file[PATH_MAX];
    const ssize_t len = readlink("/proc/self/exe", file, sizeof file - 1);
    if (len <= 0) return fail("ZentarukoSetup", strerror(errno));
    file[len] = '\0';
    const int fd = open("/proc/self/exe", O_RDONLY | O_CLOEXEC);
    struct stat st;
    if (fd < 0 || fstat(fd, &st) != 0) return fail(file, strerror(errno));
    const uint64_t size = (uint64_t)st.st_size;
    const uint8_t* bytes = size ? mmap(NULL, size, PROT_READ, MAP_PRIVATE, fd, 0) : NULL;
    if (size && bytes == MAP_FAILED) return fail(file, strerror(errno));
    struct zk_packed program;
    const char* wrong = zk_packed_check(bytes, size, &program);
    if (wrong) return fail(file, wrong);

    const int run = memfd_create("ZentarukoSetup", MFD_CLOEXEC);
    if (run < 0 || write_all(run, bytes + program.offset, program.size) != 0) {
        fprintf(stderr, "setup: cannot start the setup program: %s\n", strerror(errno));
        return 1;
    }
    munmap((void*)bytes, size);
    close(fd);
    setenv(ZK_SETUP_FILE_VARIABLE, file, 1);
    extern char** environ;
    fexecve(run, argv, environ);
    fprintf(stderr, "setup: cannot start the setup program: %s\n", strerror(errno));
    return 1;
}
