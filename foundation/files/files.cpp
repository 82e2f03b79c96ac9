// files.cpp -- search folders, the data index, ".saf" archives and the game-data check
//
// Folder 0 is the per-user home folder, where everything the game writes goes; folder 1 is the
// game-data folder (VL_HOME, else the executable's folder). The data index lists every loose
// file under the folders and every member of every ".saf" archive found among them. It is
// built once and kept in lookup order: tag, then name, so that folder 0 beats folder 1 and a
// loose file beats an archive member. Names taken from an archive header are checked like any
// other outside name before they can become a path.
#include "foundation/files/files.h"
#include "foundation/files/files_local.h"
#include "foundation/files/vfile.h"
#include "foundation/ripemd160.h"
#include "foundation/util.h"
#include "platform/host/host.h"

#include <dirent.h>
#include <limits.h>
#include <spawn.h>
#include <stdint.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <sys/wait.h>

#include <string>
#include <vector>

extern char **environ;

enum {
    SEARCH_FOLDERS_MAX = 2,
    ARCHIVE_LINE_BYTES = 1024, // a header line, "\n" and NUL included
    SCAN_DEPTH_MAX = 32,       // deeper folders are skipped (and symbolic-link loops end)
    CHECK_BYTES = 1048576,     // the game-data digest covers the first MiB of "zzzz.saf"
    CHECK_BLOCK = 256,
};

static const char ARCHIVE_SUFFIX[] = ".saf";
static const char CHECK_ARCHIVE[] = "zzzz.saf";
static const char LOG_FILE_NAME[] = "lastlog.txt";

struct ArchiveMember {
    std::string name; // empty when the header's name was refused
    int64_t size;
};

char *g_search_folders[SEARCH_FOLDERS_MAX + 1];
int g_search_folder_count = -1;
GrowArray g_data_index;
char **g_data_names;

static struct {
    int index_built;  // g_data_index and g_data_names are complete
    pid_t viewer_pid; // the last file-browser launch not yet reaped, or 0
} s_files;

// ---- paths ----

static void fold_slashes(char *text)
{
    char *out = text;
    for (const char *in = text; *in; in++) {
        char c = *in == '\\' ? '/' : *in;
        if (c == '/' && out > text && out[-1] == '/') continue;
        *out++ = c;
    }
    *out = 0;
}

char *files_path_join(const char *a, const char *b)
{
    if (!a || !b) return nullptr;
    size_t la = strlen(a), lb = strlen(b);
    char *joined = (char *)malloc(la + lb + 1);
    if (!joined) return nullptr;
    memcpy(joined, a, la);
    memcpy(joined + la, b, lb + 1);
    fold_slashes(joined);
    return joined;
}

// ---- search folders ----

static void add_search_folder(const char *base)
{
    char *folder = files_path_join(base, "/");
    if (folder) g_search_folders[g_search_folder_count++] = folder;
}

static void build_search_folders(void)
{
    char base[VFILE_PATH_MAX];
    g_search_folder_count = 0;
    if (host_local_data_folder(base, sizeof base)) {
        std::string home = std::string(base) + "/Velloran";
        add_search_folder(home.c_str());
    }
    const char *game_data = getenv("VL_HOME");
    if (game_data && game_data[0])
        add_search_folder(game_data);
    else if (host_executable_folder(base, sizeof base))
        add_search_folder(base);
    g_search_folders[g_search_folder_count] = nullptr;
}

const char *files_search_folder(int i)
{
    if (g_search_folder_count < 0) build_search_folders();
    return i >= 0 && i < g_search_folder_count ? g_search_folders[i] : nullptr;
}

// ---- the index ----

static void add_entry(const char *container, const char *name, int offset, int size, int tag)
{
    DataIndexEntry entry;
    entry.container = strdup(container);
    entry.name = strdup(name);
    entry.offset = offset;
    entry.size = size;
    entry.tag = tag;
    if (entry.container && entry.name) {
        grow_array_append(&g_data_index, &entry);
        return;
    }
    free(entry.container);
    free(entry.name);
}

