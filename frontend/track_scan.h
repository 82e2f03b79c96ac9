// track_scan.h -- the list of tracks: every data folder with a terrain, by long name
#pragma once

// Fills g_track_folders, g_track_long_names and g_track_count (world/track/track.h) from the
// data index: every data name ending in "/terrain.hf" or "/terrain.hf.gz" gives a track whose
// folder is the name up to its last "/", listed under the first line of its "desc", or under
// the folder name when it has none. Sorted by long name, ignoring case. With g_verbosity set,
// logs "folder -> long name" per track. Replaces a previous list; the strings are interned.
// Returns the number of tracks (0: none found, the list then empty).
int track_scan(void);

// The index in the list of the track whose folder is folder, -1 when none is (or folder is
// null).
int track_scan_find(const char *folder);

// Releases the list (the interned names stay); g_track_count becomes 0.
void track_scan_free(void);
