/* A folder passed through FUSE that fails as a card pulled out of its
 * reader does: once the reads (or the writes) through it have come to a
 * given number of bytes, every later read (or write) fails with EIO. Or as a
 * card whose files are all unreadable past a point: with fail_reads_from=N
 * every read of any file that reaches beyond its byte N fails with EIO, the
 * same reads whatever order the files are read in.
 *
 * With fail_reads_of=SUFFIX only the files whose names end with SUFFIX
 * fail so (every read of them), as a file on a bad part of a card.
 *
 * With fold_names it takes names for one as the disks of other systems do:
 * a name with dots or spaces at its end for the name without them (as
 * Windows does), and a decomposed e or E with its acute accent (U+0301) for
 * the composed letter (as a Mac's file systems do; only the letters the
 * tests use).
 *
 *   ambertide-faultfs MOUNTPOINT -o source=FOLDER[,fail_reads_after=N][,fail_writes_after=N][,fail_reads_from=N]
 *                     [,fail_reads_of=SUFFIX][,fold_names]
 *
 * Everything else is the folder as it is. Only the tests use it. */
#define FUSE_USE_VERSION 31
#define _GNU_SOURCE

#include <dirent.h>
#include <errno.h>
#include <fcntl.h>
#include <fuse.h>
#include <limits.h>
#include <pthread.h>
#include <stddef.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <sys/time.h>
#include <unistd.h>

struct options {
    const char* source;
    long long failReadsAfter;  /* -1: never */
    long long failWritesAfter; /* -1: never */
    long long failReadsFrom;   /* -1: never */
    const char* failReadsOf;   /* NULL: none */
    int foldNames;
};

static struct options settings = {NULL, -1, -1, -1, NULL, 0};
static long long bytesRead = 0, bytesWritten = 0;
static pthread_mutex_t counting = PTHREAD_MUTEX_INITIALIZER;

#define OPTION(text, field) {text, offsetof(struct options, field), 1}
static const struct fuse_opt optionSpec[] = {
    OPTION("source=%s", source),
    OPTION("fail_reads_after=%lld", failReadsAfter),
    OPTION("fail_writes_after=%lld", failWritesAfter),
    OPTION("fail_reads_from=%lld", failReadsFrom),
    OPTION("fail_reads_of=%s", failReadsOf),
    {"fold_names", offsetof(struct options, foldNames), 1},
    FUSE_OPT_END,
};

/* path as fold_names keeps it: each name without the dots and spaces at its
 * end, e and E with U+0301 after them composed. */
static void foldedPath(char out[PATH_MAX], const char* path) {
    size_t n = 0, nameStart = 0;
    for (size_t i = 0; path[i] != '\0' && n + 3 < PATH_MAX; ++i) {
        const unsigned char c = (unsigned char)path[i];
        if (c == '/') {
            while (n > nameStart && (out[n - 1] == '.' || out[n - 1] == ' ')) --n;
            out[n++] = '/';
            nameStart = n;
        } else if ((c == 'e' || c == 'E') && (unsigned char)path[i + 1] == 0xCC && (unsigned char)path[i + 2] == 0x81) {
            out[n++] = (char)0xC3;
            out[n++] = (char)(c == 'e' ? 0xA9 : 0x89);
            i += 2;
        } else {
            out[n++] = (char)c;
        }
    }
    while (n > nameStart && (out[n - 1] == '.' || out[n - 1] == ' ')) --n;
    out[n] = '\0';
}

/* The path below the source folder. */
static void sourcePath(char out[PATH_MAX], const char* path) {
    char kept[PATH_MAX];
    if (settings.foldNames) {
        foldedPath(kept, path);
        path = kept;
    }
    snprintf(out, PATH_MAX, "%s%s", settings.source, path);
}

/* Counts size more bytes against the limit; false once the limit is passed,
 * for that transfer and every later one: the card stays out. */
static int withinLimit(long long* done, long long limit, size_t size) {
    pthread_mutex_lock(&counting);
    const int within = limit < 0 || (*done >= 0 && *done + (long long)size <= limit);
    *done = within ? *done + (long long)size : -1;
    pthread_mutex_unlock(&counting);
    return within;
}

static int result(int status) { return status < 0 ? -errno : status; }

static void* faultInit(struct fuse_conn_info* conn, struct fuse_config* config) {
    (void)conn;
    config->use_ino = 1;
    config->direct_io = 1; /* every read and write reaches the layer */
    config->attr_timeout = 0;
    config->entry_timeout = 0;
    return NULL;
}

static int faultGetattr(const char* path, struct stat* st, struct fuse_file_info* fi) {
    if (fi != NULL) return result(fstat((int)fi->fh, st));
    char real[PATH_MAX];
    sourcePath(real, path);
    return result(lstat(real, st));
}

static int faultReaddir(const char* path, void* buf, fuse_fill_dir_t fill, off_t offset, struct fuse_file_info* fi,
                        enum fuse_readdir_flags flags) {
    (void)offset;
    (void)fi;
    (void)flags;
    char real[PATH_MAX];
    sourcePath(real, path);
    DIR* listing = opendir(real);
    if (listing == NULL) return -errno;
    for (struct dirent* entry; (entry = readdir(listing)) != NULL;) {
        struct stat st;
        memset(&st, 0, sizeof st);
        st.st_ino = entry->d_ino;
        st.st_mode = (mode_t)(DTTOIF(entry->d_type));
        if (fill(buf, entry->d_name, &st, 0, 0)) break;
    }
    closedir(listing);
    return 0;
}

