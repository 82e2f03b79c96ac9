// files.h -- search folders, the data index, ".saf" archives and the game-data check
#pragma once

#include "platform/vokl.h"

// One file the data index knows: a loose file or a member of a ".saf" archive.
struct DataIndexEntry {
    char *container; // the loose file's path, or the archive's path (owned)
    char *name;      // data name: relative to its search folder, or the member path (owned)
    int offset;      // of the data in the container (0 for loose files)
    int size;        // bytes
    int tag;         // search-folder number, or folder count + archive ordinal; lower wins
};

extern char *g_search_folders[3]; // null-terminated, each ending in "/"; folder 0 is home
extern int g_search_folder_count; // -1 until built
extern GrowArray g_data_index;    // DataIndexEntry, in lookup order (tag, then name)
extern char **g_data_names;       // null-terminated, distinct names in name order

// The expected RIPEMD-160 of the first MiB of "zzzz.saf" (40 hex digits), generated with the
// game data.
extern const char g_game_data_digest[];

// a + b in a new malloc'd block, "\" turned into "/" and "/" runs folded; null when either is
// null or memory runs out. The caller frees it.
char *files_path_join(const char *a, const char *b);

// Folder i (building the list on first use), or null when out of range.
const char *files_search_folder(int i);

// Builds the index once; 0 only when the name list cannot be allocated.
int files_build_index(void);
// g_data_names (builds the index first).
char **files_list_names(void);
// Recursively adds the loose files under folder; 0 when it cannot be opened.
int files_scan_folder(const char *folder, int prefix_length, int tag);

int files_index_cmp_name(const void *a, const void *b); // name, then tag
int files_index_cmp_tag(const void *a, const void *b);  // tag, then name

// Makes sure the home folder exists and asks the desktop to show it.
void files_open_home_folder(void);

// The first search folder whose "zzzz.saf" has the RIPEMD-160 expected_hex (40 hex digits)
// over its first MiB, or -1 when none has.
int files_find_game_data(const char *expected_hex);

// Creates the home folder, names the log "lastlog.txt" in it, removes the temporaries of saves
// killed part-way (vfile_remove_stale_temps), then finds the game data by
// g_game_data_digest. Returns 1 when found (start-up ends the run otherwise).
int files_startup_check(void);

// Forgets the folders and the index so that the next use rebuilds them (shut-down, tests).
void files_shutdown(void);