static void scan_folder(const char *folder, int prefix_length, int tag, int depth)
{
    DIR *dir = opendir(folder);
    if (!dir) return;
    size_t length = strlen(folder);
    while (length > 0 && folder[length - 1] == '/')
        length--;
    for (struct dirent *d; (d = readdir(dir));) {
        if (strcmp(d->d_name, ".") == 0 || strcmp(d->d_name, "..") == 0) continue;
        std::string path = std::string(folder, length) + "/" + d->d_name;
        struct stat st;
        if (path.size() >= VFILE_PATH_MAX || stat(path.c_str(), &st) != 0) continue;
        if (S_ISDIR(st.st_mode) && depth < SCAN_DEPTH_MAX)
            scan_folder(path.c_str(), prefix_length, tag, depth + 1);
        else if (S_ISREG(st.st_mode) && st.st_size <= INT_MAX &&
                 path.size() > (size_t)prefix_length)
            add_entry(path.c_str(), path.c_str() + prefix_length, 0, (int)st.st_size, tag);
    }
    closedir(dir);
}

int files_scan_folder(const char *folder, int prefix_length, int tag)
{
    DIR *dir = opendir(folder);
    if (!dir) return 0;
    closedir(dir);
    scan_folder(folder, prefix_length, tag, 0);
    return 1;
}

static int entry_cmp_name(const DataIndexEntry *a, const DataIndexEntry *b)
{
    return strcmp(a->name, b->name);
}

int files_index_cmp_name(const void *a, const void *b)
{
    const DataIndexEntry *x = (const DataIndexEntry *)a, *y = (const DataIndexEntry *)b;
    int by_name = entry_cmp_name(x, y);
    return by_name ? by_name : (x->tag > y->tag) - (x->tag < y->tag);
}

int files_index_cmp_tag(const void *a, const void *b)
{
    const DataIndexEntry *x = (const DataIndexEntry *)a, *y = (const DataIndexEntry *)b;
    if (x->tag != y->tag) return x->tag > y->tag ? 1 : -1;
    return entry_cmp_name(x, y);
}

static void sort_index(int (*cmp)(const void *, const void *))
{
    heapsort_records(g_data_index.data, g_data_index.count, g_data_index.element_size, cmp);
}

// Parses one member line "<digits><separator><path>\n" (got = its length in bytes).
// 0 when the line breaks the header.
static int parse_member_line(char *line, size_t got, ArchiveMember *member)
{
    if (got == 0 || line[got - 1] != '\n' || strlen(line) != got) return 0;
    if (line[0] < '0' || line[0] > '9') return 0;
    int64_t size = 0;
    char *p = line;
    for (; *p >= '0' && *p <= '9'; p++) {
        size = size * 10 + (*p - '0');
        if (size > INT_MAX) return 0;
    }
    member->size = size;
    member->name.clear();
    if (*p == '\n') return 1; // no name at all: refused below
    p++;
    line[got - 1] = 0;
    fold_slashes(p);
    if (vfile_data_name_ok(p)) member->name = p;
    return 1;
}

// Reads the header of one archive and adds its members with tag. A broken header, or sizes
// that run past the end of the file, drop the whole archive; a refused name drops its member.
static void read_archive(const char *path, int tag)
{
    FILE *stream = files_fopen_regular(path);
    if (!stream) return;
    struct stat st;
    int64_t file_size = fstat(fileno(stream), &st) == 0 ? (int64_t)st.st_size : 0;
    VFile file;
    vfile_reset(&file, stream);
    std::vector<ArchiveMember> members;
    char line[ARCHIVE_LINE_BYTES];
    int complete = 0;
    for (int before = 0; vfile_gets(&file, line, sizeof line); before = file.position) {
        size_t got = (size_t)(file.position - before);
        if (got == 2 && memcmp(line, "-\n", 2) == 0) {
            complete = 1;
            break;
        }
        ArchiveMember member;
        if (!parse_member_line(line, got, &member)) break;
        members.push_back(member);
    }
    int64_t offset = file.position;
    fclose(stream);
    for (const ArchiveMember &m : members)
        offset += m.size;
    if (!complete || offset > file_size || offset > INT_MAX) {
        vokl_log("Ignoring the archive %s: its header is broken\n", path);
        return;
    }
    offset = file.position;
    for (const ArchiveMember &m : members) {
        if (!m.name.empty()) add_entry(path, m.name.c_str(), (int)offset, (int)m.size, tag);
        offset += m.size;
    }
}

static void read_archives(void)
{
    int loose = g_data_index.count;
    int ordinal = g_search_folder_count;
    size_t suffix = sizeof ARCHIVE_SUFFIX - 1;
    for (int i = 0; i < loose; i++) {
        const DataIndexEntry *e = (const DataIndexEntry *)grow_array_at(&g_data_index, i);
        size_t length = strlen(e->name);
        if (length <= suffix || strcmp(e->name + length - suffix, ARCHIVE_SUFFIX) != 0) continue;
        std::string container = e->container; // the entry moves when the index grows
        read_archive(container.c_str(), ordinal++);
    }
}

