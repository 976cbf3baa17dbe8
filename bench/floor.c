/* bench-floor: the ordered parallel floor of a scan, in plain C. It lists the
 * tree on many threads, reads the header of every report-named file while its
 * folder is listed, and then replays the files in the order a single-threaded
 * depth-first walk meets them, printing one line per non-report. It does
 * nothing else: no journal, no lock, no log sink, no checks of what the tree
 * turned into meanwhile. A scan can hardly be faster than this.
 *
 * With --move it is also the plain re-check-and-rename loop: after the
 * replay, one thread takes each non-report in order, reads its header once
 * more (open, read, close) and renames it by folder handle into OUT, which
 * must not hold the name yet.
 *
 *   bench-floor [--threads N] TREE
 *   bench-floor [--threads N] --move TREE OUT
 */
#define _GNU_SOURCE
#include <dirent.h>
#include <errno.h>
#include <fcntl.h>
#include <pthread.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <strings.h>
#include <sys/stat.h>
#include <unistd.h>

enum { kHeaderBytes = 4108 };

struct Folder {
    struct Folder* parent;
    char* path;
    int fd; /* held after the listing while a non-report lies in it (--move) */
    /* The entries in listing order: a subfolder (kind 1) or a report-named
     * file (kind 0), with the file's verdict. */
    size_t count, capacity;
    struct Entry {
        char kind;
        char fails;
        char* name;
        struct Folder* sub;
    } * entries;
};

static int g_move;
static pthread_mutex_t g_lock = PTHREAD_MUTEX_INITIALIZER;
static pthread_cond_t g_wake = PTHREAD_COND_INITIALIZER;
static struct Folder** g_stack;
static size_t g_stackSize, g_stackCapacity;
static int g_busy;

static void* Grow(void* block, size_t* capacity, size_t size) {
    *capacity = *capacity ? *capacity * 2 : 16;
    block = realloc(block, *capacity * size);
    if (!block) {
        perror("bench-floor");
        exit(2);
    }
    return block;
}

static int HoldsKey(const char* name) {
    for (const char* p = name; *p; ++p) {
        if (*p == '.' && strncasecmp(p, ".rpt", 4) == 0) return 1;
    }
    return 0;
}

/* The report header: "HEADER", a NUL, five free bytes, then four fields,
 * each up to a NUL or the end of the bytes and at most 1023 bytes long: the
 * version "2.2", a number whose leading number is above 0, and two that are
 * not empty. */
static int IsReport(const char* d, size_t size) {
    if (size < 12 || memcmp(d, "HEADER", 6) != 0 || d[6] != '\0') return 0;
    size_t at = 12;
    for (int field = 1; field <= 4; ++field) {
        if (at >= size) return 0;
        const char* text = d + at;
        const size_t left = size - at, most = left < 1023 ? left : 1023;
        size_t n = 0;
        while (n < most && text[n] != '\0') ++n;
        if (n == left) {
            at = size;
        } else if (text[n] == '\0') {
            at += n + 1;
        } else {
            return 0;
        }
        if (field == 1 && (n != 3 || memcmp(text, "2.2", 3) != 0)) return 0;
        if (field == 2) {
            size_t i = 0;
            while (i < n && (text[i] == ' ' || (text[i] >= '\t' && text[i] <= '\r'))) ++i;
            if (i < n && text[i] == '-') return 0;
            if (i < n && text[i] == '+') ++i;
            while (i < n && text[i] == '0') ++i;
            if (i == n || text[i] < '1' || text[i] > '9') return 0;
        }
        if (field >= 3 && n == 0) return 0;
    }
    return 1;
}

