// vfile_open.cpp -- opening files by real path or "@" data name, the safe save, backups, rename
//
// Reads: a real path (with a ".gz" fallback), or an "@" name tried in each search folder and
// then in the data index (loose files and archive members, letter case ignored). Writes: a
// mode starting "w" never touches the target until the close. The bytes go to a temporary
// file beside it; vfile_close checks every write, the flush, the sync and the close, and only
// then renames the temporary file over the target. Any failure removes the temporary file,
// shows a message and leaves the old file whole.
#include "foundation/files/files.h"
#include "foundation/files/files_local.h"
#include "foundation/files/vfile.h"
#include "foundation/util.h"

#include <errno.h>
#include <fcntl.h>
#include <limits.h>
#include <stdlib.h>
#include <string.h>
#include <strings.h>
#include <dirent.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>

enum {
    DATA_PATH_MAX = 512,      // folder + data name, NUL included
    BACKUP_PATH_LIMIT = 1000, // longest path that gets numbered backups
    BACKUP_NUMBER_MAX = 9999,
    BACKUP_BLOCK = 65536,
    TEMP_NAME_TRIES = 100,
    TEMP_SWEEP_DEPTH = 8, // folders below the home folder the start-up sweep looks into
};

// A safe save closed while saves are deferred: its temporary file waits for the commit.
struct DeferredSave {
    char *temp_path;
    char *save_path;
};

static struct {
    unsigned temp_counter; // makes temporary names unique within the run
    int defer_depth;       // nesting of vfile_defer_saves; 0 = every close renames at once
    int defer_failed;      // a save or an inner commit of the batch failed
    GrowArray deferred;    // DeferredSave, in closing order
} s_open;

// A mode that contains "r" and no "+" reads; anything else writes.
static int is_read_mode(const char *mode)
{
    return strchr(mode, 'r') && !strchr(mode, '+');
}

static int path_exists(const char *path)
{
    struct stat st;
    return lstat(path, &st) == 0 || errno != ENOENT;
}

int vfile_data_name_ok(const char *name)
{
    if (!name || !name[0] || name[0] == '/') return 0;
    for (const unsigned char *p = (const unsigned char *)name; *p; p++)
        if (*p < 0x20 || *p == 0x7f || *p == '\\' || *p == ':') return 0;
    for (const char *part = name; part; part = strchr(part, '/')) {
        if (*part == '/') part++;
        if (part[0] == '.' && part[1] == '.' && (part[2] == '/' || part[2] == 0)) return 0;
    }
    return 1;
}

// folder + rest into out (DATA_PATH_MAX bytes); 0 when it does not fit (never truncated).
static int data_path(char *out, const char *folder, const char *rest)
{
    int n = snprintf(out, DATA_PATH_MAX, "%s%s", folder, rest);
    return n >= 0 && n < DATA_PATH_MAX;
}

// ---- numbered backups ----

static int copy_stream(FILE *from, int to_fd)
{
    unsigned char *block = (unsigned char *)malloc(BACKUP_BLOCK);
    int ok = block != nullptr;
    while (ok) {
        size_t got = fread(block, 1, BACKUP_BLOCK, from);
        if (got == 0) {
            ok = !ferror(from);
            break;
        }
        for (size_t done = 0; ok && done < got;) {
            ssize_t n = write(to_fd, block + done, got - done);
            if (n < 0 && errno == EINTR) continue;
            ok = n > 0;
            if (ok) done += (size_t)n;
        }
    }
    free(block);
    return ok;
}

