// track_local.h -- helpers shared by the track's own files
#pragma once

#include <string>

#include "world/terrain/terrain.h"
#include "world/track/track.h"

// "@" + folder + "/" + name: the data name of a file of a track folder.
std::string track_file_path(const char *folder, const char *name);

// 1 when a name read from a track file may be handed to the file layer: an "@" data name or
// a relative name, with no "..", backslash, absolute path or control character. Otherwise 0
// after a message naming the file it came from.
int track_name_ok(const char *name, const char *file);

// The interned copy of name, or null for null.
const char *track_intern(const char *name);

// Texture id through the texture hook; 0 for a null name or without a texture cache.
int track_texture_load(const char *name);

// At verbosity 1 or more logs the texture memory in use "after <stage> creation".
void track_log_texture_memory(const char *stage);

// Appends one element through the growable-array rule; index, or -1 with the array unchanged
// when it cannot grow.
int track_array_append(GrowArray *array, const void *element);

// Feet: the ground height at (x, z) by the terrain's height rule; 0 while no terrain is loaded
// (the objects of a track can then still be read and written).
float track_ground_height(float x, float z);

// g_verbosity (platform/vokl.h).
int track_verbosity(void);

// 1 when every value is finite (placements with NaN or infinity are refused).
int track_all_finite(const float *values, int count);

// Feet from the origin an object the physics meets (start gate, checkpoint, statue) may stand:
// twice the widest field. Farther out a float foot is lost to rounding (the step there is
// above 1/8 ft), so contacts and the ground normal there are noise.
constexpr float TRACK_PLACE_LIMIT_FEET = 1048576;

// 1 when every value is finite and within TRACK_PLACE_LIMIT_FEET of 0 (coordinates).
int track_all_placeable(const float *values, int count);

// Frees the checkpoints, the lap layout and the line slots; no gates, no start gates.
void track_timing_gates_release(void);
