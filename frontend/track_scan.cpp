// track_scan.cpp -- the list of tracks: every data folder with a terrain, by long name
#include "frontend/track_scan.h"

#include <stdlib.h>
#include <string.h>
#include <strings.h>

#include <string>

#include "foundation/files/files.h"
#include "foundation/util.h"
#include "world/track/track.h"

// Builds the track list from the data index in two passes: the first counts terrain names to size
// the arrays, the second cuts each name to its folder and looks up its long name. The result is
// two parallel arrays and a count in globals, where one index means the same track in both.
// Searches and the release work on those globals, so an index holds only until the next scan or
// release.
static const char *const TERRAIN_ENDINGS[] = {"/terrain.hf", "/terrain.hf.gz"};

static int ends_with(const char *text, const char *ending)
{
    // The length test comes first so that text + n - m cannot point before the text when the name
    // is shorter than the ending.
    size_t n = strlen(text), m = strlen(ending);
    return n >= m && memcmp(text + n - m, ending, m) == 0;
}

static int is_terrain_name(const char *name)
{
    for (const char *ending : TERRAIN_ENDINGS)
        if (ends_with(name, ending)) return 1;
    return 0;
}

// The folder of a terrain's data name (interned).
static const char *terrain_folder(const char *name)
{
    // Needs a name that is_terrain_name accepted: both endings contain a slash, so strrchr finds
    // one. "a/b/terrain.hf.gz" gives "a/b".
    const char *slash = strrchr(name, '/');
    return string_intern(std::string(name, (size_t)(slash - name)).c_str());
}

static const char *long_name_of(const char *folder)
{
    char desc[TRACK_DESC_MAX + 1];
    if (!track_desc_read(folder, desc, (int)sizeof desc)) return folder;
    // desc is on the stack, so its text must be interned before the pointer leaves.
    return string_intern(desc);
}

// An exchange sort, so that names equal but for case may change places as they meet.
static void sort_by_long_name(const char **folders, const char **names, int count)
{
    for (int i = 0; i + 1 < count; i++)
        for (int j = i + 1; j < count; j++)
            if (strcasecmp(names[i], names[j]) > 0) {
                const char *name = names[i], *folder = folders[i];
                names[i] = names[j];
                folders[i] = folders[j];
                names[j] = name;
                folders[j] = folder;
            }
}

int track_scan_find(const char *folder)
{
    for (int i = 0; folder && i < g_track_count; i++)
        if (strcmp(g_track_folders[i], folder) == 0) return i;
    return -1;
}

void track_scan_free(void)
{
    free(g_track_folders);
    free(g_track_long_names);
    g_track_folders = nullptr;
    g_track_long_names = nullptr;
    g_track_count = 0;
}

int track_scan(void)
{
    // Freed before counting, so the early return for no terrains leaves an empty list, not the
    // previous one.
    track_scan_free();
    char **names = files_list_names();
    int terrains = 0;
    for (int i = 0; names && names[i]; i++)
        terrains += is_terrain_name(names[i]);
    if (terrains == 0) return 0;
    const char **folders = (const char **)xmalloc(sizeof *folders * (size_t)terrains);
    const char **long_names = (const char **)xmalloc(sizeof *long_names * (size_t)terrains);
    int count = 0;
    // No null test for names here: a count above zero proves the index exists.
    for (int i = 0; names[i]; i++)
        if (is_terrain_name(names[i])) {
            folders[count] = terrain_folder(names[i]);
            long_names[count] = long_name_of(folders[count]);
            count++;
        }
    sort_by_long_name(folders, long_names, count);
    g_track_folders = folders;
    g_track_long_names = long_names;
    g_track_count = count;
    if (g_verbosity)
        for (int i = 0; i < count; i++)
            vokl_log("%s -> %s\n", folders[i], long_names[i]);
    return count;
}