// Copies path to the first free "path.~N~". 1 when done or when there is nothing to back up.
static int make_backup(const char *path)
{
    if (strlen(path) > BACKUP_PATH_LIMIT) return 0;
    FILE *old = files_fopen_regular(path);
    if (!old) return 1;
    char backup[VFILE_PATH_MAX];
    int fd = -1;
    for (int n = 1; n <= BACKUP_NUMBER_MAX && fd < 0; n++) {
        snprintf(backup, sizeof backup, "%s.~%d~", path, n);
        if (path_exists(backup)) continue;
        fd = open(backup, O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
        if (fd < 0) break;
    }
    if (fd < 0) {
        fclose(old);
        return 0;
    }
    int ok = copy_stream(old, fd);
    fclose(old);
    if (close(fd) != 0) ok = 0;
    if (!ok) unlink(backup);
    return ok;
}

// ---- writing ----

// Opens a new temporary file beside path, with path's permissions when it exists.
static FILE *open_temp_beside(const char *path, const char *mode, char *temp)
{
    int flags = O_CREAT | O_EXCL | O_CLOEXEC | (strchr(mode, '+') ? O_RDWR : O_WRONLY);
    int fd = -1;
    for (int i = 0; i < TEMP_NAME_TRIES && fd < 0; i++) {
        int n = snprintf(temp, VFILE_PATH_MAX, "%s.~tmp%ld.%u", path, (long)getpid(),
                         s_open.temp_counter++);
        if (n < 0 || n >= VFILE_PATH_MAX) {
            errno = ENAMETOOLONG;
            return nullptr;
        }
        fd = open(temp, flags, 0666);
        if (fd < 0 && errno != EEXIST) return nullptr;
    }
    if (fd < 0) return nullptr;
    struct stat st;
    if (stat(path, &st) == 0 && S_ISREG(st.st_mode)) fchmod(fd, st.st_mode & 07777);
    FILE *stream = fdopen(fd, mode);
    if (!stream) {
        close(fd);
        unlink(temp);
    }
    return stream;
}

static int open_for_save(VFile *file, const char *path, const char *mode)
{
    char temp[VFILE_PATH_MAX];
    FILE *stream = open_temp_beside(path, mode, temp);
    if (!stream) return 0;
    vfile_reset(file, stream);
    file->writing = 1;
    file->save_path = strdup(path);
    file->temp_path = strdup(temp);
    if (!file->save_path || !file->temp_path) {
        vfile_close_into(file);
        return 0;
    }
    return 1;
}

// ---- opening ----

static int open_plain_read(VFile *file, const char *path)
{
    FILE *stream = files_fopen_regular(path);
    if (stream) {
        vfile_reset(file, stream);
        return 1;
    }
    char gz_path[VFILE_PATH_MAX];
    if (errno != ENOENT || strlen(path) + 3 >= VFILE_PATH_MAX) return 0;
    snprintf(gz_path, sizeof gz_path, "%s.gz", path);
    stream = files_fopen_regular(gz_path);
    if (!stream) return 0;
    vfile_reset(file, stream);
    if (vfile_gz_begin(file)) return 1;
    vfile_close_into(file);
    return 0;
}

int vfile_open_path(VFile *file, const char *path, const char *mode)
{
    vfile_reset(file, nullptr);
    if (!path || !mode || strlen(path) >= VFILE_PATH_MAX) return 0;
    int backup = mode[0] == '~';
    if (backup) mode++;
    int ok;
    if (!is_read_mode(mode)) files_make_dirs(path);
    if (backup && !make_backup(path)) return 0;
    if (is_read_mode(mode)) {
        ok = open_plain_read(file, path);
    } else if (mode[0] == 'w') {
        ok = open_for_save(file, path, mode);
    } else { // append or update: in place
        FILE *stream = fopen(path, mode);
        ok = stream != nullptr;
        if (ok) vfile_reset(file, stream);
        file->writing = ok;
    }
    if (ok) file->name = strdup(path);
    return ok;
}

// The index entry for name: an exact member (letter case ignored) or its ".gz" form; the
// entries are in lookup order, so the first that fits either way wins.
static const DataIndexEntry *find_in_index(const char *name, int *gzip)
{
    size_t length = strlen(name);
    for (int i = 0; i < g_data_index.count; i++) {
        const DataIndexEntry *e = (const DataIndexEntry *)grow_array_at(&g_data_index, i);
        if (strcasecmp(e->name, name) == 0) {
            *gzip = 0;
            return e;
        }
        if (strlen(e->name) == length + 3 && strncasecmp(e->name, name, length) == 0 &&
            strcasecmp(e->name + length, ".gz") == 0) {
            *gzip = 1;
            return e;
        }
    }
    return nullptr;
}

static int open_member(VFile *file, const DataIndexEntry *entry, int gzip)
{
    FILE *stream = files_fopen_regular(entry->container);
    if (!stream) return 0;
    vfile_reset(file, stream);
    if (fseek(stream, entry->offset, SEEK_SET) != 0) {
        vfile_close_into(file);
        return 0;
    }
    file->member_offset = entry->offset;
    file->length_limit = entry->size;
    if (gzip && !vfile_gz_begin(file)) {
        vfile_close_into(file);
        return 0;
    }
    return 1;
}

int vfile_open_into(VFile *file, const char *name, const char *mode)
{
    vfile_reset(file, nullptr);
    if (!name || !mode) return 0;
    files_build_index();
    if (name[0] != '@') return vfile_open_path(file, name, mode);
    const char *rest = name + 1;
    if (!vfile_data_name_ok(rest)) return 0;
    char path[DATA_PATH_MAX];
    for (int i = 0; files_search_folder(i); i++)
        if (data_path(path, files_search_folder(i), rest) && vfile_open_path(file, path, mode))
            return 1;
    const char *plain_mode = mode[0] == '~' ? mode + 1 : mode;
    if (!is_read_mode(plain_mode)) return 0;
    int gzip = 0;
    const DataIndexEntry *entry = find_in_index(rest, &gzip);
    if (!entry || !open_member(file, entry, gzip)) return 0;
    file->name = strdup(name);
    return 1;
}

VFile *vfile_open(const char *name, const char *mode)
{
    VFile *file = (VFile *)malloc(sizeof *file);
    if (!file) return nullptr;
    if (vfile_open_into(file, name, mode)) return file;
    free(file);
    return nullptr;
}

// ---- closing ----

static void note_failure(VFile *file, int *ok)
{
    if (*ok && !file->save_errno) file->save_errno = errno ? errno : EIO;
    *ok = 0;
}

void vfile_mark_failed(VFile *file, int error)
{
    file->write_failed = 1;
    if (!file->save_errno) file->save_errno = error;
}

int vfile_close_into(VFile *file)
{
    int ok = 1;
    if (file->gz_started) inflateEnd(&file->zs);
    file->gz_started = 0;
    if (file->file) {
        if (file->writing) {
            if (file->write_failed || ferror(file->file)) note_failure(file, &ok);
            if (fflush(file->file) != 0) note_failure(file, &ok);
            if (file->save_path && fsync(fileno(file->file)) != 0) note_failure(file, &ok);
        }
        if (fclose(file->file) != 0 && file->writing) note_failure(file, &ok);
        file->file = nullptr;
    }
    if (file->save_path && file->temp_path && ok && s_open.defer_depth > 0) {
        DeferredSave d = {file->temp_path, file->save_path};
        if (!s_open.deferred.element_size) grow_array_init(&s_open.deferred, sizeof d);
        grow_array_append(&s_open.deferred, &d);
        file->temp_path = file->save_path = nullptr; // the batch owns them now
    }
    if (file->save_path && file->temp_path) {
        if (s_open.defer_depth > 0) s_open.defer_failed = 1;
        if (ok && rename(file->temp_path, file->save_path) != 0) note_failure(file, &ok);
        if (!ok) {
            unlink(file->temp_path);
            msg_print("Could not save %s: %s\n", file->save_path, strerror(file->save_errno));
        }
    }
    free(file->name);
    free(file->save_path);
    free(file->temp_path);
    file->name = file->save_path = file->temp_path = nullptr;
    return ok;
}

void vfile_defer_saves(void)
{
    if (s_open.defer_depth++ == 0) s_open.defer_failed = 0;
}

int vfile_commit_saves(int commit)
{
    if (!commit) s_open.defer_failed = 1;
    if (s_open.defer_depth == 0 || --s_open.defer_depth > 0) return !s_open.defer_failed;
    int ok = !s_open.defer_failed;
    for (int i = 0; i < s_open.deferred.count; i++) {
        DeferredSave *d = (DeferredSave *)grow_array_at(&s_open.deferred, i);
        if (ok && rename(d->temp_path, d->save_path) != 0) {
            msg_print("Could not save %s: %s\n", d->save_path, strerror(errno));
            ok = 0; // a rename that fails leaves the later targets as they were too
        }
        if (!ok) unlink(d->temp_path);
        free(d->temp_path);
        free(d->save_path);
    }
    grow_array_free(&s_open.deferred);
    s_open.defer_failed = 0;
    return ok;
}

int vfile_close(VFile *file)
{
    if (!file) return 0;
    int ok = vfile_close_into(file);
    free(file);
    return ok;
}

// ---- temporaries left by killed saves ----

// The pid of a temporary's name "<file>.~tmp<pid>.<n>", or -1 when the name is not one.
static long temp_name_pid(const char *name)
{
    const char *at = strstr(name, ".~tmp");
    if (!at || at == name) return -1;
    for (const char *next; (next = strstr(at + 1, ".~tmp"));) // the last one counts
        at = next;
    const char *p = at + 5;
    long pid = 0;
    const char *digits = p;
    for (; *p >= '0' && *p <= '9'; p++)
        pid = pid < 100000000 ? pid * 10 + (*p - '0') : pid;
    if (p == digits || *p != '.' || pid <= 0) return -1;
    const char *n = ++p;
    for (; *p >= '0' && *p <= '9'; p++) {
    }
    return p > n && *p == 0 ? pid : -1;
}

static int remove_temps_in(const std::string &folder, time_t before, int depth)
{
    DIR *dir = opendir(folder.c_str());
    if (!dir) return 0;
    int removed = 0;
    for (struct dirent *e; (e = readdir(dir));) {
        if (strcmp(e->d_name, ".") == 0 || strcmp(e->d_name, "..") == 0) continue;
        std::string path = folder + "/" + e->d_name;
        struct stat st;
        if (lstat(path.c_str(), &st) != 0) continue;
        if (S_ISDIR(st.st_mode)) {
            if (depth > 0) removed += remove_temps_in(path, before, depth - 1);
            continue;
        }
        long pid = temp_name_pid(e->d_name);
        if (!S_ISREG(st.st_mode) || pid < 0 || st.st_mtime >= before) continue;
        // a save of another game still running keeps its file
        if (kill((pid_t)pid, 0) == 0 || errno != ESRCH) continue;
        if (unlink(path.c_str()) == 0) removed++;
    }
    closedir(dir);
    return removed;
}

int vfile_remove_stale_temps(const char *folder, time_t before)
{
    if (!folder || !folder[0]) return 0;
    std::string top = folder;
    while (top.size() > 1 && top.back() == '/')
        top.pop_back();
    return remove_temps_in(top, before, TEMP_SWEEP_DEPTH);
}

// ---- rename ----

// An "@" name becomes search folder 0 + the rest; a real path stays as it is.
static int rename_path(char *out, const char *name)
{
    if (name[0] != '@') {
        int n = snprintf(out, DATA_PATH_MAX, "%s", name);
        return n >= 0 && n < DATA_PATH_MAX;
    }
    const char *home = files_search_folder(0);
    return home && vfile_data_name_ok(name + 1) && data_path(out, home, name + 1);
}

int vfile_rename(const char *from, const char *to)
{
    char from_path[DATA_PATH_MAX], to_path[DATA_PATH_MAX];
    if (!from || !to || !rename_path(from_path, from) || !rename_path(to_path, to)) return 0;
    if (renameat2(AT_FDCWD, from_path, AT_FDCWD, to_path, RENAME_NOREPLACE) == 0) return 1;
    if (errno != EINVAL && errno != ENOSYS) return 0;
    // the file system cannot refuse a replacement itself: a hard link can
    if (link(from_path, to_path) != 0) return 0;
    unlink(from_path);
    return 1;
}