static int fill_names(void)
{
    char **names = (char **)malloc(((size_t)g_data_index.count + 1) * sizeof *names);
    if (!names) return 0;
    int n = 0;
    for (int i = 0; i < g_data_index.count; i++) {
        const DataIndexEntry *e = (const DataIndexEntry *)grow_array_at(&g_data_index, i);
        if (n == 0 || strcmp(names[n - 1], e->name) != 0) names[n++] = e->name;
    }
    names[n] = nullptr;
    g_data_names = names;
    return 1;
}

// Steps in order: loose files, sort by name, archives, sort by name for the names list, then
// the lookup order.
int files_build_index(void)
{
    if (s_files.index_built) return 1;
    s_files.index_built = 1;
    grow_array_init(&g_data_index, (int)sizeof(DataIndexEntry));
    for (int i = 0; files_search_folder(i); i++)
        files_scan_folder(files_search_folder(i), (int)strlen(files_search_folder(i)), i);
    sort_index(files_index_cmp_name);
    read_archives();
    sort_index(files_index_cmp_name);
    int ok = fill_names();
    sort_index(files_index_cmp_tag);
    return ok;
}

char **files_list_names(void)
{
    files_build_index();
    return g_data_names;
}

// ---- the game-data check ----

static int archive_matches(const char *folder, const char *expected_hex)
{
    std::string path = std::string(folder) + CHECK_ARCHIVE;
    VFile file;
    if (!vfile_open_path(&file, path.c_str(), "rb")) return 0;
    Ripemd160Ctx ctx;
    ripemd160_init(&ctx);
    unsigned char block[CHECK_BLOCK];
    for (size_t total = 0, got; total < CHECK_BYTES; total += got) {
        got = vfile_read(&file, block, sizeof block);
        if (got == 0) break;
        ripemd160_update(&ctx, block, got);
    }
    vfile_close_into(&file);
    ripemd160_final(&ctx);
    return ripemd160_equals_hex(expected_hex, ctx.digest);
}

int files_find_game_data(const char *expected_hex)
{
    for (int i = 0; files_search_folder(i); i++)
        if (archive_matches(files_search_folder(i), expected_hex)) return i;
    return -1;
}

int files_startup_check(void)
{
    const char *home = files_search_folder(0);
    if (home) {
        files_make_dirs(home);
        vokl_log_set_file((std::string(home) + LOG_FILE_NAME).c_str());
        // saves killed part-way leave their temporaries; this run has saved nothing yet
        int removed = vfile_remove_stale_temps(home, time(nullptr));
        if (removed > 0) vokl_log("Removed %d temporary files of unfinished saves\n", removed);
    }
    return files_find_game_data(g_game_data_digest) >= 0;
}

// ---- the home folder in the file browser ----

static void reap_viewer(void)
{
    if (s_files.viewer_pid > 0 && waitpid(s_files.viewer_pid, nullptr, WNOHANG) != 0)
        s_files.viewer_pid = 0;
}

void files_open_home_folder(void)
{
    const char *home = files_search_folder(0);
    if (!home) return;
    files_make_dirs(home);
    std::string folder = home;
    while (folder.size() > 1 && folder.back() == '/')
        folder.pop_back();
    reap_viewer();
    if (s_files.viewer_pid > 0) return; // the last one is still starting up
    char program[] = "xdg-open";
    char *argv[] = {program, &folder[0], nullptr};
    pid_t pid;
    if (posix_spawnp(&pid, program, nullptr, nullptr, argv, environ) != 0) {
        vokl_log("Could not start xdg-open for %s\n", folder.c_str());
        return;
    }
    s_files.viewer_pid = pid; // reaped later without waiting
}

// ---- shut-down ----

void files_shutdown(void)
{
    for (int i = 0; i < g_data_index.count; i++) {
        DataIndexEntry *e = (DataIndexEntry *)grow_array_at(&g_data_index, i);
        free(e->container);
        free(e->name);
    }
    if (s_files.index_built) grow_array_free(&g_data_index);
    free(g_data_names);
    g_data_names = nullptr;
    for (int i = 0; i < SEARCH_FOLDERS_MAX + 1; i++) {
        free(g_search_folders[i]);
        g_search_folders[i] = nullptr;
    }
    g_search_folder_count = -1;
    s_files.index_built = 0;
    reap_viewer();
}