static int faultOpen(const char* path, struct fuse_file_info* fi) {
    char real[PATH_MAX];
    sourcePath(real, path);
    const int fd = open(real, fi->flags);
    if (fd < 0) return -errno;
    fi->fh = (uint64_t)fd;
    return 0;
}

static int faultCreate(const char* path, mode_t mode, struct fuse_file_info* fi) {
    char real[PATH_MAX];
    sourcePath(real, path);
    const int fd = open(real, fi->flags | O_CREAT, mode);
    if (fd < 0) return -errno;
    fi->fh = (uint64_t)fd;
    return 0;
}

/* True when path ends with suffix. */
static int endsWith(const char* path, const char* suffix) {
    const size_t n = strlen(path), m = strlen(suffix);
    return n >= m && strcmp(path + n - m, suffix) == 0;
}

static int faultRead(const char* path, char* buf, size_t size, off_t offset, struct fuse_file_info* fi) {
    if (settings.failReadsOf != NULL && endsWith(path, settings.failReadsOf)) return -EIO;
    if (settings.failReadsFrom >= 0 && (long long)offset + (long long)size > settings.failReadsFrom) return -EIO;
    if (!withinLimit(&bytesRead, settings.failReadsAfter, size)) return -EIO;
    return result((int)pread((int)fi->fh, buf, size, offset));
}

static int faultWrite(const char* path, const char* buf, size_t size, off_t offset, struct fuse_file_info* fi) {
    (void)path;
    if (!withinLimit(&bytesWritten, settings.failWritesAfter, size)) return -EIO;
    return result((int)pwrite((int)fi->fh, buf, size, offset));
}

static int faultRelease(const char* path, struct fuse_file_info* fi) {
    (void)path;
    close((int)fi->fh);
    return 0;
}

static int faultFsync(const char* path, int dataOnly, struct fuse_file_info* fi) {
    (void)path;
    return result(dataOnly ? fdatasync((int)fi->fh) : fsync((int)fi->fh));
}

static int faultMkdir(const char* path, mode_t mode) {
    char real[PATH_MAX];
    sourcePath(real, path);
    return result(mkdir(real, mode));
}

static int faultUnlink(const char* path) {
    char real[PATH_MAX];
    sourcePath(real, path);
    return result(unlink(real));
}

static int faultRmdir(const char* path) {
    char real[PATH_MAX];
    sourcePath(real, path);
    return result(rmdir(real));
}

static int faultRename(const char* from, const char* to, unsigned int flags) {
    if (flags != 0) return -EINVAL;
    char realFrom[PATH_MAX], realTo[PATH_MAX];
    sourcePath(realFrom, from);
    sourcePath(realTo, to);
    return result(rename(realFrom, realTo));
}

static int faultTruncate(const char* path, off_t size, struct fuse_file_info* fi) {
    if (fi != NULL) return result(ftruncate((int)fi->fh, size));
    char real[PATH_MAX];
    sourcePath(real, path);
    return result(truncate(real, size));
}

static int faultUtimens(const char* path, const struct timespec times[2], struct fuse_file_info* fi) {
    (void)fi;
    char real[PATH_MAX];
    sourcePath(real, path);
    return result(utimensat(AT_FDCWD, real, times, AT_SYMLINK_NOFOLLOW));
}

static int faultChmod(const char* path, mode_t mode, struct fuse_file_info* fi) {
    (void)fi;
    char real[PATH_MAX];
    sourcePath(real, path);
    return result(chmod(real, mode));
}

static int faultStatfs(const char* path, struct statvfs* st) {
    char real[PATH_MAX];
    sourcePath(real, path);
    return result(statvfs(real, st));
}

static const struct fuse_operations operations = {
    .init = faultInit,
    .getattr = faultGetattr,
    .readdir = faultReaddir,
    .open = faultOpen,
    .create = faultCreate,
    .read = faultRead,
    .write = faultWrite,
    .release = faultRelease,
    .fsync = faultFsync,
    .mkdir = faultMkdir,
    .unlink = faultUnlink,
    .rmdir = faultRmdir,
    .rename = faultRename,
    .truncate = faultTruncate,
    .utimens = faultUtimens,
    .chmod = faultChmod,
    .statfs = faultStatfs,
};

int main(int argc, char* argv[]) {
    struct fuse_args args = FUSE_ARGS_INIT(argc, argv);
    if (fuse_opt_parse(&args, &settings, optionSpec, NULL) != 0) return 1;
    if (settings.source == NULL) {
        fprintf(stderr,
                "usage: %s MOUNTPOINT -o source=FOLDER[,fail_reads_after=N][,fail_writes_after=N][,fail_reads_from=N]\n",
                argv[0]);
        return 1;
    }
    return fuse_main(args.argc, args.argv, &operations, NULL);
}