/* Fails when the file cannot be opened or read, or holds no report header. */
static int Fails(int folder, const char* name) {
    char buffer[kHeaderBytes];
    const int fd = openat(folder, name, O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (fd < 0) return 1;
    const ssize_t n = read(fd, buffer, sizeof buffer);
    close(fd);
    return n < 0 || !IsReport(buffer, (size_t)n);
}

static void Push(struct Folder* folder) {
    if (g_stackSize == g_stackCapacity) {
        g_stack = Grow(g_stack, &g_stackCapacity, sizeof *g_stack);
    }
    g_stack[g_stackSize++] = folder;
}

static void List(struct Folder* folder) {
    const int fd = open(folder->path, O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return;
    DIR* dir = fdopendir(dup(fd));
    if (!dir) {
        close(fd);
        return;
    }
    int failures = 0;
    const struct dirent* d;
    while ((d = readdir(dir)) != NULL) {
        const int isFolder = d->d_type == DT_DIR;
        /* Folders whose names begin with a full stop are not walked. */
        if (isFolder ? d->d_name[0] == '.' : !HoldsKey(d->d_name)) continue;
        if (folder->count == folder->capacity) {
            folder->entries = Grow(folder->entries, &folder->capacity, sizeof *folder->entries);
        }
        struct Entry* e = &folder->entries[folder->count++];
        memset(e, 0, sizeof *e);
        e->kind = (char)isFolder;
        e->name = strdup(d->d_name);
        if (isFolder) {
            e->sub = calloc(1, sizeof *e->sub);
            e->sub->parent = folder;
            e->sub->fd = -1;
            if (asprintf(&e->sub->path, "%s/%s", folder->path, d->d_name) < 0) exit(2);
        }
    }
    closedir(dir);
    /* Subfolders first, so that the other threads can start on them. */
    pthread_mutex_lock(&g_lock);
    for (size_t i = folder->count; i-- > 0;) {
        if (folder->entries[i].kind) Push(folder->entries[i].sub);
    }
    pthread_cond_broadcast(&g_wake);
    pthread_mutex_unlock(&g_lock);
    for (size_t i = 0; i < folder->count; ++i) {
        struct Entry* e = &folder->entries[i];
        if (e->kind) continue;
        e->fails = (char)Fails(fd, e->name);
        failures += e->fails;
    }
    if (g_move && failures > 0) {
        folder->fd = fd;
    } else {
        close(fd);
    }
}

static void* Work(void* unused) {
    (void)unused;
    pthread_mutex_lock(&g_lock);
    for (;;) {
        while (g_stackSize == 0 && g_busy > 0) pthread_cond_wait(&g_wake, &g_lock);
        if (g_stackSize == 0) break;
        struct Folder* folder = g_stack[--g_stackSize];
        ++g_busy;
        pthread_mutex_unlock(&g_lock);
        List(folder);
        pthread_mutex_lock(&g_lock);
        if (--g_busy == 0 && g_stackSize == 0) pthread_cond_broadcast(&g_wake);
    }
    pthread_cond_broadcast(&g_wake);
    pthread_mutex_unlock(&g_lock);
    return NULL;
}

static long g_moved, g_failed;

static void Move(struct Folder* folder, struct Entry* e, int out) {
    if (!Fails(folder->fd, e->name)) return;
    if (renameat2(folder->fd, e->name, out, e->name, RENAME_NOREPLACE) == 0) {
        ++g_moved;
        printf("moved.\n");
    } else {
        ++g_failed;
        printf("FAILED.\n");
    }
}

/* The files in depth-first order: each folder's entries in listing order, a
 * subfolder's files at the subfolder's place. */
static void Replay(struct Folder* folder, int out) {
    for (size_t i = 0; i < folder->count; ++i) {
        struct Entry* e = &folder->entries[i];
        if (e->kind) {
            Replay(e->sub, out);
        } else if (e->fails) {
            printf("%s/%s is NOT a report file. Moving file...", folder->path, e->name);
            if (out >= 0) {
                Move(folder, e, out);
            } else {
                printf("skipped.\n");
            }
        }
    }
}

int main(int argc, char** argv) {
    int threads = 32;
    const char* tree = NULL;
    const char* output = NULL;
    for (int i = 1; i < argc; ++i) {
        if (strcmp(argv[i], "--threads") == 0 && i + 1 < argc) {
            threads = atoi(argv[++i]);
        } else if (strcmp(argv[i], "--move") == 0 && i + 2 < argc) {
            g_move = 1;
            tree = argv[++i];
            output = argv[++i];
        } else if (!tree && argv[i][0] != '-') {
            tree = argv[i];
        } else {
            tree = NULL;
            break;
        }
    }
    if (!tree || threads < 1 || threads > 1024) {
        fprintf(stderr, "usage: bench-floor [--threads N] TREE | [--threads N] --move TREE OUT\n");
        return 2;
    }
    int out = -1;
    if (output) {
        out = open(output, O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        if (out < 0 && errno == ENOENT && mkdir(output, 0777) == 0) {
            out = open(output, O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        }
        if (out < 0) {
            perror(output);
            return 2;
        }
    }
    struct Folder root = {.path = strdup(tree), .fd = -1};
    Push(&root);
    pthread_t* helpers = calloc((size_t)threads, sizeof *helpers);
    int started = 0;
    for (; started < threads - 1; ++started) {
        if (pthread_create(&helpers[started], NULL, Work, NULL) != 0) break;
    }
    Work(NULL);
    for (int i = 0; i < started; ++i) pthread_join(helpers[i], NULL);
    Replay(&root, out);
    if (g_move) fprintf(stderr, "moved %ld, failed %ld\n", g_moved, g_failed);
    return 0;
}
